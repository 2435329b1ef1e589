/*
 * Saves and loads a controller backup as an INI file through QSettings. The file holds a "Backup"
 * group with the format version, model, firmware, jack count, date and optional note, then one
 * group per message slot. Each slot group holds the record bytes as spaced hex, a state word and
 * the readable fields from RecordWords::describe. write builds the file under a ".part" name and
 * moves it onto the target only after QSettings reports no error. read checks the version, the
 * jack count and every slot record, and fills the caller's Backup only when all of them pass.
 */
#include "backup/backup_file.h"

#include "protocol/record_words.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

using Protocol::MsgSetPandelAsk;

namespace BackupFile {

namespace {

// Free functions have no QObject to translate through, so strings go under the "BackupFile"
// context here.
QString tr(const char* text)
{
    return QCoreApplication::translate("BackupFile", text);
}

// Configured leaves the switch and reaches the final return, so a value outside the three listed
// cases also yields "configured".
const char* stateKey(SlotState state)
{
    switch (state) {
    case SlotState::Empty:
        return "empty";
    case SlotState::Unknown:
        return "unknown";
    case SlotState::Configured:
        break;
    }
    return "configured";
}

} // namespace

// Pedal type 0 gives Empty. A type above Protocol::HiHatPedal, or an event word above 8, gives
// Unknown; an in-range type with event 9 is therefore Unknown.
SlotState slotState(const MsgSetPandelAsk& record)
{
    const int type = record[MsgSetPandelAsk::PedalType];
    if (type == 0)
        return SlotState::Empty;
    if (type > Protocol::HiHatPedal || record[MsgSetPandelAsk::Event] > 8)
        return SlotState::Unknown;
    return SlotState::Configured;
}

QString groupName(int pedal, int message)
{
    // Numbers are zero-based in and one-based out, with the message padded to two digits: pedal 0,
    // message 4 gives "Pedal1_Message05". read rebuilds names with this same function.
    return QStringLiteral("Pedal%1_Message%2").arg(pedal + 1).arg(message + 1, 2, 10, QLatin1Char('0'));
}

bool write(const QString& path, const Backup& backup, QString* error)
{
    const QString part = path + QStringLiteral(".part");
    // A leftover ".part" from an earlier run is removed so QSettings does not load its old keys
    // into the new file.
    QFile::remove(part);
    {
        // The inner scope destroys this QSettings before the rename, so its data is written and
        // the file is released first.
        QSettings file(part, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("Backup"));
        file.setValue(QStringLiteral("FormatVersion"), formatVersion);
        file.setValue(QStringLiteral("Model"), backup.model);
        file.setValue(QStringLiteral("Firmware"), backup.firmware);
        file.setValue(QStringLiteral("Jacks"), backup.jacks);
        file.setValue(QStringLiteral("Date"), backup.date.toString(Qt::ISODate));
        if (!backup.note.isEmpty())
            file.setValue(QStringLiteral("Note"), backup.note);
        file.endGroup();
        for (const Slot& slot : backup.entries) {
            file.beginGroup(groupName(slot.pedal, slot.message));
            // toHex gives lower-case pairs separated by spaces, which is the exact form read
            // re-encodes and compares against.
            file.setValue(QStringLiteral("Record"), QString::fromLatin1(slot.record.toByteArray().toHex(' ')));
            file.setValue(QStringLiteral("State"), QLatin1String(stateKey(slotState(slot.record))));
            // The readable fields are only for people reading the file; read takes nothing but the
            // Record key.
            for (const RecordWords::Field& field : RecordWords::describe(slot.record))
                file.setValue(field.key, field.value);
            file.endGroup();
        }
        // sync writes now so that status() reports a failed write before the rename step.
        file.sync();
        if (file.status() != QSettings::NoError) {
            QFile::remove(part);
            if (error)
                *error = tr("The file %1 could not be written. Choose a folder you may write to.").arg(path);
            return false;
        }
    }
    // QFile::rename does not replace an existing file, so the old backup is removed first; if the
    // rename then fails, neither file remains.
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        if (error)
            *error = tr("The file %1 could not be written. Choose a folder you may write to.").arg(path);
        return false;
    }
    return true;
}

bool read(const QString& path, Backup* backup, QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        return refuse(tr("The file %1 cannot be read.").arg(path));
    QSettings file(path, QSettings::IniFormat);
    // A file QSettings cannot parse shows up as a status error right after construction.
    if (file.status() != QSettings::NoError)
        return refuse(tr("The file %1 is not a backup file.").arg(path));

    Backup result;
    file.beginGroup(QStringLiteral("Backup"));
    bool ok = false;
    // ok is false when the key is missing or not a number, so the file is not taken for a backup
    // at all.
    const int version = file.value(QStringLiteral("FormatVersion")).toInt(&ok);
    if (!ok)
        return refuse(tr("The file %1 is not a controller backup.").arg(path));
    if (version != formatVersion)
        return refuse(tr("The backup %1 has format version %2, which this version of the program does not "
                         "know. Use a newer program to restore it.")
                          .arg(path)
                          .arg(version));
    result.model = file.value(QStringLiteral("Model")).toString();
    result.firmware = file.value(QStringLiteral("Firmware")).toString();
    result.jacks = file.value(QStringLiteral("Jacks")).toInt(&ok);
    // The jack count bounds the slot loop below, so a value outside 1 to 9 rejects the file.
    if (!ok || result.jacks < 1 || result.jacks > 9)
        return refuse(tr("The backup %1 is damaged: its jack count is missing or wrong.").arg(path));
    // A missing or malformed date yields an invalid QDateTime rather than an error.
    result.date = QDateTime::fromString(file.value(QStringLiteral("Date")).toString(), Qt::ISODate);
    result.note = file.value(QStringLiteral("Note")).toString();
    file.endGroup();

    // Every slot of every jack must be present; one missing or broken group rejects the whole
    // file.
    for (int pedal = 0; pedal < result.jacks; ++pedal) {
        for (int message = 0; message < messagesPerPedal; ++message) {
            const QString group = groupName(pedal, message);
            const QString text = file.value(group + QStringLiteral("/Record")).toString();
            const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
            // Re-encoding the decoded bytes must reproduce the trimmed, lower-cased text exactly.
            // This rejects text that fromHex would read loosely, such as stray characters or other
            // spacing, as well as records whose pedal or message byte names a different slot than
            // their group.
            const bool wellFormed = bytes.size() == MsgSetPandelAsk::size && bytes.startsWith("\xF0\x00\x21\x5E") &&
                                    quint8(bytes.at(MsgSetPandelAsk::End)) == 0xF7 &&
                                    quint8(bytes.at(MsgSetPandelAsk::Pedal)) == pedal &&
                                    quint8(bytes.at(MsgSetPandelAsk::Message)) == message &&
                                    QString::fromLatin1(bytes.toHex(' ')) == text.trimmed().toLower();
            if (!wellFormed)
                return refuse(tr("The backup %1 is damaged: the record of %2 is missing or broken.")
                                  .arg(path, RecordWords::slotName(pedal, message)));
            Slot slot;
            slot.pedal = pedal;
            slot.message = message;
            slot.record = MsgSetPandelAsk::fromFrame(bytes);
            result.entries.append(slot);
        }
    }
    *backup = result;
    return true;
}

} // namespace BackupFile
