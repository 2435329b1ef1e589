#pragma once

#include "engine/protocol/frames.h"

#include <QString>
#include <QVector>

// The fields of a 24-byte configuration record in words, as a person reads them:
// "Pedal type: Switch", "Controller: 11 (Expression)", "Trigger mode: Toggle". Which
// fields a record has follows its pedal type and event; a field's value is the
// record's meaning, not the raw byte. Used wherever records are shown or compared
// (the read-back after Set, backup files, the restore summary).
namespace RecordWords {

struct Field {
    QString key;   // stable identifier without blanks, e.g. "TriggerMode"
    QString name;  // translated name, e.g. "Trigger mode"
    QString value; // translated value in words
};

// The keys describe() can give, for any record.
QStringList fieldKeys();

// Every field of the record; note names follow the convention (MidiNames::NoteConvention).
QVector<Field> describe(const Protocol::MsgSetPandelAsk& record, int noteConvention = 2);

// A field whose value differs between the record written and the record read back.
struct Difference {
    QString name;
    QString written;
    QString stored;
};

// The differences in words. Bytes that no field shows (and that differ all the same)
// are listed as "Byte n" with both values in hex, so no difference goes unnamed. The
// envelope, the command bytes and the reach byte (sent, never read back) are not compared.
QVector<Difference> diff(const Protocol::MsgSetPandelAsk& written, const Protocol::MsgSetPandelAsk& stored,
                         int noteConvention = 2);

// What a set result code says, as the window's own Set tells it: "Set pedal success!" for
// 0, the refusal for 1 to 3; empty for any other code.
QString setResultText(int code);

// Names of the switch trigger modes, indexed by record byte 15: "Single" ... "LongPress".
QStringList triggerModeNames();

// "Pedal 3, message 12" for 0-based indexes.
QString slotName(int pedal, int message);

} // namespace RecordWords
