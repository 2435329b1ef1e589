/*
 * Fetches firmware information and images from the download server over HTTP, with a fixed retry
 * count and log lines for the caller. fetch() is the single request path: it starts a Download,
 * keeps a guarded pointer to it so cancel() can abort it, and on failure calls itself again with
 * one retry fewer. checkLatest() reads the model's update file and builds a Release. latestImage()
 * chains checkLatest() with a second fetch() of the release's image. Results come back only
 * through the callbacks, either at once or later from the download's completion.
 */
#include "engine/upgrade/firmware_source.h"

#include "engine/logging.h"
#include "engine/net/download.h"
#include "engine/upgrade/download_server.h"
#include "engine/upgrade/firmware_version.h"

FirmwareSource::FirmwareSource(QObject* parent) : QObject(parent) {}

void FirmwareSource::fetch(const QUrl& url, int retries, Data onData, Failure onGiveUp)
{
    using Kind = FirmwareUpgrade::LogKind;
    qCDebug(lcUpgrade) << "GET" << url << "retries left" << retries;
    // The completion lambda captures `retries` by value, so each attempt counts down on its own.
    // With kRetries = 3 the calls run with 3, 2, 1 and 0, which makes four tries. A cancelled
    // result gives up even when retries are left.
    Download* download = Download::get(
        url, this,
        [this, url, onData, retries, onGiveUp](const DownloadResult& result) {
            if (result.ok) {
                onData(result.body);
                return;
            }
            emit logLine(Kind::Outside, tr("Network error: %1").arg(result.error));
            if (retries <= 0 || result.cancelled) {
                onGiveUp(result.error);
                return;
            }
            emit logLine(Kind::Note, tr("Retrying... (%1 attempts left)").arg(retries - 1));
            fetch(url, retries - 1, onData, onGiveUp);
        },
        DownloadServer::maxBytesFor(url));
    // Downloads that have ended and been destroyed leave null QPointers behind. Pruning them here
    // keeps the list from growing over many retries.
    m_running.removeAll(nullptr);
    m_running.append(download);
    connect(download, &Download::progress, this, [this](qint64 received, qint64 total) {
        // A total of zero or less means the size is unknown. Skipping it avoids a division by
        // zero.
        if (total > 0)
            emit logLine(Kind::Note, tr("Download progress: %1%").arg(received * 100 / total));
    });
}

void FirmwareSource::cancel()
{
    // The loop runs over a copy, and the member is cleared first. Anything appended to m_running
    // while the aborts run cannot disturb the loop.
    const QList<QPointer<Download>> running = m_running;
    m_running.clear();
    for (const QPointer<Download>& download : running) {
        if (download && download->isRunning())
            download->abort();
    }
}

void FirmwareSource::checkLatest(const QString& productModel, const QString& currentVersion,
                                 std::function<void(const Release&)> done, Failure failed)
{
    const int index = FirmwareVersion::dialogUpdateSourceFor(productModel);
    // An unknown model gets a default Release with supported and newer both false, delivered
    // synchronously, and no request is made.
    if (index < 0) {
        done(Release());
        return;
    }
    const FirmwareVersion::UpdateSource source = FirmwareVersion::dialogUpdateSources().at(index);
    fetch(
        DownloadServer::firmwareUpdateFile(source.folder, source.fileName), kRetries,
        [source, currentVersion, done](const QByteArray& body) {
            const FirmwareVersion::UpdateFile file = FirmwareVersion::parseUpdateFile(body, source.key);
            Release release;
            release.supported = true;
            release.key = source.key;
            release.release = file.release;
            release.content = file.content;
            // An update file that names no release gives newer = false and an empty image URL.
            // latestImage() then reports that the version is already the latest, not a failure to
            // download.
            release.newer = !file.release.isEmpty()
                            && FirmwareVersion::isNewer(FirmwareVersion::versionNumber(currentVersion),
                                                        FirmwareVersion::versionNumber(file.release));
            if (!file.release.isEmpty())
                release.image = DownloadServer::firmwareImage(source.key, file.release);
            done(release);
        },
        failed);
}

void FirmwareSource::latestImage(const QString& productModel, const QString& currentVersion,
                                 std::function<void(const QByteArray&, const QString&)> done, Failure failed)
{
    checkLatest(
        productModel, currentVersion,
        [this, done, failed](const Release& release) {
            if (!release.supported) {
                failed(tr("Online update not supported for this device."));
                return;
            }
            if (!release.newer) {
                failed(tr("Already the latest version."));
                return;
            }
            // The name is copied out of the Release so the image callback can still report it
            // after this lambda returns.
            const QString name = release.release;
            fetch(
                release.image, kRetries,
                [this, name, done](const QByteArray& image) {
                    emit logLine(FirmwareUpgrade::LogKind::Outside,
                                 tr("Downloaded new firmware: %1 (%2 bytes)").arg(name).arg(image.size()));
                    done(image, name);
                },
                failed);
        },
        failed);
}
