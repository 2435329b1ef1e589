// The one download path of the program against the local HTTPS server: only a complete
// 200 answer is a file; safe redirects are followed, everything else is an error.
#include "app/download.h"
#include "support/https_test_server.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

struct Fetched {
    bool finished = false;
    DownloadResult result;
};

Fetched fetch(const QUrl& url, QObject* context)
{
    // Shared with the callback: an answer after the wait must not write into a gone frame.
    const auto fetched = std::make_shared<Fetched>();
    Download::get(url, context, [fetched](const DownloadResult& result) {
        fetched->finished = true;
        fetched->result = result;
    });
    if (!QTest::qWaitFor([fetched] { return fetched->finished; }, 15000))
        qWarning("no answer from %s within 15 s", qPrintable(url.toString()));
    return *fetched;
}

QByteArray image(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(HttpsTestServer::Response)

class TestDownload : public QObject
{
    Q_OBJECT

    HttpsTestServer server;
    HttpsTestServer untrusted; // its certificate is never trusted

    QString url(const QString& path) const { return server.baseAddress() + path; }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.trustInThisProcess();
        QVERIFY(untrusted.start());
        Download::setStallTimeoutForTesting(1000);
    }
    void cleanupTestCase() { Download::setStallTimeoutForTesting(0); }

    void outcomes_data()
    {
        QTest::addColumn<HttpsTestServer::Response>("response");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error"); // part of the error text
        const QByteArray body = image(5000);

        HttpsTestServer::Response plain;
        plain.body = body;
        QTest::newRow("200") << plain << true << QString();

        HttpsTestServer::Response empty;
        QTest::newRow("200, empty body") << empty << true << QString();

        HttpsTestServer::Response notFound;
        notFound.status = 404;
        notFound.body = "<html>not here</html>";
        QTest::newRow("404") << notFound << false << "status 404";

        HttpsTestServer::Response serverError;
        serverError.status = 500;
        serverError.body = "<html>oops</html>";
        QTest::newRow("500") << serverError << false << "status 500";

        HttpsTestServer::Response movedNowhere;
        movedNowhere.status = 301;
        movedNowhere.body = "<html>moved</html>";
        QTest::newRow("301 without a target") << movedNowhere << false << "status 301";

        HttpsTestServer::Response truncated;
        truncated.body = body;
        truncated.truncateAfter = 1200;
        QTest::newRow("truncated body") << truncated << false << "ended early";

        HttpsTestServer::Response stalled;
        stalled.body = body;
        stalled.bytesPerChunk = 1000;
        stalled.msBetweenChunks = 4000;
        QTest::newRow("stall") << stalled << false << "stalled";

        HttpsTestServer::Response slow; // slow, but never silent for the stall time
        slow.body = body;
        slow.bytesPerChunk = 1000;
        slow.msBetweenChunks = 200;
        QTest::newRow("slow but moving") << slow << true << QString();

        HttpsTestServer::Response reset;
        reset.resetConnection = true;
        QTest::newRow("connection reset") << reset << false << QString();
    }
    void outcomes()
    {
        QFETCH(HttpsTestServer::Response, response);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        server.setResponse(QStringLiteral("/file.bin"), response);
        QObject context;
        const Fetched fetched = fetch(url(QStringLiteral("/file.bin")), &context);
        QVERIFY(fetched.finished);
        QCOMPARE(fetched.result.ok, ok);
        if (ok) {
            QCOMPARE(fetched.result.body, response.body);
            QVERIFY(fetched.result.error.isEmpty());
            QCOMPARE(fetched.result.status, 200);
            return;
        }
        QVERIFY(fetched.result.body.isEmpty());
        QVERIFY(!fetched.result.error.isEmpty());
        QVERIFY2(fetched.result.error.contains(error), qPrintable(fetched.result.error));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("secureTarget");
        QTest::addColumn<bool>("ok");
        QTest::newRow("301 to https") << 301 << true << true;
        QTest::newRow("302 to https") << 302 << true << true;
        QTest::newRow("301 to http") << 301 << false << false;
        QTest::newRow("302 to http") << 302 << false << false;
    }
    void redirects()
    {
        QFETCH(int, status);
        QFETCH(bool, secureTarget);
        QFETCH(bool, ok);
        const QByteArray body = image(3000);
        server.setResponse(QStringLiteral("/moved/target.bin"), {200, body});
        HttpsTestServer::Response moved;
        moved.status = status;
        moved.body = "<html>see elsewhere</html>";
        const QString target = secureTarget ? url(QStringLiteral("/moved/target.bin"))
                                            : QStringLiteral("http://127.0.0.1:%1/moved/target.bin").arg(server.port());
        moved.location = target.toLatin1();
        server.setResponse(QStringLiteral("/moved/source.bin"), moved);

        QObject context;
        const Fetched fetched = fetch(url(QStringLiteral("/moved/source.bin")), &context);
        QVERIFY(fetched.finished);
        QCOMPARE(fetched.result.ok, ok);
        QCOMPARE(fetched.result.body, ok ? body : QByteArray());
        if (!ok)
            QVERIFY2(fetched.result.error.contains("not secure"), qPrintable(fetched.result.error));
    }

    void untrustedCertificate()
    {
        untrusted.setResponse(QStringLiteral("/file.bin"), {200, image(100)});
        QObject context;
        const Fetched fetched = fetch(QUrl(untrusted.baseAddress() + QStringLiteral("/file.bin")), &context);
        QVERIFY(fetched.finished);
        QVERIFY(!fetched.result.ok);
        QVERIFY(fetched.result.body.isEmpty());
        QVERIFY2(fetched.result.error.contains("certificate"), qPrintable(fetched.result.error));
        QCOMPARE(untrusted.requestCount(QStringLiteral("/file.bin")), 0); // nothing was asked over it
    }

    void plainHttpAddressIsRefused()
    {
        QObject context;
        const Fetched fetched =
            fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/file.bin").arg(server.port())), &context);
        QVERIFY(fetched.finished);
        QVERIFY(!fetched.result.ok);
        QVERIFY(fetched.result.error.contains("https"));
    }

    void abortEndsAsCancelled()
    {
        HttpsTestServer::Response slow;
        slow.body = image(4000);
        slow.bytesPerChunk = 500;
        slow.msBetweenChunks = 100;
        server.setResponse(QStringLiteral("/slow.bin"), slow);
        QObject context;
        Fetched fetched;
        Download* download = Download::get(QUrl(url(QStringLiteral("/slow.bin"))), &context,
                                           [&fetched](const DownloadResult& result) {
                                               fetched.finished = true;
                                               fetched.result = result;
                                           });
        QSignalSpy progress(download, &Download::progress);
        QVERIFY(progress.wait(5000));
        download->abort();
        QVERIFY(QTest::qWaitFor([&fetched] { return fetched.finished; }, 5000));
        QVERIFY(fetched.result.cancelled);
        QVERIFY(!fetched.result.ok);
        QVERIFY(fetched.result.body.isEmpty());
    }

    void goneContextNeverHearsBack()
    {
        HttpsTestServer::Response slow;
        slow.body = image(2000);
        slow.bytesPerChunk = 500;
        slow.msBetweenChunks = 100;
        server.setResponse(QStringLiteral("/slow.bin"), slow);
        bool called = false;
        {
            QObject context;
            Download::get(QUrl(url(QStringLiteral("/slow.bin"))), &context,
                          [&called](const DownloadResult&) { called = true; });
            QTest::qWait(150);
        }
        QTest::qWait(800);
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
