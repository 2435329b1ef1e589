#pragma once

#include "engine/protocol/frames.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// A whole controller's configuration as an INI file: who it came from (model, firmware
// version, jack count, date) and, per message slot, the 24 record bytes in hex plus the
// record's fields in words, so the file can be read and compared by a person. The bytes
// are what counts when restoring; the words are written for reading only.
namespace BackupFile {

constexpr int formatVersion = 1;
constexpr int messagesPerPedal = 16;

struct Slot {
    int pedal = 0;   // 0-based
    int message = 0; // 0-based
    Protocol::MsgSetPandelAsk record;
};

// A readable field of a slot that says otherwise than the slot's record bytes (a file
// edited by hand): the bytes are what a restore would write.
struct Disagreement {
    int pedal = 0, message = 0;
    QString field;       // the field's name in words, "Gain"
    QString fileValue;   // what the file says in words
    QString recordValue; // what the record bytes mean
};

struct Backup {
    QString model;    // the model line the controller reported, or the port's name
    QString firmware; // version text, empty when unknown
    int jacks = 0;
    QDateTime date;
    QString note; // why it was taken, for automatic snapshots ("before Factory Reset")
    QVector<Slot> entries; // jacks x 16, pedal by pedal
    QVector<Disagreement> disagreements; // filled by read()
};

// How the controller reports a slot: a record of a known pedal type and event, a slot
// it reports empty (pedal type 0), or one it holds in a form this program does not know.
enum class SlotState { Configured, Empty, Unknown };
SlotState slotState(const Protocol::MsgSetPandelAsk& record);

// Writes the whole file or nothing: the file is first made aside and read back with
// read(); only a file that restores every record as given, with no field disagreeing,
// replaces an existing one, in one step. error gets a sentence for the user on failure.
bool write(const QString& path, const Backup& backup, QString* error);

// Reads and checks a file: format version, jack count, every slot present with a
// well-formed record for its own slot. Anything else refuses the whole file. Readable
// fields that disagree with their record are listed in backup->disagreements.
bool read(const QString& path, Backup* backup, QString* error);

// Group name of a slot, "Pedal1_Message01".
QString groupName(int pedal, int message);

} // namespace BackupFile
