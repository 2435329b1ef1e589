// libFuzzer harness for the update files read from the download server: the
// application's own (AppUpdate), the upgrade dialog's (FirmwareVersion) and the main
// window's firmware check (AutoUpgrade), and the version comparisons made on what
// they yield. The fuzz input is the body of the file as served.
//
// Checked on every body: the three readers agree on the notes and the release name;
// the release is the start of the text and holds only its model, "_V", digits and
// dots; bytes after the first zero byte change nothing; the addresses built from a
// release stay on the download server; versions compare as an order.
#include "fuzz_support.h"

#include "engine/net/update_check.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/download_server.h"
#include "engine/upgrade/firmware_version.h"

#include <QRegularExpression>

namespace {

using FuzzSupport::check;

bool onlyDigitsAndDots(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return true;
}

bool sameFile(const AppUpdate::UpdateFile& a, const AppUpdate::UpdateFile& b)
{
    return a.found == b.found && a.latest == b.latest && a.releaseName == b.releaseName && a.notes == b.notes;
}

// An address built from what the file says stays on the server, at exactly the path asked for.
void checkAddress(const QUrl& url, const QString& path)
{
    static const QUrl server(DownloadServer::baseAddress());
    check(url.isValid(), "an address built from the file is invalid");
    check(url.scheme() == server.scheme() && url.host() == server.host() && url.port() == server.port(),
          "an address built from the file leaves the download server");
    check(url.path() == path, "an address built from the file has another path");
}

// compareVersions is an order: antisymmetric, reflexive, transitive.
void checkOrder(const QString& a, const QString& b, const QString& c)
{
    using AppUpdate::compareVersions;
    check(compareVersions(a, a) == 0, "a version differs from itself");
    check(compareVersions(a, b) == -compareVersions(b, a), "version order is not antisymmetric");
    if (compareVersions(a, b) <= 0 && compareVersions(b, c) <= 0)
        check(compareVersions(a, c) <= 0, "version order is not transitive");

    const QStringList x = FirmwareVersion::versionNumber(a);
    const QStringList y = FirmwareVersion::versionNumber(b);
    check(!FirmwareVersion::isNewer(x, x), "a firmware version is newer than itself");
    check(!(FirmwareVersion::isNewer(x, y) && FirmwareVersion::isNewer(y, x)),
          "two firmware versions are each newer than the other");
    check(!AutoUpgrade::isNewerMajorMinor(a, a), "a firmware release is newer than itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    const QString text = FirmwareVersion::textUpToZero(input);

    // The application's own update file.
    const AppUpdate::UpdateFile app = AppUpdate::parseUpdateFile(input);
    if (app.found) {
        check(!app.latest.isEmpty() && onlyDigitsAndDots(app.latest), "the latest version is not digits and dots");
        check(app.releaseName == QStringLiteral("Quillmar_V") + app.latest, "the release name is not built from it");
        check(text.startsWith(app.releaseName), "the release name is not the start of the text");
        checkAddress(DownloadServer::applicationPackage(app.latest),
                     QStringLiteral("/download/Product/Quillmar/Update/") + AppUpdate::packageFileName(app.latest));
        check(!AppUpdate::offerText(AppUpdate::currentVersion(), app).isEmpty(), "no offer text");
    } else {
        check(app.latest.isEmpty() && app.releaseName.isEmpty() && app.notes.isEmpty(),
              "a file without a release yields values");
    }
    check(app.notes.isEmpty() || text.endsWith(app.notes), "the notes are not the end of the text");
    // Everything after the first zero byte is ignored.
    check(sameFile(app, AppUpdate::parseUpdateFile(input + QByteArray(1, '\0') + input)),
          "bytes after a zero byte change the update file");

    // The upgrade dialog's firmware update files, for every model it knows.
    const QList<FirmwareVersion::UpdateSource>& sources = FirmwareVersion::dialogUpdateSources();
    for (const FirmwareVersion::UpdateSource& source : sources) {
        const FirmwareVersion::UpdateFile file = FirmwareVersion::parseUpdateFile(input, source.key);
        check(file.content == file.content.trimmed(), "the dialog's notes are not trimmed");
        if (app.found)
            check(file.content == app.notes.trimmed(), "the dialog reads other notes than the application");
        if (file.release.isEmpty())
            continue;
        const QString prefix = source.key + QStringLiteral("_V");
        check(file.release.startsWith(prefix) && onlyDigitsAndDots(file.release.mid(prefix.size())),
              "the dialog's release is not <model>_V<digits and dots>");
        check(text.startsWith(file.release), "the dialog's release is not the start of the text");
        checkAddress(DownloadServer::firmwareImage(source.key, file.release),
                     QStringLiteral("/download/Product/%1/Update/%2.bin").arg(source.key, file.release));
    }

    // The main window's firmware check, for every row of its table; out-of-range rows read nothing.
    for (int index = 0; index <= 6; ++index) {
        const AutoUpgrade::UpdateFile file = AutoUpgrade::parseUpdateFile(input, index);
        const QString model = AutoUpgrade::modelName(index);
        if (model.isEmpty()) {
            check(file.release.isEmpty() && file.content.isEmpty(), "a row outside the table reads a file");
            continue;
        }
        const FirmwareVersion::UpdateFile dialog = FirmwareVersion::parseUpdateFile(input, model);
        check(file.release == dialog.release, "the firmware check reads another release than the dialog");
        check(file.content.trimmed() == dialog.content, "the firmware check reads other notes than the dialog");
        if (!file.release.isEmpty()) {
            checkAddress(AutoUpgrade::imageUrl(index, file.release),
                         QStringLiteral("/download/Product/%1/Update/%2.bin").arg(model, file.release));
            check(!AutoUpgrade::offerText(index, QStringLiteral("V1.0.0"), file.release, file.content).isEmpty(),
                  "no offer text");
        }
    }

    // Versions: the first three lines of the text, and the release read from it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString a = lines.value(0);
    const QString b = lines.value(1, app.latest);
    const QString c = lines.value(2);
    checkOrder(a, b, c);
    checkOrder(AppUpdate::stripVersionPrefix(a), app.latest, AppUpdate::currentVersion());
    // Only major and minor count: a release whose first two numbers are the device's is not newer.
    const QStringList device = FirmwareVersion::versionNumber(a);
    if (device.size() >= 2)
        check(!AutoUpgrade::isNewerMajorMinor(a, QStringLiteral("X_V%1.%2.999").arg(device.at(0), device.at(1))),
              "a release newer only in its third number counts as newer");
    return 0;
}
