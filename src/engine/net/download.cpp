/*
 * Runs one capped HTTPS GET per Download object and reports its outcome once through a callback.
 * start sends the request and connects the reply's signals. Progress and header arrivals restart a
 * single-shot stall timer, and arriving bytes are moved into m_body. finish gathers what the reply
 * reports into DownloadFacts for judge, a pure function that turns them into a result. complete
 * passes that result to the callback and schedules the object's own deletion.
 */
#include "engine/net/download.h"

#include "engine/logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace {

// The stall message rounds this to whole seconds.
constexpr int kDefaultStallMs = 30000;
constexpr int kMaxRedirects = 5;
// Zero or negative means the default; it is set only through the test hook.
int stallOverrideMs = 0;

bool isTlsError(QNetworkReply::NetworkError error)
{
    // Only a failed handshake counts as a certificate problem; every other error code goes on to
    // the later checks in judge.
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

QString Download::sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * kib;
    // Picks the largest unit that divides the size exactly: 4194304 gives "4 MiB", 65536 gives "64
    // KiB", 1536 gives "1536 bytes".
    if (bytes >= mib && bytes % mib == 0)
        return tr("%1 MiB").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return tr("%1 KiB").arg(bytes / kib);
    return tr("%1 bytes").arg(bytes);
}

Download* Download::get(const QUrl& url, QObject* context, Done done, qint64 maxBytes)
{
    // The object deletes itself after reporting, so the returned pointer is only useful while the
    // transfer runs.
    auto* download = new Download(context, std::move(done), maxBytes);
    download->start(url);
    return download;
}

// A negative cap is clamped to 0, so only an empty body can pass.
Download::Download(QObject* context, Done done, qint64 maxBytes)
    : QObject(context), m_done(std::move(done)), m_maxBytes(qMax<qint64>(0, maxBytes))
{
    m_manager = new QNetworkAccessManager(this);
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    // Sets m_stalled and aborts the reply; the abort makes the reply emit finished, and finish
    // then reports a stall, not a cancel.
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
        // Deferred so that done never runs before get has returned.
        QTimer::singleShot(0, this, [this, text] {
            DownloadResult result;
            result.error = text;
            complete(result);
        });
        return;
    }
    QNetworkRequest request(url);
    // A redirect from https to http is refused with InsecureRedirectError; more than five
    // redirects end with TooManyRedirectsError.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The file as it is. Left alone, Qt asks for gzip and inflates the answer itself,
    // dropping its length: a compressed body cut short then passes as a whole file.
    request.setRawHeader("Accept-Encoding", "identity");
    qCDebug(lcApp) << "GET" << url;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (!m_reply)
            return; // stopped at the cap
        // Each report restarts the timer, so it measures silence rather than the total duration.
        m_stallTimer->start(stallTimeoutMs());
        emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_reply)
            return;
        m_stallTimer->start(stallTimeoutMs());
        // A length the server announces beyond the cap ends the transfer before the body.
        // (A body Qt decompresses has its length header removed: the bytes count then.)
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            stopIfLarger(length.toLongLong());
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::takeArrivedBytes);
    connect(m_reply, &QNetworkReply::finished, this, &Download::finish);
    m_stallTimer->start(stallTimeoutMs());
}

void Download::abort()
{
    if (!m_reply)
        return;
    // Only a running transfer is marked; once finish has run, the call does nothing and done does
    // not run again.
    m_cancelled = true;
    m_reply->abort();
}

// The body is moved out of the reply as it arrives, at most one byte past the cap:
// nothing beyond that is ever held, however much the server sends or a compressed
// body inflates to.
void Download::takeArrivedBytes()
{
    if (!m_reply || m_tooLarge)
        return;
    // Takes at most the room left up to cap+1. With a cap of 100 and 60 bytes held, at most 41 are
    // read, and reaching 101 shows the file is too large.
    m_body += m_reply->read(m_maxBytes + 1 - m_body.size());
    stopIfLarger(m_body.size());
}

void Download::stopIfLarger(qint64 bytes)
{
    if (!m_reply || m_tooLarge || bytes <= m_maxBytes)
        return;
    qCDebug(lcApp) << "download over its cap of" << m_maxBytes << "bytes, stopped:" << m_reply->url();
    m_tooLarge = true;
    // The partial body is dropped at once, so nothing over the cap stays held.
    m_body.clear();
    m_reply->abort();
}

void Download::finish()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // Cleared first, so the stall handler, the progress handlers and a later abort() all see the
    // transfer as over.
    m_reply = nullptr;
    if (!m_tooLarge && reply->isOpen()) {
        // Bytes still buffered when finished fired are taken under the same cap+1 rule.
        m_body += reply->read(m_maxBytes + 1 - m_body.size());
        if (m_body.size() > m_maxBytes) {
            m_tooLarge = true;
            m_body.clear();
        }
    }
    m_stallTimer->stop();
    reply->deleteLater();

    DownloadFacts facts;
    facts.error = reply->error();
    facts.errorText = reply->errorString();
    facts.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    facts.announcedLength = length.isValid() ? length.toLongLong() : -1;
    facts.contentEncoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    facts.stalled = m_stalled;
    // A stall aborts through the same path as a cancel; when both flags are set, the stall is what
    // gets reported.
    facts.cancelled = m_cancelled && !m_stalled;
    facts.tooLarge = m_tooLarge;
    facts.maxBytes = m_maxBytes;
    const QByteArray body = std::exchange(m_body, {});
    facts.received = body.size();
    const DownloadResult result = judge(facts, body);
    qCDebug(lcApp) << "download of" << reply->url() << (result.ok ? "complete," : "failed:") << result.error
                   << "status" << result.status << "bytes" << facts.received;
    complete(result);
}

void Download::complete(const DownloadResult& result)
{
    // Moving done out means any later call finds it empty, so the callback runs at most once.
    // Deletion is only scheduled, so the object stays valid while done runs.
    const Done done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    if (done)
        done(result);
}

DownloadResult Download::judge(const DownloadFacts& facts, const QByteArray& body)
{
    DownloadResult result;
    result.status = facts.status;
    // The first check that applies wins. Cancel, stall and the cap come before any network error,
    // so an aborted transfer is reported as whatever caused the abort.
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
    if (facts.tooLarge) {
        result.tooLarge = true;
        result.error = tr("The download was stopped: the file is larger than %1, more than such a file can be.")
                           .arg(sizeText(facts.maxBytes));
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
    // Status 0, meaning no HTTP answer, is left for the checks below. A 404 that comes with an
    // error code is still reported here by its status.
    if (facts.status != 0 && facts.status != 200) {
        // Also a redirect that was not followed: its page is not the file.
        result.error = tr("The server answered with status %1 instead of the file.").arg(facts.status);
        return result;
    }
    if (!facts.contentEncoding.isEmpty() && facts.contentEncoding != "identity") {
        // Not inflated here: its completeness could not be told, nor what it inflates to.
        result.error = tr("The server sent the file compressed (%1) although it was asked for it as it is; "
                          "it was not taken.")
                           .arg(QString::fromLatin1(facts.contentEncoding));
        return result;
    }
    // The length is checked only when one was given: 600 bytes of an announced 1000 fails.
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
    // Reached only with status 0 and no network error.
    if (facts.status != 200) {
        result.error = tr("The server sent no answer.");
        return result;
    }
    result.ok = true;
    result.body = body;
    return result;
}
