/*
 * Keeps snapshot backups as .ini files in the application's snapshots folder. entries reads each
 * file's recorded date, and list and save order by it through SnapshotRules. save writes under a
 * time-and-model name, then deletes the oldest beyond kept. planRestore compares slots by
 * slotContent, which ignores the frame bytes.
 */
#include "engine/backup/snapshot_store.h"

#include "engine/backup/backup_helpers.h"
#include "engine/logging.h"
#include "engine/storage/ini_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using Protocol::MsgSetPandelAsk;

namespace SnapshotStore {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots");
}

QString pathOf(const QString& fileName)
{
    return QDir(folder()).filePath(fileName);
}

namespace {

QDateTime recordedDate(const QSettings& file)
{
    return QDateTime::fromString(file.value(QStringLiteral("Backup/Date")).toString(), Qt::ISODate);
}

} // namespace

QVector<SnapshotRules::Entry> entries()
{
    const QDir dir(folder());
    QVector<SnapshotRules::Entry> found;
    for (const QString& name : dir.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
        // Flagged files are never opened with QSettings, so they are not listed, do not count
        // towards kept, and save never removes them.
        if (IniGuard::fileMayHoldSerializedValue(dir.filePath(name)))
            continue;
        QSettings file(dir.filePath(name), QSettings::IniFormat);
        found.append({name, recordedDate(file)});
    }
    return found;
}

// Newest first, by the time recorded in them: names carry local time, which jumps with
// the time zone and the clock.
QVector<Listing> list()
{
    QVector<Listing> listings;
    for (const QString& name : SnapshotRules::newestFirst(entries())) {
        QSettings file(pathOf(name), QSettings::IniFormat);
        listings.append({name, recordedDate(file), file.value(QStringLiteral("Backup/Model")).toString(),
                         file.value(QStringLiteral("Backup/Note")).toString()});
    }
    return listings;
}

QString save(BackupFile::Backup* backup, QString* error)
{
    // Pins the date to its current offset, so the file records that offset.
    backup->date = backup->date.toOffsetFromUtc(backup->date.offsetFromUtc());
    QDir().mkpath(folder());
    // The stem is the time to the millisecond followed by the model made fit for a file name.
    const QString stem = QStringLiteral("%1_%2").arg(backup->date.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")),
                                                     BackupHelpers::fileSafe(backup->model));
    // After the clock went back, the name may be taken.
    QString path = pathOf(stem + QStringLiteral(".ini"));
    // Tries _2, _3 and so on until a free name turns up.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = pathOf(QStringLiteral("%1_%2.ini").arg(stem).arg(n));
    if (!BackupFile::write(path, *backup, error))
        return QString();
    qCDebug(lcProtocol).noquote() << "snapshot saved:" << path;
    // Trimming runs only after a successful write, and the new file is protected, so it survives
    // even when its recorded time sorts it among the oldest. A failed removal is ignored.
    for (const QString& name : SnapshotRules::toRemove(entries(), kept, QFileInfo(path).fileName()))
        QFile::remove(pathOf(name));
    return path;
}

bool load(const QString& fileName, BackupFile::Backup* backup, QString* error)
{
    // Relative names are looked up in the snapshots folder; absolute paths are used as given.
    return BackupFile::read(QFileInfo(fileName).isAbsolute() ? fileName : pathOf(fileName), backup, error);
}

QByteArray slotContent(const MsgSetPandelAsk& record)
{
    QByteArray bytes = record.toByteArray();
    // Zeroing these bytes lets a query reply and a set request with the same slot compare equal.
    bytes[MsgSetPandelAsk::Length] = 0;
    bytes[MsgSetPandelAsk::Command] = 0;
    return bytes;
}

RestorePlan planRestore(const BackupFile::Backup& wanted, const BackupFile::Backup& current)
{
    RestorePlan plan;
    for (const BackupFile::Slot& slot : wanted.entries) {
        // Slots of jacks the controller lacks are left out of both lists.
        if (slot.pedal >= current.jacks)
            continue;
        plan.writable.append(slot);
        // This index expects current.entries to hold every slot in jack and slot order. A slot
        // past its end counts as changing.
        const int index = slot.pedal * BackupFile::messagesPerPedal + slot.message;
        if (index >= current.entries.size() || slotContent(current.entries.at(index).record) != slotContent(slot.record))
            plan.changing.append(slot);
    }
    return plan;
}

} // namespace SnapshotStore
