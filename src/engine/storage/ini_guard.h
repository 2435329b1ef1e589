#pragma once

#include <QByteArray>
#include <QString>

// INI files read through QSettings decode a value written as "@Variant(...)" with
// QDataStream: a damaged or hostile one can ask for gigabytes and end the program
// with an uncaught bad_alloc, when the value is read or when any other key of the file
// is written (the whole file is decoded then). The program never writes such values
// (its files hold numbers, "true"/"false" and plain text), so a file that may hold one
// is not handed to QSettings.
namespace IniGuard {

// Whether the text may hold a serialized value: "Variant(" in any case anywhere in it
// once QSettings' escapes are undone ("\x56" is a V; a line may be continued). Errs on
// the side of yes: the name in a plain text value counts too.
bool mayHoldSerializedValue(const QByteArray& text);

// The same for a file's contents; false for a file that cannot be read (QSettings
// finds nothing in it either).
bool fileMayHoldSerializedValue(const QString& path);

} // namespace IniGuard
