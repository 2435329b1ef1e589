/*
 * Opens the application's INI settings file, reads and writes its two display preferences, and
 * turns a stored note name into a naming convention. open runs IniGuard over the file before
 * QSettings sees it. A suspect file is renamed aside, and the settings object is made on the path,
 * which is now empty. read and write then work on that object.
 */
#include "engine/storage/app_settings.h"

#include "engine/logging.h"
#include "engine/protocol/midi_names.h"
#include "engine/storage/ini_guard.h"

#include <QFile>
#include <QSettings>

namespace AppSettings {

QSettings* open(const QString& path, QObject* parent)
{
    if (IniGuard::fileMayHoldSerializedValue(path)) {
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::rename does not replace an existing file, so an older ".damaged" copy is removed
        // first.
        QFile::remove(aside);
        const bool moved = QFile::rename(path, aside);
        qCWarning(lcStorage) << "config file holds serialized values, set aside as" << aside << "moved:" << moved;
        if (!moved)
            return nullptr; // the preferences stay at their defaults and are not kept
    }
    // The parent owns the object. If no file exists, reads give the defaults.
    return new QSettings(path, QSettings::IniFormat, parent);
}

Preferences read(const QSettings& settings)
{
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
    // The comparison is exact, so "c4" or " C4" also gives 0.
    return 0;
}

} // namespace AppSettings
