/*
 * Maps a device's model text to a 1-based index into a fixed table and builds everything from that
 * index: server URLs, the parsed update text, the version comparison and the offer message. It
 * also recognises bootloader text. Index 0 means no model matched, and every index-based function
 * returns an empty value outside 1..rowCount. timing() returns a file-level value that only
 * setTimingForTesting replaces.
 */
#include "engine/upgrade/auto_upgrade.h"

#include "engine/upgrade/bootloader_recognisers.h"
#include "engine/upgrade/download_server.h"
#include "engine/upgrade/firmware_version.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace AutoUpgrade {

namespace {

// The model is matched in the device's text and names the server folder; updateFile is the text
// file's name in that folder.
struct Row
{
    const char* model;
    const char* updateFile;
};

// Index - 1. The folder on the server is the model name.
const Row rows[] = {
    {"ZRT-10", "ZRT-10_Update.txt"}, {"ZRT-20", "ZRT-20_Update.txt"}, {"ZRT-30", "ZRT-30_Update.txt"},
    {"KX-3", "KX-3_Update.txt"},     {"KX-1", "KX-ONE_Update.txt"},
};
constexpr int rowCount = int(sizeof(rows) / sizeof(rows[0]));

// Models whose bootloader the automatic upgrade looks for.
const char* const bootloaderModels[] = {"ZRT-10", "ZRT-20", "KX-3", "KX-1"};
// These are matched case-insensitively, so " B" counts any space followed by b or B.
const char* const bootloaderWords[] = {"BootLoad", "Bootloader", " B"};

Timing current;

} // namespace

// Table order decides: the first model contained in the text wins, compared case-sensitively. For
// example, "ZRT-20 Pedal" gives 2.
int checkIndexFor(const QString& deviceModel)
{
    for (int i = 0; i < rowCount; ++i) {
        if (deviceModel.contains(QLatin1String(rows[i].model), Qt::CaseSensitive))
            return i + 1;
    }
    return 0;
}

QString modelName(int index)
{
    if (index < 1 || index > rowCount)
        return QString();
    return QLatin1String(rows[index - 1].model);
}

QUrl updateFileUrl(int index)
{
    if (index < 1 || index > rowCount)
        return QUrl();
    return DownloadServer::firmwareUpdateFile(modelName(index), QLatin1String(rows[index - 1].updateFile));
}

QUrl imageUrl(int index, const QString& release)
{
    if (index < 1 || index > rowCount)
        return QUrl();
    return DownloadServer::firmwareImage(modelName(index), release);
}

UpdateFile parseUpdateFile(const QByteArray& body, int index)
{
    UpdateFile file;
    const QString text = BootloaderRecognisers::textOf(body);
    const QString model = modelName(index);
    if (model.isEmpty())
        return file;

    // Without a multiline option, ^ anchors at the start of the whole text. With model ZRT-10,
    // "ZRT-10_V1.2.3 ..." captures "ZRT-10_V1.2.3".
    const QRegularExpression release(QStringLiteral("^(%1_V[\\d\\.]+)").arg(QRegularExpression::escape(model)));
    const QRegularExpressionMatch releaseMatch = release.match(text);
    if (releaseMatch.hasMatch())
        file.release = releaseMatch.captured(1);

    // This captures everything after the first "Update content:", newlines included. The leading
    // whitespace is skipped.
    static const QRegularExpression content(QStringLiteral("Update content:\\s*(.*)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch contentMatch = content.match(text);
    if (contentMatch.hasMatch())
        file.content = contentMatch.captured(1);
    return file;
}

bool isNewerMajorMinor(const QString& deviceVersion, const QString& release)
{
    // Only major and minor count.
    const QStringList dev = FirmwareVersion::versionNumber(deviceVersion).mid(0, 2);
    // Only the first two entries of each version list are kept, so 1.2.9 against 1.2.10 compares
    // as 1.2 against 1.2.
    const QStringList rel = FirmwareVersion::versionNumber(release).mid(0, 2);
    return FirmwareVersion::isNewer(dev, rel);
}

QString offerText(int index, const QString& deviceVersion, const QString& release, const QString& content)
{
    const QString details = QCoreApplication::translate("Widget", "Update Content:\n") + content;
    const QString message =
        QCoreApplication::translate("Widget", "A new version is available: %1\n\n%2").arg(release, details);
    // The result reads "The current version is ZRT-10_<device version>", then the release line, a
    // blank line, "Update Content:" and the content.
    return QCoreApplication::translate("Widget", "The current version is %1_%2\n").arg(modelName(index), deviceVersion)
           + message;
}

bool namesBootloaderOf(const QString& text, const QString& model)
{
    // ZRT-30 is not in bootloaderModels, so it never passes here. The text must also contain the
    // model and one of the bootloader words.
    bool served = false;
    for (const char* name : bootloaderModels)
        served = served || model.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    if (!served || !text.contains(model, Qt::CaseInsensitive))
        return false;
    for (const char* word : bootloaderWords) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool canUpgradeAutomatically(int index)
{
    const QString model = modelName(index);
    for (const char* name : bootloaderModels) {
        // The name is compared case-sensitively with the table's own names, so index 3 (ZRT-30)
        // gives false.
        if (!model.isEmpty() && model == QLatin1String(name))
            return true;
    }
    return false;
}

QString bootloaderModelNamedIn(const QString& text)
{
    bool bootloader = false;
    for (const char* word : bootloaderWords)
        bootloader = bootloader || text.contains(QLatin1String(word), Qt::CaseInsensitive);
    if (!bootloader)
        return QString();
    // Unlike namesBootloaderOf, every table row counts here, ZRT-30 included. The first row in
    // table order whose model appears in the text is returned.
    for (const Row& row : rows) {
        if (text.contains(QLatin1String(row.model), Qt::CaseInsensitive))
            return QLatin1String(row.model);
    }
    return QString();
}

const Timing& timing()
{
    return current;
}

void setTimingForTesting(const Timing& timing)
{
    // The reference from timing() sees the new value from then on.
    current = timing;
}

} // namespace AutoUpgrade
