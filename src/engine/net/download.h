#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QTimer;

// What a finished download brought. `ok` only for a complete 200 answer.
struct DownloadResult
{
    bool ok = false;
    QByteArray body;   // the whole file when ok, empty otherwise
    int status = 0;    // HTTP status of the last answer, 0 when none arrived
    QString error;     // what went wrong, in words for the user; empty when ok
    bool cancelled = false;
    bool stalled = false;
    bool tooLarge = false; // stopped at the size cap
};

// The facts of a finished request, as the reply reports them.
struct DownloadFacts
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;
    qint64 announcedLength = -1; // Content-Length, -1 when the server gave none
    QByteArray contentEncoding;  // Content-Encoding in lower case, empty when none
    qint64 received = 0;
    bool stalled = false;
    bool cancelled = false;
    bool tooLarge = false; // stopped: more than maxBytes announced or arrived
    qint64 maxBytes = 0;
};

// Every file the program fetches (update files, firmware images, the application
// package) comes through here: HTTPS only; success only with status 200 and, when the
// server gives a length, the whole body; redirects followed only to https addresses;
// a transfer that receives nothing for a while fails; TLS errors are never ignored.
// Every download has a size cap fitting what it fetches: a body that is announced or
// arrives larger is stopped at once, with or without a length from the server. Files
// are asked for uncompressed, so the length the server gives is the file's; a
// compressed answer is refused rather than inflated.
class Download : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const DownloadResult&)>;

    // Starts a GET of `url`, accepting at most `maxBytes` of body. The download is a
    // child of `context`: when the context goes, the transfer is aborted and `done`
    // never runs. Otherwise `done` runs exactly once.
    static Download* get(const QUrl& url, QObject* context, Done done, qint64 maxBytes);

    // Ends the transfer; `done` runs with a cancelled result.
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

    // What the facts of a finished request mean (pure; the whole rule set).
    static DownloadResult judge(const DownloadFacts& facts, const QByteArray& body);

    // Milliseconds without a received byte after which a transfer fails.
    static int stallTimeoutMs();
    // "64 KiB", "4 MiB": a cap in words.
    static QString sizeText(qint64 bytes);
    // Tests shorten the stall time-out; 0 restores the real one.
    static void setStallTimeoutForTesting(int ms);

signals:
    // Bytes received and the announced total (-1 or 0 while unknown).
    void progress(qint64 received, qint64 total);

private:
    Download(QObject* context, Done done, qint64 maxBytes);
    void start(const QUrl& url);
    void takeArrivedBytes();
    void stopIfLarger(qint64 bytes);
    void finish();
    void complete(const DownloadResult& result);

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_stallTimer = nullptr;
    Done m_done;
    qint64 m_maxBytes = 0;
    QByteArray m_body; // taken from the reply as it arrives
    bool m_tooLarge = false;
    bool m_stalled = false;
    bool m_cancelled = false;
};
