// libFuzzer harness for backup files. The fuzz input is used twice:
//
// 1. as a file on disk to restore from: a refused file leaves the caller's backup as
//    it was and says why; an accepted one has every slot of its jacks, and writing it
//    out and reading that back gives the same backup. Reading never changes the file.
// 2. as the makings of a backup (model, firmware, note, date, jacks and records):
//    written and read back, it is the same backup.
#include "fuzz_support.h"
#include "slots_compare.h"

#include "engine/backup/backup_file.h"
#include "engine/storage/ini_guard.h"

namespace {

using FuzzSupport::check;

// The file keeps the date to the second (ISO 8601 without a fraction).
bool sameBackup(const BackupFile::Backup& a, const BackupFile::Backup& b)
{
    if (a.model != b.model || a.firmware != b.firmware || a.jacks != b.jacks || a.note != b.note
        || a.date.toString(Qt::ISODate) != b.date.toString(Qt::ISODate) || a.entries.size() != b.entries.size())
        return false;
    return FuzzSupport::sameSlots(a.entries, b.entries);
}

BackupFile::Backup sentinel()
{
    BackupFile::Backup b;
    b.model = QStringLiteral("untouched");
    b.firmware = QStringLiteral("V9.9.9");
    b.jacks = 7;
    b.note = QStringLiteral("before");
    b.entries.append({6, 15, Protocol::MsgSetPandelAsk::setRequest()});
    return b;
}

// Writes and reads back; the read must give the same backup.
void checkRoundTrip(const BackupFile::Backup& backup, FuzzSupport::Cleanup& files, const char* what)
{
    const QString path = files << FuzzSupport::Scratch::instance().path(".ini");
    files << path + QStringLiteral(".part");
    QString error;
    check(BackupFile::write(path, backup, &error), "a backup cannot be written");
    BackupFile::Backup again;
    check(BackupFile::read(path, &again, &error), what);
    check(sameBackup(backup, again), what);
}

// Cuts the input into texts at 0xFF bytes (never part of UTF-8).
QByteArray nextPart(const QByteArray& input, int* pos)
{
    const int end = input.indexOf('\xFF', *pos);
    const QByteArray part = input.mid(*pos, end < 0 ? -1 : end - *pos);
    *pos = end < 0 ? input.size() : end + 1;
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    FuzzSupport::Cleanup files;

    // 1. The input as a file to restore from.
    {
        const QString path = files << FuzzSupport::Scratch::instance().fileWith(input, ".ini");
        BackupFile::Backup backup = sentinel();
        QString error;
        const bool read = BackupFile::read(path, &backup, &error);
        check(FuzzSupport::contents(path) == input, "reading changed the file");
        if (!read) {
            check(sameBackup(backup, sentinel()), "a refused file changed the backup");
            check(!error.isEmpty(), "a refused file without a reason");
        } else {
            check(backup.jacks >= 1 && backup.jacks <= 9 && backup.entries.size() == backup.jacks * 16,
                  "an accepted backup without every slot of its jacks");
            for (int i = 0; i < backup.entries.size(); ++i) {
                const BackupFile::Slot& slot = backup.entries.at(i);
                check(slot.pedal == i / 16 && slot.message == i % 16 && slot.record[Protocol::MsgSetPandelAsk::Pedal] == slot.pedal
                          && slot.record[Protocol::MsgSetPandelAsk::Message] == slot.message,
                      "an accepted slot out of place");
            }
            checkRoundTrip(backup, files, "an accepted file does not survive being written again");
        }
    }

    // 2. The input as the makings of a backup: model, firmware, note, date, then records.
    if (size > 0) {
        BackupFile::Backup backup;
        int pos = 1;
        backup.jacks = 1 + data[0] % 9;
        backup.model = QString::fromUtf8(nextPart(input, &pos));
        backup.firmware = QString::fromUtf8(nextPart(input, &pos));
        backup.note = QString::fromUtf8(nextPart(input, &pos));
        const QByteArray when = nextPart(input, &pos);
        if (!when.isEmpty()) {
            qint64 ms = 0;
            for (const char c : when.left(6))
                ms = (ms << 8) | quint8(c);
            backup.date = QDateTime::fromMSecsSinceEpoch(ms % (qint64(400) * 366 * 86400 * 1000));
        }
        const QByteArray records = input.mid(pos).isEmpty() ? QByteArray(1, '\0') : input.mid(pos);
        int r = 0;
        for (int pedal = 0; pedal < backup.jacks; ++pedal) {
            for (int message = 0; message < BackupFile::messagesPerPedal; ++message) {
                QByteArray bytes(Protocol::MsgSetPandelAsk::size, '\0');
                for (char& b : bytes)
                    b = records.at(r++ % records.size());
                bytes.replace(0, 4, QByteArray::fromHex("F000215E"));
                bytes[Protocol::MsgSetPandelAsk::Pedal] = char(pedal);
                bytes[Protocol::MsgSetPandelAsk::Message] = char(message);
                bytes[Protocol::MsgSetPandelAsk::End] = char(0xF7);
                backup.entries.append({pedal, message, Protocol::MsgSetPandelAsk::fromFrame(bytes)});
            }
        }
        checkRoundTrip(backup, files, "a backup written is not the backup read back");
    }
    return 0;
}
