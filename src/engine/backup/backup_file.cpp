/*
 * Saves and restores controller backups as INI files: a Backup group with format version, model,
 * firmware, jack count, date and optional note, then one group per pedal and message slot holding
 * the record as spaced hex, its state and the readable fields RecordWords gives. write builds the
 * file in a temporary folder, reads it back through read, compares it with what was taken, and
 * only then replaces the target through QSaveFile. read checks each record's framing and slot
 * position and refuses the whole file on any fault, but readable fields that disagree with their
 * record are only collected as Disagreements.
 */
#include "engine/backup/backup_file.h"

#include "engine/protocol/record_words.h"
#include "engine/storage/ini_guard.h"

#include <QCoreApplication>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

using Protocol::MsgSetPandelAsk;

namespace BackupFile {

namespace {

QString tr(const char* text)
{
    // Translation context "BackupFile" for every text of this file.
    return QCoreApplication::translate("BackupFile", text);
}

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
    // Configured reaches this return after the switch, as does any value outside the three states.
    return "configured";
}

// A value as a person reads it: an unquoted value with a comma comes back as a list.
QString valueText(const QVariant& value)
{
    // QSettings reads an unquoted value with commas as a string list, so it is joined again with
    // ", " before comparing.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", ")).trimmed();
    return value.toString().trimmed();
}

// "60 (C4)" and "60", "+5" and "5" say the same; otherwise the words must match.
bool sameWords(const QString& a, const QString& b)
{
    // A leading signed integer followed by a space, "(" or the end: "60 (C4)" and "60" both give
    // 60, but "60abc" fails and falls back to word comparison.
    static const QRegularExpression number(QStringLiteral("^([+-]?\\d+)(\\s|\\(|$)"));
    const auto ma = number.match(a), mb = number.match(b);
    if (ma.hasMatch() && mb.hasMatch())
        return ma.captured(1).toInt() == mb.captured(1).toInt();
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The readable fields of one slot's group against the meaning of its record.
void compareWords(QSettings& file, const Slot& slot, QVector<Disagreement>* out)
{
    const QVector<RecordWords::Field> fields = RecordWords::describe(slot.record);
    const QStringList known = RecordWords::fieldKeys();
    file.beginGroup(groupName(slot.pedal, slot.message));
    // A State key missing from the file is not reported; only a State that disagrees is.
    const QString state = QString::fromLatin1(stateKey(slotState(slot.record)));
    const QString stateInFile = valueText(file.value(QStringLiteral("State")));
    if (!stateInFile.isEmpty() && !sameWords(stateInFile, state))
        out->append({slot.pedal, slot.message, tr("State"), stateInFile, state});
    for (const QString& key : file.childKeys()) {
        // Keys RecordWords does not know, such as Record and State, are skipped here.
        if (!known.contains(key))
            continue;
        const QString inFile = valueText(file.value(key));
        auto field = std::find_if(fields.begin(), fields.end(), [&](const RecordWords::Field& f) { return f.key == key; });
        // A known key the record's description lacks is reported against "(none)".
        if (field == fields.end())
            out->append({slot.pedal, slot.message, key, inFile, tr("(none)")});
        else if (!sameWords(inFile, field->value))
            out->append({slot.pedal, slot.message, field->name, inFile, field->value});
    }
    file.endGroup();
}

bool sameRecords(const Backup& a, const Backup& b)
{
    // Firmware, date and note are not compared; only jacks, model, slot positions and exact record
    // bytes.
    if (a.jacks != b.jacks || a.model != b.model || a.entries.size() != b.entries.size())
        return false;
    for (int i = 0; i < a.entries.size(); ++i) {
        const Slot &x = a.entries.at(i), &y = b.entries.at(i);
        if (x.pedal != y.pedal || x.message != y.message || x.record.toByteArray() != y.record.toByteArray())
            return false;
    }
    return true;
}

void writeSettings(QSettings& file, const Backup& backup)
{
    file.beginGroup(QStringLiteral("Backup"));
    // Written so read can refuse a format it does not know.
    file.setValue(QStringLiteral("FormatVersion"), formatVersion);
    file.setValue(QStringLiteral("Model"), backup.model);
    file.setValue(QStringLiteral("Firmware"), backup.firmware);
    file.setValue(QStringLiteral("Jacks"), backup.jacks);
    file.setValue(QStringLiteral("Date"), backup.date.toString(Qt::ISODateWithMs));
    if (!backup.note.isEmpty())
        file.setValue(QStringLiteral("Note"), backup.note);
    file.endGroup();
    for (const Slot& slot : backup.entries) {
        file.beginGroup(groupName(slot.pedal, slot.message));
        // read accepts only this exact form, lower-case hex bytes separated by single spaces, once
        // trimmed and lowered.
        file.setValue(QStringLiteral("Record"), QString::fromLatin1(slot.record.toByteArray().toHex(' ')));
        file.setValue(QStringLiteral("State"), QLatin1String(stateKey(slotState(slot.record))));
        for (const RecordWords::Field& field : RecordWords::describe(slot.record))
            file.setValue(field.key, field.value);
        file.endGroup();
    }
    // Flushed here so the caller's status check reflects the write.
    file.sync();
}

// Why a file just written would not restore what was taken, or an empty text.
QString restoreProblem(const QString& written, const QString& shownAs, const Backup& backup)
{
    Backup check;
    QString why;
    if (!read(written, &check, &why))
        return why.replace(written, shownAs);
    if (!sameRecords(check, backup))
        return tr("its records read back differently");
    if (!check.disagreements.isEmpty()) {
        // Only the first disagreement is reported, even if several were found.
        const Disagreement& d = check.disagreements.constFirst();
        return tr("%1 of %2 reads back as \"%3\" instead of \"%4\"")
            .arg(d.field, RecordWords::slotName(d.pedal, d.message), d.fileValue, d.recordValue);
    }
    return QString();
}

} // namespace

SlotState slotState(const MsgSetPandelAsk& record)
{
    // Type 0 means Empty; a type above HiHatPedal or an event above 8 means Unknown.
    const int type = record[MsgSetPandelAsk::PedalType];
    if (type == 0)
        return SlotState::Empty;
    if (type > Protocol::HiHatPedal || record[MsgSetPandelAsk::Event] > 8)
        return SlotState::Unknown;
    return SlotState::Configured;
}

QString groupName(int pedal, int message)
{
    // One-based and the message padded to two digits: pedal 0, message 4 gives "Pedal1_Message05".
    return QStringLiteral("Pedal%1_Message%2").arg(pedal + 1).arg(message + 1, 2, 10, QLatin1Char('0'));
}

bool write(const QString& path, const Backup& backup, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString notWritten = tr("The file %1 could not be written. Choose a folder you may write to.").arg(path);
    // The draft is made and checked aside: nothing at path changes until it is sound.
    QTemporaryDir scratch;
    // QTemporaryDir removes the folder and the draft when scratch leaves scope, whatever path the
    // function takes.
    if (!scratch.isValid())
        return fail(notWritten);
    const QString draft = scratch.filePath(QStringLiteral("backup.ini"));
    {
        // The inner scope ends this QSettings before the draft is read back and copied.
        QSettings file(draft, QSettings::IniFormat);
        writeSettings(file, backup);
        if (file.status() != QSettings::NoError)
            return fail(notWritten);
    }
    const QString problem = restoreProblem(draft, path, backup);
    if (!problem.isEmpty())
        return fail(tr("The backup was not saved to %1: the file would not restore (%2).").arg(path, problem));
    // The bytes just checked are copied as they are instead of writing the settings a second time.
    QFile in(draft);
    if (!in.open(QIODevice::ReadOnly))
        return fail(notWritten);
    const QByteArray bytes = in.readAll();
    // The bytes just checked replace the file in one step, or nothing changes.
    QSaveFile out(path);
    // commit replaces path only after all bytes are written; any failure leaves the old file
    // untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(notWritten);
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
    // Checked before QSettings parses the file.
    if (IniGuard::fileMayHoldSerializedValue(path))
        return refuse(tr("The backup %1 is damaged: it holds a serialized value, which backups never do.").arg(path));
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return refuse(tr("The file %1 is not a backup file.").arg(path));

    // Filled aside and copied to *backup only at the end, so a refused read leaves *backup as it
    // was.
    Backup result;
    file.beginGroup(QStringLiteral("Backup"));
    bool ok = false;
    // A missing or non-numeric version means the file is no backup at all.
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
    // Jack counts from 1 to 9 are accepted; the loop below expects that many pedals of
    // messagesPerPedal slots each.
    if (!ok || result.jacks < 1 || result.jacks > 9)
        return refuse(tr("The backup %1 is damaged: its jack count is missing or wrong.").arg(path));
    // A date that does not parse gives an invalid QDateTime, not a refusal.
    result.date = QDateTime::fromString(file.value(QStringLiteral("Date")).toString(), Qt::ISODate);
    result.note = file.value(QStringLiteral("Note")).toString();
    file.endGroup();

    for (int pedal = 0; pedal < result.jacks; ++pedal) {
        for (int message = 0; message < messagesPerPedal; ++message) {
            const QString group = groupName(pedal, message);
            const QString text = file.value(group + QStringLiteral("/Record")).toString();
            const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
            // Beyond size, start, end byte and slot position, the stored text must equal the
            // re-encoded bytes, so stray characters that fromHex skips still make the record
            // broken.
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
            // Disagreements are collected for the caller but never refuse the file.
            compareWords(file, slot, &result.disagreements);
        }
    }
    *backup = result;
    return true;
}

} // namespace BackupFile
