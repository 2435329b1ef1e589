// quillmar-cli firmware: the upgrade from the command line against the simulated
// controller, which restarts into its bootloader on a new pseudo-terminal as the real
// unit re-enumerates; the local HTTPS server stands in for the download server.
#include "cli/cli.h"
#include "cli_run.h"
#include "engine/backup/snapshot_store.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/download_server.h"
#include "support/fake_device_enumerator.h"
#include "support/https_test_server.h"
#include "support/pedal_simulator.h"
#include "upgrade/upgrade_test_data.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Result = CliResult;

// Builds the listing that the restarted controller shows, with its own vendor and product IDs and
// description, at the given pty path. init adds it when the simulator enters its bootloader.
SerialPortListing bootloaderListing(const QString& location)
{
    SerialPortListing port;
    port.portName = QStringLiteral("ttyACM7");
    port.vendorId = 0x1209;
    port.productId = 0x7002;
    port.description = QStringLiteral("ZRT-10 BootLoader");
    port.systemLocation = location;
    return port;
}

} // namespace

// The server, the download address and the upgrade timings are set once for the run. Each test
// gets a new two-jack simulator and an empty fake port list.
class TestCliFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void upgradesThroughReenumeration_data();
    void upgradesThroughReenumeration();
    void refusedBeforeAnythingChanges_data();
    void refusedBeforeAnythingChanges();
    void failureIsNeverSuccess();
    void bootloaderThatNeverAppears();

private:
    QString imageFile(const QString& name, const QByteArray& bytes);
    int enterRequests() const;

    // Created with the test object as parent, so it lives for the whole run.
    HttpsTestServer* server = nullptr;
    std::unique_ptr<PedalSimulator> device;
    std::unique_ptr<FakeDeviceEnumerator> bus;
    QTemporaryDir dir;
    // One image is served online, written to files and compared with what the simulator receives.
    QByteArray image = UpgradeTestData::testImage(700, 3);
};

void TestCliFirmware::initTestCase()
{
    server = new HttpsTestServer(this);
    QVERIFY(server->start());
    server->trustInThisProcess();
    DownloadServer::setBaseAddressForTesting(server->baseAddress());
    AutoUpgrade::Timing timing;
    // Shortened upgrade timings keep the waits in these tests brief.
    timing.preparingMs = 200;
    timing.scanTimeoutMs = 1500;
    AutoUpgrade::setTimingForTesting(timing);
}

void TestCliFirmware::cleanupTestCase()
{
    // Puts back the default address and timings set in initTestCase.
    DownloadServer::setBaseAddressForTesting(QString());
    AutoUpgrade::setTimingForTesting(AutoUpgrade::Timing());
}

void TestCliFirmware::init()
{
    // Snapshots left over from an earlier test would break the snapshot count checked in
    // upgradesThroughReenumeration.
    QDir(SnapshotStore::folder()).removeRecursively();
    device = std::make_unique<PedalSimulator>();
    QVERIFY(device->start());
    device->setJackCount(2);
    // With re-enumeration on, the CLI has to find the controller again after it restarts. The
    // connection below supplies the listing it will find.
    device->setReenumerateOnBootloader(true);
    device->setEraseDelay(50);
    device->setExpectedImageSize(image.size());
    bus = std::make_unique<FakeDeviceEnumerator>();
    // The restarted controller lists as its bootloader.
    connect(device.get(), &PedalSimulator::enteredBootloader, this, [this] {
        // slavePath() is read when the signal fires, so the listing carries the pty the simulator
        // uses after the restart.
        device->setModelText("ZRT-10 BL V1.0");
        bus->ports << bootloaderListing(device->slavePath());
    });
}

void TestCliFirmware::cleanup()
{
    bus.reset();
    device.reset();
}

// Returns an empty path when the file cannot be created. The QFile closes, and so flushes, when it
// goes out of scope, before the CLI reads the file.
QString TestCliFirmware::imageFile(const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return file.fileName();
}

// Counts how often the simulator received this exact command frame. It is 1 after an upgrade from
// application mode, and 0 when the controller is already in its bootloader or the input is
// refused.
int TestCliFirmware::enterRequests() const
{
    return device->received().count(QByteArray::fromHex("AACC0200090D0A"));
}

