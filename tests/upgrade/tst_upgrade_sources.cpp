// Firmware from the download server: the online check and its version rules, the
// offer, the image download with its retries, and what a failed or refused
// download leaves behind. The server is a local HTTPS server.
#include "upgrade_fixture.h"

using namespace UpgradeFixture;

namespace {

// Update file as the server serves it: a first line of model and version, an "Update content:"
// header, then description lines, with CRLF line ends and an indent. The offer box checked at 296
// shows the description as "Faster pedals.", without the indent or the CR.
const QString kOffer = QStringLiteral("ZRT-10_V1.1.0\r\nUpdate content:\r\n  Faster pedals.\r\n");

} // namespace

// Registering the type as a metatype lets Response be the type of a QTest data column in
// imageDownloadFails_data.
Q_DECLARE_METATYPE(HttpsTestServer::Response)

class TestUpgradeSources : public QObject
{
    Q_OBJECT

private:
    // init sets the bench up and cleanup tears it down around every test function, so each test
    // starts with a fresh server, window, dialog and simulated device.
    Bench bench;
    upgrade_dialog* dialog() { return bench.dialog(); }

    // The server offers V1.1.0 with the given image.
    void offer(const QByteArray& image)
    {
        // The version in kOffer's first line must match the image name at 277, because the offer
        // for ZRT-10_V1.1.0 downloads from that path.
        bench.server->setText(updateFilePath(), kOffer.toUtf8());
        bench.server->setText(imagePath("ZRT-10_V1.1.0"), image);
    }

    // Whole log lines, so tests can count lines with filter and find the exact position of a line
    // with indexOf.
    QStringList logLines() { return bench.logText().split('\n'); }

private slots:
    void initTestCase() { applyApplicationLook(); }
    // If setup fails, QtTest skips the test function that follows.
    void init() { QVERIFY(bench.setUp()); }
    void cleanup() { bench.tearDown(); }

    void offerAcceptedUpgradesWithTheServedImage()
    {
        const QByteArray image = testImage(5000, 7);
        offer(image);
        // One watcher answers every box with OK: the offer and then the "Start Upgrade" box, as
        // the two titles at 301 show.
        ModalWatcher answer("OK");
        answer.answerAll();
        QVERIFY(bench.connectDialog(false));
        QVERIFY(answer.waitHandled());
        QCOMPARE(answer.history().first().title, QString("Update Available"));
        // The offer joins the current version, the new version and the description, which is taken
        // from the lines after the "Update content:" header.
        QCOMPARE(answer.history().first().text, QString("Current: ZRT-10_V1.0.3\nNew version available: ZRT-10_V1.1.0\n\n"
                                                        "Update Content:\nFaster pedals."));
        // The offer has two buttons; offerCancelled answers it with Cancel.
        QCOMPARE(answer.buttonTexts().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 8000);
        // Size and digest of the downloaded image were shown before the erase.
        QCOMPARE(answer.titles(), (QStringList{"Update Available", "Start Upgrade"}));
        QVERIFY(answer.history().at(1).text.contains("Size: 5000 bytes"));
        QVERIFY(answer.history().at(1).text.contains(
            "MD5: " + QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex()));
        // The image arrives whole on the device and whole after the erase, so the transfer sent
        // the downloaded bytes unchanged.
        QCOMPARE(bench.device->receivedImage(), image);
        QCOMPARE(bench.bytesAfterErase(), image);
        QVERIFY(bench.logText().contains("Downloaded new firmware: ZRT-10_V1.1.0 (5000 bytes)"));
        QVERIFY(bench.logText().contains("Download progress: 100%"));
        // One request for the image: a download that works is not retried.
        QCOMPARE(bench.requestCount(imagePath("ZRT-10_V1.1.0")), 1);
        // The online path does not log the manual upgrade's start line.
        QVERIFY(!bench.logText().contains("Starting manual upgrade..."));
    }

