#pragma once

#include "engine/backup/backup_file.h"
#include "engine/backup/snapshot_rules.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The automatic snapshots of controllers' stores: backup files in the application's data
// folder, taken before actions that change a store, the newest kept.
namespace SnapshotStore {

constexpr int kept = 20;

// <AppDataLocation>/snapshots
QString folder();
QString pathOf(const QString& fileName);

// The snapshot files with the time each records (Backup/Date; files of earlier versions
// hold local time without an offset and are read as such). A file QSettings would decode
// a serialized value from is no snapshot.
QVector<SnapshotRules::Entry> entries();

// What a list of snapshots shows of one, newest first by recorded time.
struct Listing {
    QString fileName;
    QDateTime date; // invalid when the file records none
    QString model;
    QString note;
};
QVector<Listing> list();

// Saves the backup as a new snapshot and removes the oldest beyond `kept`. The date is
// recorded with its offset from UTC, so the order survives a change of time zone. Returns
// the path, or empty with error set.
QString save(BackupFile::Backup* backup, QString* error);

bool load(const QString& fileName, BackupFile::Backup* backup, QString* error);

// The record bytes that say what a slot holds (not the frame's length and command bytes,
// which differ between a query reply and a set request).
QByteArray slotContent(const Protocol::MsgSetPandelAsk& record);

// What restoring `wanted` onto a controller that holds `current` does: the slots it can
// write (those of jacks the controller has) and, of those, the ones that hold something
// else now.
struct RestorePlan {
    QVector<BackupFile::Slot> writable;
    QVector<BackupFile::Slot> changing;
};
RestorePlan planRestore(const BackupFile::Backup& wanted, const BackupFile::Backup& current);

} // namespace SnapshotStore
