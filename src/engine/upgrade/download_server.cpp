/*
 * Builds download addresses by appending fixed paths to a base address that tests may replace. It
 * also picks a size cap from the file extension of an address's path.
 */
#include "engine/upgrade/download_server.h"

namespace DownloadServer {

namespace {

const QString realBase = QStringLiteral("https://download.quorvane.com");
QString testBase;

QUrl at(const QString& path)
{
    return QUrl(baseAddress() + path);
}

} // namespace

QString baseAddress()
{
    return testBase.isEmpty() ? realBase : testBase;
}

void setBaseAddressForTesting(const QString& address)
{
    testBase = address;
    // Trailing slashes are removed so the base joined with a path starting with "/" has a single
    // slash.
    while (testBase.endsWith(QLatin1Char('/')))
        testBase.chop(1);
}

QUrl firmwareUpdateFile(const QString& productFolder, const QString& fileName)
{
    // The two-string arg() fills %1 and %2 in one pass, so a folder name that contains "%2" is not
    // substituted again.
    return at(QStringLiteral("/download/Product/%1/Update/%2").arg(productFolder, fileName));
}

QUrl firmwareImage(const QString& model, const QString& releaseName)
{
    return at(QStringLiteral("/download/Product/%1/Update/%2.bin").arg(model, releaseName));
}

QUrl applicationUpdateFile()
{
    return at(QStringLiteral("/download/Product/Quillmar/Update/Quillmar_Update.txt"));
}

QUrl applicationPackage(const QString& version)
{
    return at(QStringLiteral("/download/Product/Quillmar/Update/Quillmar_V%1.dmg").arg(version));
}

qint64 maxBytesFor(const QUrl& url)
{
    const QString path = url.path();
    // Only the path is tested, case-sensitively: a query string does not matter, and ".BIN" falls
    // under the update-file cap.
    if (path.endsWith(QLatin1String(".bin")))
        return firmwareImageMaxBytes;
    if (path.endsWith(QLatin1String(".dmg")))
        return applicationPackageMaxBytes;
    return updateFileMaxBytes;
}

} // namespace DownloadServer
