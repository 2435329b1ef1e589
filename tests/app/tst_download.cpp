// The one download path of the program against the local HTTPS server: only a complete
// 200 answer within its size cap is a file; safe redirects are followed, everything
// else is an error.
#include "engine/net/download.h"
#include "support/https_test_server.h"
#include "engine/upgrade/download_server.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The finished flag tells "no callback yet" apart from a result that only holds default values.
struct Fetched {
    bool finished = false;
    DownloadResult result;
};

// Room for every body of the tests that are not about the cap.
constexpr qint64 kRoomy = 1024 * 1024;

// Starts one download and spins the event loop until its callback runs or 15 s pass. If it times
// out, it returns with finished false, and each caller's QVERIFY on finished fails.
Fetched fetch(const QUrl& url, QObject* context, qint64 maxBytes = kRoomy)
{
    // Shared with the callback: an answer after the wait must not write into a gone frame.
    const auto fetched = std::make_shared<Fetched>();
    // The lambda holds its own copy of the shared pointer, so a callback that arrives after a
    // timed-out wait still writes into live heap memory.
    Download::get(
        url, context,
        [fetched](const DownloadResult& result) {
            fetched->finished = true;
            fetched->result = result;
        },
        maxBytes);
    if (!QTest::qWaitFor([fetched] { return fetched->finished; }, 15000))
        qWarning("no answer from %s within 15 s", qPrintable(url.toString()));
    // Returns a copy, so later writes from a late callback cannot change what the test checks.
    return *fetched;
}

