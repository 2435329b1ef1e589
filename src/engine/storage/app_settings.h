#pragma once

#include <QString>

class QObject;
class QSettings;

// The application's own settings file, config.ini: the two display preferences kept
// between runs, at top level of an INI file. Nothing here touches a widget.
namespace AppSettings {

const QString noteNameKey = QStringLiteral("selectedMIDIName");
const QString ccNamesKey = QStringLiteral("showCCNameEnabled");

struct Preferences {
    QString noteName = QStringLiteral("C4"); // "C3", "C4", "C5"; other texts are kept as they are
    bool ccNames = true;                     // controller lists show names
};

// The settings object on the file at `path`, in INI format. A file that may hold a
// serialized value (see IniGuard; the program never writes one) would end the program
// when it is read or written, so it is first set aside, whole, as "<path>.damaged"
// (replacing an older one) and the program starts as without a file; null when it
// cannot be set aside.
QSettings* open(const QString& path, QObject* parent);

// Both keys, a missing one as its default. Only reads.
Preferences read(const QSettings& settings);
// Both keys set and the file flushed.
void write(QSettings& settings, const Preferences& preferences);

// The note naming convention a stored name stands for (MidiNames::NoteConvention),
// compared exactly; 0 for any other text.
int noteConvention(const QString& name);

} // namespace AppSettings