    void offerCancelled()
    {
        offer(testImage(100));
        ModalWatcher answer("Cancel");
        QVERIFY(bench.connectDialog(false));
        QVERIFY(answer.waitHandled());
        // The pause gives a late image request time to reach the server before it is counted at
        // 320.
        QTest::qWait(300);
        QCOMPARE(bench.requestCount(imagePath("ZRT-10_V1.1.0")), 0);
        // A cancelled offer leaves the dialog connected, with no firmware loaded and no erase
        // command sent.
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QVERIFY(dialog()->firmware.isEmpty());
        QVERIFY(!bench.device->received().contains(upgrade_dialog::kEraseCmd));
    }

    // The dialog's own comparison: every part of the version counts, as a number.
    void onlineCheck_data()
    {
        QTest::addColumn<QString>("productModel");
        QTest::addColumn<QString>("currentFirmware");
        // The path is compared at 378 with the paths the dialog requested, so a row also checks
        // which update file a model maps to.
        QTest::addColumn<QString>("path");       // update file served; empty: none requested
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("offerText");  // empty: no offer
        QTest::addColumn<QString>("logLine");
        // Parts that are left out count as zero, so V1.2 equals 1.2.0 and nothing is offered.
        QTest::newRow("V1.2 vs 1.2.0: the same") << "ZRT-10" << "V1.2" << updateFilePath()
                                                 << QByteArray("ZRT-10_V1.2.0\nUpdate content: x") << ""
                                                 << "Already the latest version.";
        // Each part is compared as a number, 9 < 10; compared as text, "1.9" would rank above
        // "1.10".
        QTest::newRow("V1.9 vs 1.10: newer")
            << "ZRT-10" << "V1.9" << updateFilePath() << QByteArray("ZRT-10_V1.10\nUpdate content: x")
            << "Current: ZRT-10_V1.9\nNew version available: ZRT-10_V1.10\n\nUpdate Content:\nx" << "";
        // A bootloader model text, "ZRT-10 BL", still reads the ZRT-10 update file. A body with no
        // "Update content:" header gives the description "No description".
        QTest::newRow("third part counts") << "ZRT-10 BL" << "V1.0.3" << updateFilePath()
                                           << QByteArray("ZRT-10_V1.0.5")
                                           << "Current: ZRT-10_V1.0.3\nNew version available: ZRT-10_V1.0.5\n\n"
                                              "Update Content:\nNo description"
                                           << "";
        // A blank first line means there is no release, even though a newer version follows on the
        // next line.
        QTest::newRow("blank first line: no release") << "ZRT-10" << "V1.0" << updateFilePath()
                                                      << QByteArray("\nZRT-10_V9.0\nUpdate content: x") << ""
                                                      << "Already the latest version.";
        // The model text names both products; the request for the ZRT-20 file shows that ZRT-20 is
        // matched first.
        QTest::newRow("ZRT-20 row before NPQ-8") << "NPQ-8 ZRT-20" << "V1.0" << updateFilePath("ZRT-20")
                                                 << QByteArray("ZRT-20_V1.0") << "" << "Already the latest version.";
        // The KX-1 file name differs from its model name; its V0.9 is older than V1.0, so nothing
        // is offered.
        QTest::newRow("KX-1 file name") << "KX-1" << "V1.0" << "/download/Product/KX-1/Update/KX-ONE_Update.txt"
                                        << QByteArray("KX-1_V0.9") << "" << "Already the latest version.";
        // No path: the dialog asks the server nothing for this model.
        QTest::newRow("ZRT-30: no online update") << "ZRT-30" << "V1.0" << "" << QByteArray() << ""
                                                  << "Online update not supported for this device.";
    }
    void onlineCheck()
    {
        QFETCH(QString, productModel);
        QFETCH(QString, currentFirmware);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, offerText);
        QFETCH(QString, logLine);
        // Only rows with a path serve a file; the ZRT-30 row serves none.
        if (!path.isEmpty())
            bench.server->setText(path, body);
        bench.window->show_ug_dlg_Dialog();
        // These fields are set directly, so the check runs on these values without any exchange
        // with the device.
        dialog()->productModel = productModel;
        dialog()->currentFirmware = currentFirmware;
        ModalWatcher answer("Cancel");
        dialog()->checkForOnlineUpdate();
        // An offer row checks the box text. Every other row waits for its log line and checks that
        // no box opened.
        if (!offerText.isEmpty()) {
            QVERIFY(answer.waitHandled());
            QCOMPARE(answer.text(), offerText);
        } else {
            QTRY_VERIFY(bench.logText().contains(logLine));
            QVERIFY(!answer.seen());
        }
        if (path.isEmpty())
            QCOMPARE(bench.firmwareRequests(), QStringList());
        else
            QCOMPARE(bench.firmwareRequests(), QStringList{path});
    }

    // An image that cannot be fetched: three immediate retries, then the failure box;
    // nothing reaches the device.
    void imageDownloadFails_data()
    {
        QTest::addColumn<HttpsTestServer::Response>("response");
        // Every response below ends with no usable image, and each case must end the same way,
        // shown at 421 to 436.
        HttpsTestServer::Response notFound;
        notFound.status = 404;
        HttpsTestServer::Response serverError;
        serverError.status = 500;
        serverError.body = "broken";
        HttpsTestServer::Response reset;
        reset.resetConnection = true;
        HttpsTestServer::Response truncated;
        truncated.body = testImage(4000);
        truncated.truncateAfter = 1000;
        QTest::newRow("404") << notFound;
        QTest::newRow("500") << serverError;
        QTest::newRow("connection reset") << reset;
        QTest::newRow("body cut short") << truncated;
        HttpsTestServer::Response moved;
        moved.status = 302;
        moved.body = "<html>moved</html>";
        // A redirect with no target leaves its HTML page as the body, which is not accepted as an
        // image.
        QTest::newRow("302 without a target: its page is no image") << moved;
        HttpsTestServer::Response toPlainHttp;
        toPlainHttp.status = 301;
        toPlainHttp.body = "<html>moved</html>";
        // A redirect from HTTPS to plain HTTP is expected to fail like any other network error.
        toPlainHttp.location = "http://127.0.0.1:9/ZRT-10_V1.1.0.bin";
        QTest::newRow("301 to plain http") << toPlainHttp;
    }
    void imageDownloadFails()
    {
        QFETCH(HttpsTestServer::Response, response);
        // An empty offer image; setResponse at 417 then replaces the image path's response with
        // the failing one.
        offer(QByteArray());
        bench.server->setResponse(imagePath("ZRT-10_V1.1.0"), response);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QVERIFY(bench.connectDialog(false));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Update Available", "Upgrade Failed"}), 10000);
        QCOMPARE(boxes.history().at(1).text, QString("Upgrade failed. Please check connection and try again."));

        const QStringList lines = logLines();
        // Four network errors are the first attempt and three retries. The retry lines count down
        // 2, 1, 0 in that order, as 427 to 430 check.
        QCOMPARE(lines.filter("Network error: ").size(), 4);
        QCOMPARE(lines.filter("Retrying...").size(), 3);
        const int two = lines.indexOf("Retrying... (2 attempts left)");
        const int one = lines.indexOf("Retrying... (1 attempts left)");
        const int zero = lines.indexOf("Retrying... (0 attempts left)");
        QVERIFY(two >= 0 && two < one && one < zero);
        // At least the four attempts reached the server.
        QVERIFY(bench.requestCount(imagePath("ZRT-10_V1.1.0")) >= 4);
        // After this failure the dialog is Idle; compare FinishedFailed at 526, when a failure
        // comes before the next start.
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(dialog()->firmware.isEmpty());
        QVERIFY(!bench.logText().contains("Downloaded new firmware"));
        // The pause lets a late erase command arrive before the check.
        QTest::qWait(100);
        QVERIFY(!bench.device->received().contains(upgrade_dialog::kEraseCmd));
    }

    void untrustedCertificateRefused()
    {
        QVERIFY(bench.connectDialog());
        // A second server whose certificate the dialog is not set to accept, so each attempt fails
        // in the TLS handshake.
        HttpsTestServer stranger;
        QVERIFY(stranger.start());
        stranger.setText(imagePath("ZRT-10_V1.1.0"), testImage(1000));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        // Calling downloadFirmware directly skips the offer, so "Upgrade Failed" is the only box.
        dialog()->downloadFirmware(stranger.baseAddress() + imagePath("ZRT-10_V1.1.0"), "ZRT-10_V1.1.0");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Upgrade Failed"}, 10000);
        QCOMPARE(bench.logText().count("Network error: "), 4);
        // Four network errors were logged, yet the server saw no request, so every attempt failed
        // before any HTTP was sent.
        QCOMPARE(stranger.requestedPaths(), QStringList()); // no request got past the handshake
        QVERIFY(dialog()->firmware.isEmpty());
        QVERIFY(!bench.device->received().contains(upgrade_dialog::kEraseCmd));
    }

    // A failing update-file check asked nothing of the device: no failure box, and a
    // manual upgrade from a file stays possible.
    void failedCheckLeavesTheManualUpgrade()
    {
        HttpsTestServer::Response serverError;
        serverError.status = 500;
        bench.server->setResponse(updateFilePath(), serverError);
        {
            ModalWatcher boxes("OK");
            boxes.answerAll();
            QVERIFY(bench.connectDialog());
            QTRY_VERIFY(bench.logText().contains("Online update check failed."));
            // The failing update-file check is retried three times, like an image download.
            QCOMPARE(bench.logText().count("Retrying..."), 3);
            QCOMPARE(dialog()->state, upgrade_dialog::Connected);
            // The check failed without any box, and the dialog stays Connected for a manual
            // upgrade.
            QVERIFY(boxes.history().isEmpty());
        }

        const QByteArray image = testImage(150);
        // On failure the log is printed with the message.
        QVERIFY2(bench.chooseFile(image), qPrintable(bench.logText()));
        ModalWatcher go("OK");
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 3000);
        QCOMPARE(bench.device->receivedImage(), image);
    }

    // After a lost device, the online path starts a fresh attempt: the stale flags
    // of the failure must not fail its first block.
    void onlinePathClearsStaleFailureFlags()
    {
        // The device is set to drop out after block 0. The failure sets deviceRemoved and
        // failureReported and closes the port, as 491 to 493 check.
        bench.device->vanishAfterBlock(0);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(300)));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Start Upgrade", "Upgrade Failed"}), 5000);
        QVERIFY(dialog()->deviceRemoved);
        QVERIFY(dialog()->failureReported);
        QVERIFY(!bench.port()->isOpen());

        // The device comes back; this time the server offers a newer release.
        bench.device->vanishAfterBlock(-1);
        QVERIFY(bench.device->start());
        bench.device->setMode(PedalSimulator::Mode::Bootloader);
        bench.listBootloader();
        const QByteArray image = testImage(1000, 3);
        offer(image);
        dialog()->refreshDeviceList();
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        // Connecting takes effect at once; the online check and the offer follow asynchronously.
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        // The new attempt only succeeds if the flags left by the earlier failure were cleared at
        // its start; 508 checks deviceRemoved.
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 8000);
        // Four boxes: the failed manual attempt, then the offer and the confirmation of the online
        // one.
        QCOMPARE(boxes.titles(), (QStringList{"Start Upgrade", "Upgrade Failed", "Update Available", "Start Upgrade"}));
        QCOMPARE(bench.device->receivedImage(), image);
        QVERIFY(!dialog()->deviceRemoved);
    }

    // Before the next start, a failed download after a failure stays silent and
    // leaves the state at FinishedFailed.
    void secondFailureBeforeTheNextStartIsSilent()
    {
        bench.device->vanishAfterBlock(0);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(300)));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Start Upgrade", "Upgrade Failed"}), 5000);
        // The first failure ends Idle, as at 432.
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);

        // A path the server does not serve, so this download fails after its retries.
        dialog()->downloadFirmware(bench.server->baseAddress() + "/nothing.bin", "ZRT-10_V9");
        QTRY_COMPARE_WITH_TIMEOUT(bench.logText().count("Network error: "), 4, 5000);
        QTRY_COMPARE(dialog()->state, upgrade_dialog::FinishedFailed);
        // The pause gives a late failure box time to appear; the titles must still be the first
        // two only.
        QTest::qWait(200);
        QCOMPARE(boxes.titles(), (QStringList{"Start Upgrade", "Upgrade Failed"}));
    }

    // An image that is plainly none is refused before anything is erased; the device
    // stays connected in its bootloader with its firmware.
    void unusableImageRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("web page served with 200")
            << QByteArray("<!doctype html>\n<html><body>Download temporarily unavailable</body></html>\n");
    }
    void unusableImageRefused()
    {
        QFETCH(QByteArray, body);
        // The unusable body is served as the offered image.
        offer(body);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QVERIFY(bench.connectDialog(false));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Update Available", "Not a Firmware Image"}), 5000);
        // The download itself completes and is logged with its size (0 for the empty row), so the
        // refusal comes after the download and before any erase.
        QVERIFY(bench.logText().contains(QString("Downloaded new firmware: ZRT-10_V1.1.0 (%1 bytes)").arg(body.size())));
        QTest::qWait(100);
        QVERIFY(!bench.device->received().contains(upgrade_dialog::kEraseCmd));
        // The refused image leaves the dialog Connected and loads no firmware.
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QVERIFY(dialog()->firmware.isEmpty());
    }

    // A download that arrives while a transfer from a local file runs must not
    // change the image under it.
    void imageArrivingDuringATransferIsIgnored()
    {
        HttpsTestServer::Response slow;
        slow.body = testImage(1000, 5);
        // Ten chunks of 100 bytes, 100 ms apart, so the download takes about a second and ends
        // while the local transfer is still running.
        slow.bytesPerChunk = 100;
        slow.msBetweenChunks = 100;
        bench.server->setText(updateFilePath(), kOffer.toUtf8());
        bench.server->setResponse(imagePath("ZRT-10_V1.1.0"), slow);
        ModalWatcher answer("OK");
        QVERIFY(bench.connectDialog(false));
        QVERIFY(answer.waitHandled());

        // 64 * 100 bytes, so the local transfer lasts long enough for the download to end during
        // it.
        const QByteArray local = testImage(64 * 100, 6);
        QVERIFY(bench.chooseFile(local));
        ModalWatcher go("OK");
        go.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bench.logText().contains("Downloaded firmware ignored"), 5000);
        // The download is ignored while the state is Sending; the transfer goes on and sends the
        // local image, as 577 and 578 check.
        QCOMPARE(dialog()->state, upgrade_dialog::Sending);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 8000);
        QCOMPARE(bench.device->receivedImage(), local);
        QCOMPARE(bench.bytesAfterErase(), local);
    }

    void md5Shown()
    {
        bench.window->show_ug_dlg_Dialog();
        // An empty expected digest passes and logs the MD5 of "abc".
        QVERIFY(dialog()->validateFirmware("abc", QString()));
        QVERIFY(bench.logText().contains("Firmware MD5: 900150983cd24fb0d6963f7d28e17f72"));
        QVERIFY(dialog()->validateFirmware("abc", "900150983cd24fb0d6963f7d28e17f72"));
        // The digest is compared case-sensitively, so the uppercase form is a mismatch, and the
        // log names the expected value.
        QVERIFY(!dialog()->validateFirmware("abc", "900150983CD24FB0D6963F7D28E17F72"));
        QVERIFY(bench.logText().contains("MD5 mismatch! Expected: 900150983CD24FB0D6963F7D28E17F72"));
    }
};

// A test object defined in this .cpp file with Q_OBJECT needs the moc include that follows, so
// that its private slots run as test functions.
QTEST_MAIN(TestUpgradeSources)
#include "tst_upgrade_sources.moc"
