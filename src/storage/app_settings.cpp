/*
 * Reads and writes the note-naming and controller-name preferences in a QSettings store, and maps
 * a stored note name to a MidiNames convention number.
 */
#include "storage/app_settings.h"

#include "editor/midi_names.h"

#include <QSettings>

namespace AppSettings {

Preferences read(const QSettings& settings)
{
    // Keys that are missing fall back to the values of a default-constructed Preferences.
    const Preferences defaults;
    Preferences preferences;
    preferences.noteName = settings.value(noteNameKey, defaults.noteName).toString();
    preferences.ccNames = settings.value(ccNamesKey, defaults.ccNames).toBool();
    return preferences;
}

void write(QSettings& settings, const Preferences& preferences)
{
    settings.setValue(noteNameKey, preferences.noteName);
    settings.setValue(ccNamesKey, preferences.ccNames);
    settings.sync();
}

int noteConvention(const QString& name)
{
    if (name == QLatin1String("C3"))
        return MidiNames::ConventionC3;
    if (name == QLatin1String("C4"))
        return MidiNames::ConventionC4;
    if (name == QLatin1String("C5"))
        return MidiNames::ConventionC5;
    // Any other text gives 0; the match is exact and case-sensitive.
    return 0;
}

} // namespace AppSettings
