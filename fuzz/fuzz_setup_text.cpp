// libFuzzer harness for controller setups as text. The fuzz input is used three ways:
//
// 1. as a setup file to apply: a refused file leaves the caller's setup as it was and
//    says why; an accepted one holds slots in order, each once, within its jacks, and
//    written out and read back it is the same setup and the same text
//    (read(write(read(x))) is stable), which compares as equal to itself;
// 2. as the record bytes of a setup: written and read back, every byte is the same;
// 3. as a `set` field (key=value) applied to a record made of its bytes: refused, the
//    record is unchanged; accepted, the record's line reads back as that record.
#include "fuzz_support.h"
#include "slots_compare.h"

#include "engine/backup/setup_diff.h"
#include "engine/backup/setup_text.h"

namespace {

using FuzzSupport::check;
using Protocol::MsgSetPandelAsk;

bool sameSetup(const BackupFile::Backup& a, const BackupFile::Backup& b)
{
    if (a.model != b.model || a.firmware != b.firmware || a.jacks != b.jacks || a.note != b.note ||
        a.date != b.date || a.entries.size() != b.entries.size())
        return false;
    return FuzzSupport::sameSlots(a.entries, b.entries);
}

BackupFile::Backup sentinel()
{
    BackupFile::Backup b;
    b.model = QStringLiteral("untouched");
    b.jacks = 7;
    b.entries.append({6, 15, MsgSetPandelAsk::setRequest()});
    return b;
}

// A record of the slot with bytes 8 to 22 from the input, starting at `from`.
MsgSetPandelAsk recordFrom(const QByteArray& input, int from, int pedal, int message)
{
    QByteArray bytes = QByteArray::fromHex("F000215E1004");
    bytes.append(char(pedal));
    bytes.append(char(message));
    for (int i = MsgSetPandelAsk::PedalType; i < MsgSetPandelAsk::End; ++i)
        bytes.append(input.isEmpty() ? '\0' : input.at((from + i) % input.size()));
    bytes.append(char(0xF7));
    return MsgSetPandelAsk::fromFrame(bytes);
}

void checkWrittenReadsBack(const BackupFile::Backup& setup, const char* what)
{
    const QString text = SetupText::write(setup);
    BackupFile::Backup again;
    QString error;
    check(SetupText::read(text, &again, &error), what);
    check(sameSetup(setup, again), what);
    check(SetupText::write(again) == text, "a setup read back is written otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    FuzzSupport::Cleanup files;

    // 1. The input as a setup file.
    {
        const QString path = files << FuzzSupport::Scratch::instance().fileWith(input, ".txt");
        BackupFile::Backup setup = sentinel();
        QString error;
        if (!SetupText::readFile(path, &setup, &error)) {
            check(sameSetup(setup, sentinel()), "a refused file changed the setup");
            check(!error.isEmpty(), "a refused file without a reason");
        } else {
            check(setup.jacks >= 1 && setup.jacks <= 9 && !setup.entries.isEmpty(), "an accepted setup without jacks or slots");
            for (int i = 0; i < setup.entries.size(); ++i) {
                const BackupFile::Slot& slot = setup.entries.at(i);
                check(slot.pedal >= 0 && slot.pedal < setup.jacks && slot.message >= 0 && slot.message < 16,
                      "an accepted slot outside the jacks");
                check(i == 0 || std::make_pair(setup.entries.at(i - 1).pedal, setup.entries.at(i - 1).message) <
                                    std::make_pair(slot.pedal, slot.message),
                      "accepted slots out of order or twice");
                check(slot.record[MsgSetPandelAsk::Pedal] == slot.pedal &&
                          slot.record[MsgSetPandelAsk::Message] == slot.message,
                      "an accepted record of another slot");
                check(slot.record.toByteArray().startsWith(QByteArray::fromHex("F000215E1004")) &&
                          slot.record[MsgSetPandelAsk::End] == 0xF7,
                      "an accepted record without its frame");
            }
            checkWrittenReadsBack(setup, "an accepted setup does not survive being written again");
            const SetupDiff::Result same = SetupDiff::compare(setup, setup);
            check(same.same(), "a setup differs from itself");
            check(SetupDiff::slotsToWrite(setup, setup).isEmpty(), "a setup has slots to write over itself");
        }
    }

    // 2. The input as record bytes: every slot of some jacks.
    if (size > 0) {
        BackupFile::Backup setup;
        setup.jacks = 1 + data[0] % 9;
        for (int pedal = 0; pedal < setup.jacks; ++pedal)
            for (int message = 0; message < 16; ++message)
                setup.entries.append(
                    {pedal, message, recordFrom(input, (pedal * 16 + message) * 15, pedal, message)});
        checkWrittenReadsBack(setup, "record bytes do not survive the text");
    }

    // 3. The input as one field for `set`, on a record of its own bytes.
    {
        const QString text = QString::fromUtf8(input);
        const int equals = text.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? text : text.left(equals);
        const QString value = equals < 0 ? QString() : text.mid(equals + 1);
        const int pedal = size > 0 ? data[0] % 9 : 0;
        MsgSetPandelAsk r = recordFrom(input, 3, pedal, size > 1 ? data[1] % 16 : 0);
        const MsgSetPandelAsk before = r;
        QString error;
        if (!SetupText::applyField(&r, key, value, &error)) {
            check(r.bytes == before.bytes, "a refused field changed the record");
            check(!error.isEmpty(), "a refused field without a reason");
        } else {
            BackupFile::Backup one;
            one.jacks = 9;
            one.entries.append({pedal, r[MsgSetPandelAsk::Message], r});
            checkWrittenReadsBack(one, "a record after a field does not survive the text");
        }
    }
    return 0;
}