void TestCliFirmware::upgradesThroughReenumeration_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("startInBootloader");
    QTest::newRow("image file, application mode") << false << false;
    QTest::newRow("online, application mode") << true << false;
    QTest::newRow("image file, already in upgrade mode") << false << true;
}

void TestCliFirmware::upgradesThroughReenumeration()
{
    QFETCH(bool, online);
    QFETCH(bool, startInBootloader);
    // Both files are served for the online row; the image-file rows do not use them.
    server->setText("/download/Product/ZRT-10/Update/ZRT-10_Update.txt", "ZRT-10_V1.1.0\nUpdate content: x\n");
    server->setText("/download/Product/ZRT-10/Update/ZRT-10_V1.1.0.bin", image);
    // Starting in the bootloader skips the restart, so neither a snapshot nor an enter request is
    // expected.
    if (startInBootloader) {
        device->setModelText("ZRT-10 BL V1.0");
        device->setMode(PedalSimulator::Mode::Bootloader);
    }
    QStringList args{"firmware"};
    // Either --online, or the path of a local image file named after the model and version.
    args << (online ? QStringLiteral("--online") : imageFile("ZRT-10_V1.1.0.bin", image));
    const Result result = runCli(args << "--port" << device->slavePath());
    QVERIFY2(result.code == Cli::Ok, qPrintable(result.err));
    QCOMPARE(device->receivedImage(), image);
    QVERIFY2(result.err.contains("The firmware was written"), qPrintable(result.err));
    // From application mode the settings were kept in a snapshot first.
    QCOMPARE(SnapshotStore::list().size(), startInBootloader ? 0 : 1);
    QCOMPARE(enterRequests(), startInBootloader ? 0 : 1);
}

void TestCliFirmware::refusedBeforeAnythingChanges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // A valid image under another model's file name is refused because of that name, and the
    // message names KX-3.
    QTest::newRow("another model's file") << "KX-3_V2.0.0.bin" << image << int(Cli::InputRefused) << "KX-3";
    QTest::newRow("a web page saved as image")
        << "ZRT-10_V1.1.0.bin" << QByteArray("<!DOCTYPE html><html><body>Not found</body></html>\n")
        << int(Cli::InputRefused) << "refused";
    QTest::newRow("empty file") << "ZRT-10_V1.1.0.bin" << QByteArray() << int(Cli::InputRefused) << "refused";
    // An empty name writes no file, so the CLI gets the path of a file that does not exist.
    QTest::newRow("missing file") << "" << QByteArray() << int(Cli::InputRefused) << "refused";
}

void TestCliFirmware::refusedBeforeAnythingChanges()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QFETCH(QString, said);
    const QString path = name.isEmpty() ? dir.filePath("none.bin") : imageFile(name, bytes);
    const Result result = runCli({"firmware", path, "--port", device->slavePath()});
    QCOMPARE(result.code, code);
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    // With no enter request and no image data received, the refusal came before the controller was
    // touched.
    QCOMPARE(enterRequests(), 0);
    QVERIFY(device->receivedImage().isEmpty());
}

void TestCliFirmware::failureIsNeverSuccess()
{
    device->setModelText("ZRT-10 BL V1.0");
    device->setMode(PedalSimulator::Mode::Bootloader);
    // The simulator disappears after its second block, so the write starts but cannot finish.
    device->vanishAfterBlock(2);
    const Result result = runCli({"firmware", imageFile("ZRT-10_V1.1.0.bin", image), "--port", device->slavePath()});
    QCOMPARE(result.code, int(Cli::NoAnswer));
    QVERIFY2(result.err.contains("The upgrade failed"), qPrintable(result.err));
    // A failed write must not also print the success line.
    QVERIFY(!result.err.contains("The firmware was written"));
}

void TestCliFirmware::bootloaderThatNeverAppears()
{
    // Without the listing, the restarted controller is never found and the wait for it runs out.
    disconnect(device.get(), &PedalSimulator::enteredBootloader, this, nullptr); // never listed
    const Result result = runCli({"firmware", imageFile("ZRT-10_V1.1.0.bin", image), "--port", device->slavePath()});
    QCOMPARE(result.code, int(Cli::NoAnswer));
    QVERIFY2(result.err.contains("did not come back"), qPrintable(result.err));
    // The message names the snapshot folder, so the user can find the settings saved before the
    // restart.
    QVERIFY(result.err.contains(SnapshotStore::folder()));
}

QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_cli_firmware.moc"
