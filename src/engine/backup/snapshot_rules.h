#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// Which controller a snapshot belongs to, and which snapshot files are kept.
namespace SnapshotRules {

// A controller as the program can tell it apart: the model it names, its firmware, the
// USB serial number of its port (empty when the port reports none) and the port.
struct Unit {
    QString model;
    QString firmware;
    QString serial;
    QString port;
    int jacks = 0; // 0 when unknown (a bootloader does not say)
};

// "Quorvane ZRT-10", "ZRT-10" and the bootloader's "ZRT-10 BL V1.0" all give "ZRT-10".
QString modelKey(const QString& model);

// The controller reconnected in application mode is the one the snapshot came from:
// the same model and jack count, and the same serial number; when either side has no
// serial number, the same port. Firmware is not compared: an upgrade changes it.
bool sameUnit(const Unit& snapshot, const Unit& now);

// The bootloader about to be written may be the controller the snapshot came from: the
// models agree and the serial numbers agree where both are known. Its port is another
// one than in application mode, so ports say nothing here.
bool mayBeUnit(const Unit& snapshot, const Unit& bootloader);

// "ZRT-10, serial number A1B2, firmware V1.0.3, port ttyACM0" (the parts known).
QString describe(const Unit& unit);

// A snapshot file and the time it records (invalid when it records none).
struct Entry {
    QString name;
    QDateTime recorded;
};

// Newest first: by the recorded time, files without one last; alike times by name.
QStringList newestFirst(QVector<Entry> entries);

// The files to remove so that at most `kept` stay: the oldest, never `protect`.
QStringList toRemove(const QVector<Entry>& entries, int kept, const QString& protect);

} // namespace SnapshotRules