// Bytes that do not compress: gzip makes them larger, not smaller.
QByteArray noise(int size)
{
    // Seeded with the size, so the same size always gives the same bytes and every run is
    // reproducible.
    QRandomGenerator random(size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QByteArray image(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A deterministic pattern that differs byte to byte, so a body cut or shifted anywhere fails
    // the byte comparison. For example, index 0 gives 7, index 1 gives 38 and index 9 gives 286 &
    // 255 = 30.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry a Response through the data table.
Q_DECLARE_METATYPE(HttpsTestServer::Response)

class TestDownload : public QObject
{
    Q_OBJECT

    HttpsTestServer server;
    HttpsTestServer untrusted; // its certificate is never trusted

    // Joins a path to the trusted server's base address. The untrusted server builds its address
    // by hand.
    QString url(const QString& path) const { return server.baseAddress() + path; }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Only this server is trusted, which is what lets the untrusted certificate test fail its
        // handshake.
        server.trustInThisProcess();
        QVERIFY(untrusted.start());
        // A 1000 ms stall limit lets the "stall" row, with 4000 ms between chunks, fail quickly.
        // The "slow but moving" row, at 200 ms between chunks, never goes quiet that long.
        Download::setStallTimeoutForTesting(1000);
    }
    void cleanupTestCase() { Download::setStallTimeoutForTesting(0); }

    // What one request ends in, by what the server does.
    void outcomes_data()
    {
        QTest::addColumn<HttpsTestServer::Response>("response");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error"); // part of the error text
        const QByteArray body = image(5000);

        HttpsTestServer::Response plain;
        plain.body = body;
        QTest::newRow("200") << plain << true << QString();

        // A default Response counts as a 200 answer: the row expects success, and outcomes checks
        // status 200.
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

        // A redirect status with no Location is not followed; the error names the status instead.
        HttpsTestServer::Response movedNowhere;
        movedNowhere.status = 301;
        movedNowhere.body = "<html>moved</html>";
        QTest::newRow("301 without a target") << movedNowhere << false << "status 301";

        // The server stops after 1200 of 5000 announced bytes; the short body must be reported as
        // ended early, not handed over.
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

        // The empty error text matches any message, so this row only checks that some error is
        // given.
        HttpsTestServer::Response reset;
        reset.resetConnection = true;
        QTest::newRow("connection reset") << reset << false << QString();

        // Every download has a cap fitting what it fetches (here that of an update file,
        // 64 KiB): a larger body is stopped as it arrives, with or without a length.
        const int cap = 64 * 1024;
        HttpsTestServer::Response r;
        r.body = image(12 * 1024 * 1024);
        QTest::newRow("12 MiB with a length") << r << false << "larger than 64 KiB";
        // Each row here inherits the fields set for the row before it, so the order of these lines
        // matters.
        r.omitContentLength = true;
        QTest::newRow("12 MiB without a length") << r << false << "larger than 64 KiB";
        // Sent in pieces of 16 KiB, four pieces make exactly 65536 bytes, and the fifth crosses
        // the cap.
        r.bytesPerChunk = 16 * 1024;
        QTest::newRow("12 MiB without a length, in pieces") << r << false << "larger than 64 KiB";
        // Resets every field so that the 12 MiB rows' missing length and chunking do not leak into
        // the boundary rows.
        r = HttpsTestServer::Response();
        r.body = image(cap + 1);
        QTest::newRow("one byte over, with a length") << r << false << "larger than 64 KiB";
        r.omitContentLength = true;
        QTest::newRow("one byte over, without a length") << r << false << "larger than 64 KiB";
        // omitContentLength is still set here, and is cleared only for the next row. The cap is
        // inclusive: 65536 bytes pass, 65537 do not.
        r.body = image(cap);
        QTest::newRow("at the cap, without a length") << r << true << QString();
        r.omitContentLength = false;
        QTest::newRow("at the cap, with a length") << r << true << QString();

        // Compressed answers. Left to itself Qt asks for gzip, inflates the answer and
        // drops its length, so a compressed file cut short would pass whole. Files are
        // asked for as they are; a server that compresses all the same is not taken at
        // its word, nor is its answer inflated (no small body can swell past the cap).
        using Gzip = HttpsTestServer::Response::Gzip;
        r = HttpsTestServer::Response();
        r.gzip = Gzip::WhenAccepted;
        r.body = noise(20000); // gzip makes it larger
        QTest::newRow("compressed when asked: incompressible file") << r << true << QString();
        // Text that compresses well must still come back byte for byte as it was sent.
        r.body = QByteArray("ZRT-10_V1.0.5\r\nUpdate content:\r\n") + QByteArray(20000, '.');
        QTest::newRow("compressed when asked: text") << r << true << QString();
        r.body = noise(20000);
        r.truncateAfter = 10000;
        // The answer is not compressed, so the cut shows up as a body shorter than its length.
        QTest::newRow("compressed when asked: cut short") << r << false << "ended early";
        r = HttpsTestServer::Response();
        r.gzip = Gzip::Always;
        r.body = noise(20000);
        // A gzip answer the client never asked for is refused whole, whatever its size or length
        // header; these errors never count as too large.
        QTest::newRow("compressed regardless: whole") << r << false << "compressed (gzip)";
        r.truncateAfter = 10000;
        QTest::newRow("compressed regardless: cut short") << r << false << "compressed (gzip)";
        r.omitContentLength = true;
        QTest::newRow("compressed regardless: cut short, without a length") << r << false << "compressed (gzip)";
        r = HttpsTestServer::Response();
        r.gzip = Gzip::Always;
        // Twelve MiB of one repeated byte squeezes into a few KiB; refusing it without inflating
        // keeps it from ever growing in memory.
        r.body = QByteArray(12 * 1024 * 1024, 'x');
        QTest::newRow("compressed regardless: 12 MiB in a few KiB") << r << false << "compressed (gzip)";
    }
    void outcomes()
    {
        QFETCH(HttpsTestServer::Response, response);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        server.setResponse(QStringLiteral("/file.bin"), response);
        QObject context;
        // Every row runs against the 64 KiB cap that the cap rows assume.
        const Fetched fetched = fetch(url(QStringLiteral("/file.bin")), &context, 64 * 1024);
        QVERIFY(fetched.finished);
        QVERIFY2(fetched.result.ok == ok, qPrintable(fetched.result.error));
        // tooLarge must be set exactly for the rows whose expected error starts with "larger
        // than", and for no others.
        QCOMPARE(fetched.result.tooLarge, error.startsWith("larger than"));
        if (ok) {
            QCOMPARE(fetched.result.body, response.body);
            QVERIFY(fetched.result.error.isEmpty());
            QCOMPARE(fetched.result.status, 200);
            return;
        }
        // A failed download hands back no bytes, even when part of the body had arrived.
        QVERIFY(fetched.result.body.isEmpty());
        QVERIFY(!fetched.result.error.isEmpty());
        QVERIFY2(fetched.result.error.contains(error), qPrintable(fetched.result.error));
    }

    // Each kind of file on the download server has its own cap, by the address.
    void capsOfTheDownloadServer_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<int>("fits");
        QTest::addColumn<int>("tooLarge");
        // Only the path of the built address is used; it is served by the local server, so the cap
        // is looked up by path.
        QTest::newRow("firmware update file")
            << DownloadServer::firmwareUpdateFile("ZRT-10", "ZRT-10_Update.txt") << 60 * 1024 << 65 * 1024;
        QTest::newRow("application update file") << DownloadServer::applicationUpdateFile() << 60 * 1024
                                                 << 65 * 1024;
        // The second size is one byte over 4 MiB; 1 MiB must still fit.
        QTest::newRow("firmware image") << DownloadServer::firmwareImage("ZRT-10", "ZRT-10_V1.0.5") << 1024 * 1024
                                        << 4 * 1024 * 1024 + 1;
    }
    void capsOfTheDownloadServer()
    {
        QFETCH(QUrl, address);
        QFETCH(int, fits);
        QFETCH(int, tooLarge);
        // Each address is fetched twice, once with the fitting size and once with the oversized
        // one.
        for (const int size : {fits, tooLarge}) {
            HttpsTestServer::Response r;
            r.body = image(size);
            // Without a length header the cap can only be enforced as the bytes arrive.
            r.omitContentLength = true;
            server.setResponse(address.path(), r);
            const QUrl local(url(address.path()));
            QObject context;
            // The cap comes from DownloadServer::maxBytesFor on the local address, not from a
            // number written in the test.
            const Fetched fetched = fetch(local, &context, DownloadServer::maxBytesFor(local));
            QVERIFY(fetched.finished);
            QCOMPARE(fetched.result.ok, size == fits);
            QCOMPARE(fetched.result.tooLarge, size == tooLarge);
        }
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
        // Aggregate initialisation sets status 200 and the body, leaving the other fields at their
        // defaults.
        server.setResponse(QStringLiteral("/moved/target.bin"), {200, body});
        HttpsTestServer::Response moved;
        moved.status = status;
        moved.body = "<html>see elsewhere</html>";
        // The insecure target differs only in its scheme; a redirect to it must fail with "not
        // secure" and deliver no body.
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
        // The handshake fails before any request line is sent, so the server never counts a
        // request for this path.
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

    // The body arrives as 8 pieces of 500 bytes, 100 ms apart, which leaves time to abort in the
    // middle.
    void abortEndsAsCancelled()
    {
        HttpsTestServer::Response slow;
        slow.body = image(4000);
        slow.bytesPerChunk = 500;
        slow.msBetweenChunks = 100;
        server.setResponse(QStringLiteral("/slow.bin"), slow);
        QObject context;
        Fetched fetched;
        Download* download = Download::get(
            QUrl(url(QStringLiteral("/slow.bin"))), &context,
            [&fetched](const DownloadResult& result) {
                fetched.finished = true;
                fetched.result = result;
            },
            kRoomy);
        QSignalSpy progress(download, &Download::progress);
        // Waiting for the first progress signal makes sure the abort lands during the transfer,
        // not before it starts.
        QVERIFY(progress.wait(5000));
        download->abort();
        QVERIFY(QTest::qWaitFor([&fetched] { return fetched.finished; }, 5000));
        // An abort still calls the callback once, marked cancelled, with no body.
        QVERIFY(fetched.result.cancelled);
        QVERIFY(!fetched.result.ok);
        QVERIFY(fetched.result.body.isEmpty());
    }

    // The context is destroyed after 150 ms, while the 2000-byte body still needs several 100 ms
    // gaps to arrive.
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
            Download::get(
                QUrl(url(QStringLiteral("/slow.bin"))), &context, [&called](const DownloadResult&) { called = true; },
                kRoomy);
            QTest::qWait(150);
        }
        // The 800 ms wait outlasts the rest of the transfer, so any late callback to a destroyed
        // context would have set called.
        QTest::qWait(800);
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
