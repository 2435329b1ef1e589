#pragma once

#include <QString>

// The editor's controls named in words, for messages that tell the user which field
// held which value ("Switch CC: Trigger mode"). Pure: works on object names only.
namespace FieldNames {

// "Page: Field" for a page control, the field alone for the slot selectors
// ("Pedal number"); the object name itself for a name it does not know.
QString describe(const QString& objectName);

} // namespace FieldNames
