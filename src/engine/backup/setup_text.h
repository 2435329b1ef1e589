#pragma once

#include "engine/backup/backup_file.h"

#include <QString>
#include <QStringList>

// A whole controller as a text a person can read, edit and compare line by line:
// a header (model, firmware, jacks, date, note) and one line per message slot,
//
//   jack 2 slot 5: type=expression event=CC channel=1 controller=11 min=0 max=127 gain=0 curve=3 trigger=0 press=0 release=0
//   jack 3 slot 1: type=switch event=NOTE channel=10 note=36 min=0 max=127 mode=Toggle
//   jack 3 slot 2: empty
//
// Jacks and slots count from 1. Keys are short lowercase words (read in any case and
// any order); values are words where the program has words for them (event names,
// trigger modes, yes/no) and numbers as a person reads them (channel 1-16, gain and
// curve -50..+50). The value pair is given as min, max and invert, as the editor shows
// it; a switch in mode Single has min only, a long press min and longpress=yes.
//
// Nothing of a record is lost: a byte that no field shows, or whose value no field can
// say (a channel byte of 200), is written as byteN=0xNN. Reading a line gives the record
// as a query reply carries it (bytes 4 and 5 = 10 04): the frame bytes are not part of
// a slot's content, and a restore writes its own.
namespace SetupText {

// Larger files are refused unread: a whole controller is some 20 KiB.
constexpr qint64 maxFileSize = 1024 * 1024;

// The text of a setup: the header, then one line per slot of backup.entries, in the
// order jack 1 slot 1 .. jack N slot 16. Header values are kept to one line: control
// characters (line breaks among them) become blanks, when written and when read.
QString write(const BackupFile::Backup& backup);

// Reads a setup. A file may hold only some slots: out->entries then holds those, in
// jack and slot order; `jacks` is required. Refused, with a sentence naming the line and
// what is wrong: unknown keys, bad values, values out of range, fields the slot's type
// or event has no use for, a slot twice, a jack beyond `jacks`, any other line.
// Comments (# up to the end of the line) and blank lines are skipped, CRLF is accepted. out is left as it was on
// refusal.
bool read(const QString& text, BackupFile::Backup* out, QString* error);

// The same for a file: refused when over maxFileSize, not UTF-8 or binary.
bool readFile(const QString& path, BackupFile::Backup* out, QString* error);
// Writes the whole file or nothing.
bool writeFile(const QString& path, const BackupFile::Backup& backup, QString* error);

// "jack 2 slot 5: type=..." for 0-based pedal and message; the record's own pedal and
// message bytes are not read.
QString slotLine(int pedal, int message, const Protocol::MsgSetPandelAsk& record);

// Changes one field of a record with the grammar of a slot line ("channel", "3").
// Changing `type` keeps the event when the new type offers it (else CC) and changing
// `type` or `event` keeps every field the new layout still has (channel, reach, gain...;
// controller and note carry over to each other; min and max only while they fit the new
// range) and gives the others their defaults (channel 1, min 0, max the top of the range,
// gain and curve 0, trigger off, mode Single); byteN fields of the old layout are dropped.
// mode=Single drops max and invert (Single sends the first value only); longpress=yes
// sets mode LongPress. A field replaces a byteN that stood for the same byte. byteN=V
// sets that byte as it is. The record is unchanged on refusal.
bool applyField(Protocol::MsgSetPandelAsk* record, const QString& key, const QString& value, QString* error);

// Several "key=value" fields in the order given, all or none: the record is unchanged
// when one of them is refused, and error names that one.
bool applyFields(Protocol::MsgSetPandelAsk* record, const QStringList& assignments, QString* error);

// The keys of slot lines, in the order lines give them (byteN not included).
QStringList fieldKeys();

} // namespace SetupText
