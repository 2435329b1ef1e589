/*
 * Fetches one https address, reports at most one DownloadResult to a callback, then deletes
 * itself. get() makes the object a child of the context, so destroying the context drops the
 * download and its callback. A single-shot timer aborts the reply when nothing arrives for
 * stallTimeoutMs(). finish() gathers what the reply shows, judge() turns that into a result, and
 * complete() hands it on.
 */
#include "app/download.h"

#include "app/logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int kDefaultStallMs = 30000;
constexpr int kMaxRedirects = 5;
// Zero or less selects the default. It is changed only through setStallTimeoutForTesting.
int stallOverrideMs = 0;

bool isTlsError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::SslHandshakeFailedError;
}

} // namespace

int Download::stallTimeoutMs()
{
    return stallOverrideMs > 0 ? stallOverrideMs : kDefaultStallMs;
}

void Download::setStallTimeoutForTesting(int ms)
{
    stallOverrideMs = ms;
}

Download* Download::get(const QUrl& url, QObject* context, Done done)
{
    auto* download = new Download(context, std::move(done));
    download->start(url);
    return download;
}

Download::Download(QObject* context, Done done) : QObject(context), m_done(std::move(done))
{
    m_manager = new QNetworkAccessManager(this);
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    // m_stalled is set before abort(), so finish() sees it however soon finished is emitted.
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        qCDebug(lcApp) << "download stalled:" << m_reply->url();
        m_stalled = true;
        m_reply->abort();
    });
}

void Download::start(const QUrl& url)
{
    if (url.scheme() != QLatin1String("https")) {
        // Reported from the event loop, like every other outcome.
        const QString text = tr("Refused to download from %1: it is not a secure (https) address.")
                                 .arg(url.toDisplayString());
        QTimer::singleShot(0, this, [this, text] {
            DownloadResult result;
            result.error = text;
            complete(result);
        });
        return;
    }
    QNetworkRequest request(url);
    // Follows only redirects that do not lower security, at most kMaxRedirects of them. Any other
    // redirect ends with an error that judge() reports.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    qCDebug(lcApp) << "GET" << url;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Each chunk restarts the countdown, so only a gap counts as a stall, never a slow but
        // steady transfer.
        m_stallTimer->start(stallTimeoutMs());
        emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_stallTimer->start(stallTimeoutMs()); });
    connect(m_reply, &QNetworkReply::finished, this, &Download::finish);
    m_stallTimer->start(stallTimeoutMs());
}

void Download::abort()
{
    if (!m_reply)
        return;
    m_cancelled = true;
    m_reply->abort();
}

void Download::finish()
{
    // m_reply is cleared first, so a late stall timeout or abort() finds nothing to act on.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_stallTimer->stop();
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();

    DownloadFacts facts;
    facts.error = reply->error();
    facts.errorText = reply->errorString();
    facts.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    facts.announcedLength = length.isValid() ? length.toLongLong() : -1;
    facts.stalled = m_stalled;
    // When both flags are set, the result reports the stall and not the cancel.
    facts.cancelled = m_cancelled && !m_stalled;
    const QByteArray body = reply->readAll();
    facts.received = body.size();
    const DownloadResult result = judge(facts, body);
    qCDebug(lcApp) << "download of" << reply->url() << (result.ok ? "complete," : "failed:") << result.error
                   << "status" << result.status << "bytes" << facts.received;
    complete(result);
}

void Download::complete(const DownloadResult& result)
{
    // The callback is moved out first, so a second complete() finds none. deleteLater keeps the
    // object alive until control returns to the event loop.
    const Done done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    if (done)
        done(result);
}

// The checks run in a fixed order, and the first one that matches decides: cancel, stall, TLS,
// redirect errors, a non-200 status, a short body, any other error, then no status at all.
DownloadResult Download::judge(const DownloadFacts& facts, const QByteArray& body)
{
    DownloadResult result;
    result.status = facts.status;
    if (facts.cancelled) {
        result.cancelled = true;
        result.error = tr("The download was cancelled.");
        return result;
    }
    if (facts.stalled) {
        result.stalled = true;
        result.error = tr("The download stalled: nothing arrived for %1 seconds.")
                           .arg((stallTimeoutMs() + 999) / 1000);
        return result;
    }
    if (isTlsError(facts.error)) {
        result.error = tr("The server's certificate could not be verified (%1). Nothing was downloaded.")
                           .arg(facts.errorText);
        return result;
    }
    if (facts.error == QNetworkReply::InsecureRedirectError) {
        result.error = tr("The server redirected the download to an address that is not secure; it was refused.");
        return result;
    }
    if (facts.error == QNetworkReply::TooManyRedirectsError) {
        result.error = tr("The server redirected the download too many times.");
        return result;
    }
    if (facts.status != 0 && facts.status != 200) {
        // Also a redirect that was not followed: its page is not the file.
        result.error = tr("The server answered with status %1 instead of the file.").arg(facts.status);
        return result;
    }
    // With 1000 bytes announced and 600 received, the text reads "600 of 1000 bytes arrived". A
    // length of -1 means no Content-Length header and skips this check.
    if (facts.announcedLength >= 0 && facts.received < facts.announcedLength) {
        result.error = tr("The download ended early: %1 of %2 bytes arrived.")
                           .arg(facts.received)
                           .arg(facts.announcedLength);
        return result;
    }
    if (facts.error != QNetworkReply::NoError) {
        result.error = facts.errorText;
        return result;
    }
    // Reached only with status 0 and no error, when no HTTP answer came back at all.
    if (facts.status != 200) {
        result.error = tr("The server sent no answer.");
        return result;
    }
    result.ok = true;
    result.body = body;
    return result;
}
