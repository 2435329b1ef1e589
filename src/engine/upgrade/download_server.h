#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// Addresses on the vendor's download server. Every request is a plain HTTPS GET of the
// file as it is (uncompressed).
namespace DownloadServer {

// "https://download.quorvane.com" unless a test pointed it elsewhere.
QString baseAddress();
// Points every address at another server; an empty text restores the real one.
void setBaseAddressForTesting(const QString& address);

// A firmware update file: /download/Product/<folder>/Update/<fileName>.
QUrl firmwareUpdateFile(const QString& productFolder, const QString& fileName);
// A firmware image: /download/Product/<model>/Update/<releaseName>.bin.
QUrl firmwareImage(const QString& model, const QString& releaseName);
// The application's own update file and installer package.
QUrl applicationUpdateFile();
QUrl applicationPackage(const QString& version);

// The most each kind of file may bring (the download is stopped beyond it). Update files
// are a few lines of text; a firmware image fills at most the controller's flash; the
// installer package is the whole application.
constexpr qint64 updateFileMaxBytes = 64 * 1024;
constexpr qint64 firmwareImageMaxBytes = 4 * 1024 * 1024;
constexpr qint64 applicationPackageMaxBytes = 512 * 1024 * 1024;
// The cap for an address on this server, by the kind of file it names: firmware images
// (.bin), installer packages (.dmg), and update files for everything else.
qint64 maxBytesFor(const QUrl& url);

} // namespace DownloadServer
