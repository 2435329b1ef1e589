// libFuzzer harness for the application's settings file, config.ini. The fuzz input
// is the file as found in the configuration folder.
//
// Checked on every file: opening and reading it never changes it, or sets it aside
// whole (a file that may hold serialized values) and reads the defaults; the
// preferences read, written back as the program writes them (which makes QSettings
// decode every value of the file) and read from a fresh copy of the file, are the
// same; a note name means a convention exactly when it is "C3", "C4" or "C5".
#include "fuzz_support.h"

#include "engine/storage/app_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

using FuzzSupport::check;

bool same(const AppSettings::Preferences& a, const AppSettings::Preferences& b)
{
    return a.noteName == b.noteName && a.ccNames == b.ccNames;
}

AppSettings::Preferences readFile(const QString& path)
{
    const std::unique_ptr<QSettings> settings(AppSettings::open(path, nullptr));
    check(settings != nullptr, "a config file in a writable folder gives no settings");
    return AppSettings::read(*settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    FuzzSupport::Cleanup files;
    FuzzSupport::Scratch& scratch = FuzzSupport::Scratch::instance();
    const QString path = files << scratch.fileWith(input, ".ini");

    files << path + QStringLiteral(".damaged");
    const std::unique_ptr<QSettings> settings(AppSettings::open(path, nullptr));
    check(settings != nullptr, "a config file in a writable folder gives no settings");
    const AppSettings::Preferences first = AppSettings::read(*settings);
    if (QFileInfo::exists(path + QStringLiteral(".damaged"))) {
        check(FuzzSupport::contents(path + QStringLiteral(".damaged")) == input && !QFileInfo::exists(path),
              "a file set aside is not kept whole");
        check(same(first, AppSettings::Preferences()), "a file set aside still gives preferences");
    } else {
        check(FuzzSupport::contents(path) == input, "reading changed the file");
    }

    const int convention = AppSettings::noteConvention(first.noteName);
    const bool known = first.noteName == QLatin1String("C3") || first.noteName == QLatin1String("C4")
                       || first.noteName == QLatin1String("C5");
    check(known == (convention != 0) && convention >= 0 && convention <= 3, "a note name means the wrong convention");

    // Written back into the same file, as a menu pick does, then read from a copy (a new
    // name, so nothing cached stands in for the file's bytes).
    AppSettings::write(*settings, first);
    const QString copy = files << scratch.fileWith(FuzzSupport::contents(path), ".ini");
    check(same(readFile(copy), first), "preferences written back read differently");
    return 0;
}
