#pragma once

#include "engine/upgrade/firmware_upgrade.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

// Firmware from the download server: the update file of the model a bootloader
// reported, the version comparison, and the image of the newest release. Every request
// goes through the one download path and is tried again at once after a failure.
// Reports what it does as log lines; asks nothing.
class FirmwareSource : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRetries = 3; // a request is tried at most four times

    using Data = std::function<void(const QByteArray&)>;
    using Failure = std::function<void(const QString& reason)>;

    explicit FirmwareSource(QObject* parent = nullptr);

    // GET of `url`, tried again at once `retries` times after a failure. onData gets the
    // whole body; onGiveUp the error of the last try.
    void fetch(const QUrl& url, int retries, Data onData, Failure onGiveUp);
    // Stops every running request; each gives up at once, without another try.
    void cancel();

    struct Release
    {
        bool supported = false; // the model has an update file
        QString key;            // model key, also the folder of its images
        QString release;        // newest release, e.g. ZRT-10_V1.1.0; empty when the file names none
        QString content;        // release notes, trimmed
        bool newer = false;     // newer than the running version, and named
        QUrl image;             // the release's image; empty without a release
    };
    // The newest release for the model line a bootloader reported, compared with the
    // version it runs. An unsupported model is answered at once, without a request.
    void checkLatest(const QString& productModel, const QString& currentVersion,
                     std::function<void(const Release&)> done, Failure failed);

    // Both steps: the image of a release newer than `currentVersion` for the model, with
    // the release name; or why there is none.
    void latestImage(const QString& productModel, const QString& currentVersion,
                     std::function<void(const QByteArray& image, const QString& releaseName)> done,
                     Failure failed);

signals:
    void logLine(FirmwareUpgrade::LogKind kind, const QString& text);

private:
    QList<QPointer<class Download>> m_running;
};
