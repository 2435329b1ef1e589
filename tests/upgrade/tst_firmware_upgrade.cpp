// The engine's upgrade procedure on its own, as a client without a window drives it: a
// plain QSerialPort on the simulated controller in bootloader mode, read by the procedure
// itself. Success means the controller holds exactly the image sent; every failure ends
// in one finished(false) with its reason and never in a success.
#include "support/fake_device_enumerator.h"
#include "support/https_test_server.h"
#include "support/pedal_simulator.h"
#include "upgrade_test_data.h"

#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/bootloader_finder.h"
#include "engine/upgrade/download_server.h"
#include "engine/upgrade/firmware_source.h"
#include "engine/upgrade/firmware_image_check.h"
#include "engine/upgrade/firmware_upgrade.h"

#include <QSerialPort>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using UpgradeTestData::testImage;

// Each value selects one simulator misbehaviour in faults(); its int value is also passed to
// testImage there, so each row builds its image with a different argument.
enum class Fault { NoEraseAnswer, VanishDuringErase, DropAckOfBlock1, VanishAfterBlock2, DropLastAck, CancelAtBlock1 };

// The controller on a pty, the port a client opened on it, and the procedure reading it.
struct Line
{
    // Members are destroyed in reverse order: the procedure goes first, then the port it reads,
    // then the simulator behind the pty.
    std::unique_ptr<PedalSimulator> device = std::make_unique<PedalSimulator>();
    std::unique_ptr<QSerialPort> port = std::make_unique<QSerialPort>();
    std::unique_ptr<FirmwareUpgrade> upgrade = std::make_unique<FirmwareUpgrade>();
    // Every state the procedure announced, in order, so transfer() can compare the whole path from
    // Connected to FinishedSuccess.
    QList<FirmwareUpgrade::State> states;
    QList<int> progress;
    // One entry per finished signal; tests compare the whole list, so a second finish after the
    // first would show as an extra entry.
    QList<QPair<bool, QString>> outcomes;

    // The spies are wired here, before connect() calls connectDevice, so the Connected state
    // change is already recorded; transfer() expects the list to begin with it.
    Line()
    {
        QObject::connect(upgrade.get(), &FirmwareUpgrade::stateChanged,
                         [this](FirmwareUpgrade::State s) { states << s; });
        QObject::connect(upgrade.get(), &FirmwareUpgrade::progressChanged, [this](int p) { progress << p; });
        QObject::connect(upgrade.get(), &FirmwareUpgrade::finished,
                         [this](bool ok, const QString& reason) { outcomes << qMakePair(ok, reason); });
    }

    // Opened and identified: the bootloader reported its model line and version.
    bool connect()
    {
        if (!device->start())
            return false;
        // Bootloader mode and the identity texts are set before the port opens, so the first
        // identity exchange already sees them.
        device->setMode(PedalSimulator::Mode::Bootloader);
        device->setModelText("ZRT-10 BL V1.0");
        device->setVersionText("V1.0.3");
        // The erase answer follows after 50 ms to keep the cases short; the vanish-during-erase
        // row raises this to 400 ms.
        device->setEraseDelay(50);
        port->setPortName(device->slavePath());
        port->setBaudRate(115200);
        if (!port->open(QIODevice::ReadWrite))
            return false;
        // With Reading::Itself the procedure reads the port directly, the way a client without a
        // window drives it.
        upgrade->setDevice(port.get(), FirmwareUpgrade::Reading::Itself);
        // The spy exists before connectDevice, so a versionReported emitted during the call is not
        // missed.
        QSignalSpy version(upgrade.get(), &FirmwareUpgrade::versionReported);
        upgrade->connectDevice();
        // Connected must hold as soon as connectDevice returns; the version must arrive within 2 s
        // and match the simulator's V1.0.3.
        return upgrade->state == FirmwareUpgrade::Connected && version.wait(2000)
               && upgrade->currentFirmware == QLatin1String("V1.0.3");
    }

    // True as soon as any outcome is recorded; false if none arrives within the limit.
    bool finished(int timeoutMs) { return QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, timeoutMs); }

    // Everything written after the erase command.
    QByteArray bytesAfterErase() const
    {
        // transfer() compares this to the image, which proves the blocks are the only bytes
        // written after the erase command.
        return UpgradeTestData::bytesAfter(device->received(), Bootloader::eraseCommand());
    }
};

SerialPortListing listing(const QString& portName, const QString& description, const QString& location = QString())
{
    SerialPortListing port;
    port.portName = portName;
    port.vendorId = 0x1209;
    port.productId = 0x7002;
    port.description = description;
    // Without an explicit location the system path is /dev/ plus the port name; finder() relies on
    // this when it expects "/dev/" + found.
    port.systemLocation = location.isEmpty() ? QStringLiteral("/dev/") + portName : location;
    return port;
}

// Short waits: the restart time and the give-up time are not what these cases test.
struct ShortTiming
{
    // Set for the lifetime of the object; the destructor restores the default Timing even when a
    // failed check returns early from the test function.
    ShortTiming()
    {
        AutoUpgrade::Timing t;
        t.preparingMs = 200;
        // With a 1.5 s scan limit the rows that time out report timedOut well inside the 5 s wait
        // used by the finder tests.
        t.scanTimeoutMs = 1500;
        AutoUpgrade::setTimingForTesting(t);
    }
    ~ShortTiming() { AutoUpgrade::setTimingForTesting(AutoUpgrade::Timing()); }
};

} // namespace

// These types are QFETCH columns, so they must be declared as metatypes.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(PedalSimulator::EraseEndForm)
Q_DECLARE_METATYPE(SerialPortListing)

class TestFirmwareUpgrade : public QObject
{
    Q_OBJECT

    HttpsTestServer* server = nullptr;

private slots:
    void initTestCase()
    {
        // QSignalSpy can record only argument types known to the meta-type system; the state and
        // log-kind signals carry these.
        qRegisterMetaType<FirmwareUpgrade::State>();
        qRegisterMetaType<FirmwareUpgrade::LogKind>();
        // Parented to the test object, so it is deleted with it; cleanupTestCase only clears the
        // address override.
        server = new HttpsTestServer(this);
        QVERIFY(server->start());
        server->trustInThisProcess();
        // From here on every address DownloadServer builds points at the local server, which this
        // process now accepts.
        DownloadServer::setBaseAddressForTesting(server->baseAddress());
    }
    void cleanupTestCase() { DownloadServer::setBaseAddressForTesting(QString()); }

    // The whole image arrives, in blocks of 64 released one by one, with either form of
    // acknowledgement and whichever way the bootloader ends its "ERASE END".
    void transfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("alternativeAck");
        QTest::addColumn<PedalSimulator::EraseEndForm>("eraseEnd");
        using Form = PedalSimulator::EraseEndForm;
        // 130 bytes make three blocks, two full and one of 2 bytes.
        QTest::newRow("130 bytes, framed ERASE END") << 130 << false << Form::Framed;
        // 256 bytes fill exactly four blocks, so there is no short last block.
        QTest::newRow("256 bytes, 8-byte acks") << 256 << true << Form::Framed;
        QTest::newRow("bare ERASE END with CR LF") << 200 << false << Form::BareCrLf;
        // 65 bytes give one full block and a last block of a single byte.
        QTest::newRow("bare ERASE END with LF, 8-byte acks") << 65 << true << Form::BareLf;
    }
    void transfer()
    {
        QFETCH(int, size);
        QFETCH(bool, alternativeAck);
        QFETCH(PedalSimulator::EraseEndForm, eraseEnd);
        Line line;
        QVERIFY(line.connect());
        const QByteArray image = testImage(size, size);
        line.device->setExpectedImageSize(size);
        line.device->setAlternativeAck(alternativeAck);
        line.device->setEraseEndForm(eraseEnd);

        line.upgrade->setImage(image, QStringLiteral("ZRT-10_V1.1.0.bin"));
        QString why;
        // start() reports its refusal through the pointer; the text is printed if the check fails.
        QVERIFY2(line.upgrade->start(&why), qPrintable(why));
        // start() enters Erasing before it returns; the rest happens on the event loop.
        QCOMPARE(line.upgrade->state, FirmwareUpgrade::Erasing);
        // The limit is the finalize delay plus 5 s, so the wait does not run out during that
        // delay.
        QVERIFY(line.finished(FirmwareUpgrade::kFinalizeDelayMs + 5000));

        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(line.device->receivedImage(), image);
        QCOMPARE(line.bytesAfterErase(), image); // nothing but the blocks after the erase
        // Blocks are 64 bytes, rounded up: 130 gives 3, 256 gives 4, 200 gives 4, 65 gives 2.
        QCOMPARE(line.device->blocksReceived(), (size + 63) / 64);
        QCOMPARE(line.states, (QList<FirmwareUpgrade::State>{FirmwareUpgrade::Connected, FirmwareUpgrade::Erasing,
                                                             FirmwareUpgrade::Sending,
                                                             FirmwareUpgrade::FinishedSuccess}));
        // Rising, 100 only in the final report.
        QCOMPARE(line.progress.last(), 100);
        // With the sort check and the 99 before it, this shows 100 comes only once, at the end,
        // after every block has been confirmed.
        QCOMPARE(line.progress.count(100), 1);
        QVERIFY(std::is_sorted(line.progress.cbegin(), line.progress.cend()));
        QCOMPARE(line.progress.at(line.progress.size() - 2), 99);
    }

    // Every fault ends the attempt once, as a failure with its reason; the image stays
    // for another attempt and no block goes out after the failure.
    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("reason");
        // Block numbers start at 0 in the simulator's signals, so a fault at block 1 leaves two
        // blocks received.
        QTest::addColumn<int>("blocks"); // blocks that reached the controller
        // Each time-out row waits for the procedure's own time-out plus 3 s; the other rows end
        // within 3 s.
        QTest::addColumn<int>("limitMs");
        QTest::newRow("erase time-out") << Fault::NoEraseAnswer << "Erase timeout! Device not responding." << 0
                                        << FirmwareUpgrade::kEraseTimeoutMs + 3000;
        QTest::newRow("vanishes during the erase")
            << Fault::VanishDuringErase << "CRITICAL: Communication lost!" << 0 << 3000;
        QTest::newRow("ack time-out mid-transfer")
            << Fault::DropAckOfBlock1 << "ACK timeout! Device not responding." << 2
            << FirmwareUpgrade::kAckTimeoutMs + 3000;
        QTest::newRow("vanishes mid-transfer") << Fault::VanishAfterBlock2 << "CRITICAL: Communication lost!" << 3
                                               << 3000;
        // All five blocks arrive, but the missing last acknowledgement still counts as failure,
        // never as success.
        QTest::newRow("last block never confirmed")
            << Fault::DropLastAck << "The controller did not confirm the last block; the upgrade is not complete."
            << 5 << FirmwareUpgrade::kAckTimeoutMs + 3000;
        QTest::newRow("cancelled mid-transfer")
            << Fault::CancelAtBlock1
            << "The upgrade was cancelled; the controller waits in its bootloader for another attempt." << 2 << 3000;
    }
    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, reason);
        QFETCH(int, blocks);
        QFETCH(int, limitMs);
        Line line;
        QVERIFY(line.connect());
        // 64 * 4 + 30 = 286 bytes: four full blocks and a fifth of 30 bytes.
        const QByteArray image = testImage(64 * 4 + 30, int(fault)); // 5 blocks, the last one short
        line.device->setExpectedImageSize(image.size());
        PedalSimulator* d = line.device.get();
        switch (fault) {
        case Fault::CancelAtBlock1:
            // The lambda's context is the procedure, so the connection ends when the procedure is
            // destroyed; cancelling on block 1 means exactly blocks 0 and 1 reached the
            // controller.
            connect(d, &PedalSimulator::blockReceived, line.upgrade.get(), [&line](int block) {
                if (block == 1)
                    line.upgrade->cancel();
            });
            break;
        case Fault::NoEraseAnswer: d->setAnswerErase(false); break;
        // The longer erase delay gives the vanish time to happen while the erase is still running.
        case Fault::VanishDuringErase: d->setEraseDelay(400); d->setVanishDuringErase(true); break;
        case Fault::DropAckOfBlock1: d->dropAckForBlock(1); break;
        case Fault::VanishAfterBlock2: d->vanishAfterBlock(2); break;
        case Fault::DropLastAck: d->setDropLastAck(true); break;
        }
        QSignalSpy logs(line.upgrade.get(), &FirmwareUpgrade::logLine);

        line.upgrade->setImage(image);
        QVERIFY(line.upgrade->start());
        QVERIFY(line.finished(limitMs));
        // Whatever may still arrive changes nothing.
        QTest::qWait(FirmwareUpgrade::kFinalizeDelayMs / 5);

        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{false, reason}}));
        QVERIFY(!line.states.contains(FirmwareUpgrade::FinishedSuccess));
        QCOMPARE(line.states.last(), FirmwareUpgrade::Idle);
        QCOMPARE(line.upgrade->state, FirmwareUpgrade::Idle);
        // The image is kept after a failure, so retry() can send it again without setImage.
        QCOMPARE(line.upgrade->firmware, image);
        QCOMPARE(line.device->blocksReceived(), blocks);
        // left(blocks * 64) reaches past the end when all five blocks arrived: left(320) of 286
        // bytes is the whole image.
        QCOMPARE(line.device->receivedImage(), image.left(blocks * 64));
        QCOMPARE(line.progress.last(), 0);
        bool logged = false;
        // The reason must also appear as the second argument of some logLine, not only in
        // finished.
        for (const QList<QVariant>& args : logs)
            logged = logged || args.at(1).toString() == reason;
        QVERIFY(logged);
        // Only the communication-lost reasons come with the device marked removed and the port
        // closed by the procedure.
        if (reason.startsWith(QLatin1String("CRITICAL"))) {
            QVERIFY(line.upgrade->deviceRemoved);
            QVERIFY(!line.port->isOpen()); // the procedure closed the port it reads
        }
    }

    // After a failure the kept image goes again on the same port, and arrives whole.
    void retryAfterAFailure()
    {
        Line line;
        QVERIFY(line.connect());
        const QByteArray image = testImage(300, 9);
        line.device->setExpectedImageSize(image.size());
        // The retry's second erase starts the simulator's transfer afresh, so the received image
        // compared at the end holds only the retry's blocks.
        line.device->setEraseRestartsTransfer(true);
        line.device->dropAckForBlock(1);
        line.upgrade->setImage(image);
        QVERIFY(line.upgrade->start());
        QVERIFY(line.finished(FirmwareUpgrade::kAckTimeoutMs + 3000));
        // The first attempt fails because the acknowledgement for block 1 never comes.
        QCOMPARE(line.outcomes.first().first, false);

        line.device->clearAckFaults();
        // Cleared so that finished() below waits for the retry's own outcome and the comparison
        // sees only that one.
        line.outcomes.clear();
        QVERIFY(line.upgrade->retry());
        QVERIFY(line.finished(FirmwareUpgrade::kFinalizeDelayMs + 5000));
        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(line.device->receivedImage(), image);
    }

    // A controller lost while connected leaves the procedure unconnected.
    void lostWhileConnected()
    {
        Line line;
        QVERIFY(line.connect());
        line.device->hangUp();
        // The hang-up alone is enough: the procedure notices it and returns to Idle without being
        // told.
        QTRY_COMPARE(line.upgrade->state, FirmwareUpgrade::Idle);
        QVERIFY(!line.port->isOpen());
        line.upgrade->setImage(testImage(100));
        QString why;
        // A refusal by start() is not an outcome: nothing is emitted through finished, as the last
        // check shows.
        QVERIFY(!line.upgrade->start(&why));
        QCOMPARE(why, QString("The device is not connected."));
        QVERIFY(line.outcomes.isEmpty());
    }

    // What the checks refuse is refused before the erase: nothing reaches the controller.
    void refusedBeforeTheErase_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << QByteArray() << true << "There is no firmware image.";
        // The page a web server might return instead of the file; the image check refuses it as
        // not an image before anything is sent.
        const QByteArray page("<!doctype html>\n<html><body>Download temporarily unavailable</body></html>\n");
        QTest::newRow("web page") << page << true
                                  << FirmwareImageCheck::refusalText(FirmwareImageCheck::Verdict::NotAnImage);
        QTest::newRow("not connected") << testImage(100) << false << "The device is not connected.";
    }
    void refusedBeforeTheErase()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, connect);
        QFETCH(QString, why);
        Line line;
        QVERIFY(line.connect());
        // Forcing Idle stands for a lost connection while the port itself stays open.
        if (!connect)
            line.upgrade->setState(FirmwareUpgrade::Idle);
        line.upgrade->setImage(image);
        QString reason;
        QVERIFY(!line.upgrade->start(&reason));
        QCOMPARE(reason, why);
        // A short wait lets any erase command that had been queued reach the simulator before the
        // check.
        QTest::qWait(200);
        QVERIFY(!line.device->received().contains(Bootloader::eraseCommand()));
        QVERIFY(line.outcomes.isEmpty());
        // A refusal leaves the state as it was: Connected, or Idle for the not-connected row.
        QCOMPARE(line.upgrade->state, connect ? FirmwareUpgrade::Connected : FirmwareUpgrade::Idle);
    }

    // The model a file name names against the model the bootloader reported.
    void imageCheck_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("otherModel");
        QTest::newRow("same model") << "ZRT-10_V1.2.bin" << false;
        // The directory is ignored; the ZRT-20 prefix of the file name differs from the device's
        // ZRT-10.
        QTest::newRow("other model") << "/tmp/ZRT-20_V1.2.bin" << true;
        // A name without a model prefix is not treated as another model.
        QTest::newRow("name without a model") << "image.bin" << false;
    }
    void imageCheck()
    {
        QFETCH(QString, source);
        QFETCH(bool, otherModel);
        Line line;
        QVERIFY(line.connect());
        line.upgrade->setImage(testImage(100));
        const FirmwareUpgrade::ImageCheck check = line.upgrade->checkImage(source);
        QVERIFY(check.acceptable());
        // The bootloader reported "ZRT-10 BL V1.0"; the check gives ZRT-10 as the model.
        QCOMPARE(check.deviceModel, QString("ZRT-10"));
        QCOMPARE(check.otherModel, otherModel);
    }

    // Which listed port is the bootloader of the model asked to restart: only one that
    // names both the model and a bootloader word; never a controller in application
    // mode; one that appears while the finder looks is found too.
    void finder_data()
    {
        QTest::addColumn<QList<SerialPortListing>>("before"); // listed from the start
        QTest::addColumn<QList<SerialPortListing>>("later");  // listed 500 ms after the start
        QTest::addColumn<QString>("found");                    // empty: timed out
        const SerialPortListing boot = listing("ttyACM5", "ZRT-10 BootLoader");
        QTest::newRow("listed at once") << QList<SerialPortListing>{boot} << QList<SerialPortListing>() << "ttyACM5";
        QTest::newRow("appears later") << QList<SerialPortListing>() << QList<SerialPortListing>{boot} << "ttyACM5";
        // The ZRT-20 bootloader listed first is skipped, and the ZRT-10 one after it is found.
        QTest::newRow("first of the model") << QList<SerialPortListing>{listing("ttyACM1", "ZRT-20 Bootloader"), boot}
                                           << QList<SerialPortListing>() << "ttyACM5";
        QTest::newRow("another model only") << QList<SerialPortListing>{listing("ttyACM1", "ZRT-20 Bootloader")}
                                           << QList<SerialPortListing>() << "";
        // The description names the model but no bootloader word, so this port is a controller in
        // application mode.
        QTest::newRow("application mode") << QList<SerialPortListing>{listing("ttyACM2", "Quorvane ZRT-10 B")}
                                         << QList<SerialPortListing>() << "";
        // The description fits, but the port is refused because of its name.
        QTest::newRow("no bootloader port name") << QList<SerialPortListing>{listing("ttyS0", "ZRT-10 BootLoader")}
                                                << QList<SerialPortListing>() << "";
    }
    void finder()
    {
        QFETCH(QList<SerialPortListing>, before);
        QFETCH(QList<SerialPortListing>, later);
        QFETCH(QString, found);
        ShortTiming timing;
        FakeDeviceEnumerator bus;
        bus.ports = before;
        BootloaderFinder finder;
        QSignalSpy started(&finder, &BootloaderFinder::scanStarted);
        QSignalSpy hits(&finder, &BootloaderFinder::found);
        QSignalSpy timeouts(&finder, &BootloaderFinder::timedOut);
        finder.start(QStringLiteral("ZRT-10"), true);
        // Adds the later ports 500 ms after the start, while the finder is still looking.
        QTimer::singleShot(500, [&] { bus.ports += later; });
        QVERIFY(QTest::qWaitFor([&] { return hits.size() + timeouts.size() > 0; }, 5000));
        // Another 300 ms, so a second found or timedOut signal would be counted.
        QTest::qWait(300);
        QCOMPARE(started.size(), 1);
        QVERIFY(!finder.isRunning());
        if (found.isEmpty()) {
            QCOMPARE(hits.size(), 0);
            QCOMPARE(timeouts.size(), 1);
            return;
        }
        QCOMPARE(timeouts.size(), 0);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().at(0).toString(), found);
        // The second argument is the system location, "/dev/" plus the name here, because
        // listing() was given no location.
        QCOMPARE(hits.first().at(1).toString(), "/dev/" + found);
    }

    // A bootloader port without a USB description is asked who it is; its answer names it.
    void finderAsksUndescribedPorts_data()
    {
        QTest::addColumn<QByteArray>("modelLine");
        QTest::addColumn<bool>("found");
        QTest::newRow("ZRT-10 bootloader") << QByteArray("ZRT-10 BL V1.0") << true;
        // The port answers as a bootloader, but of ZRT-30, not the ZRT-10 the finder looks for.
        QTest::newRow("a ZRT-30 is never upgraded this way") << QByteArray("ZRT-30 BL V1.0") << false;
        QTest::newRow("no bootloader word") << QByteArray("ZRT-10 V1.0") << false;
    }
    void finderAsksUndescribedPorts()
    {
        QFETCH(QByteArray, modelLine);
        QFETCH(bool, found);
        ShortTiming timing;
        PedalSimulator device;
        QVERIFY(device.start());
        device.setMode(PedalSimulator::Mode::Bootloader);
        device.setModelText(modelLine);
        FakeDeviceEnumerator bus;
        // An empty description with the pty as location, so the finder can only learn the model by
        // opening the port and asking.
        bus.ports << listing("ttyACM9", QString(), device.slavePath());
        BootloaderFinder finder;
        QSignalSpy hits(&finder, &BootloaderFinder::found);
        QSignalSpy timeouts(&finder, &BootloaderFinder::timedOut);
        finder.start(QStringLiteral("ZRT-10"), false);
        QVERIFY(QTest::qWaitFor([&] { return hits.size() + timeouts.size() > 0; }, 5000));
        QCOMPARE(hits.size(), found ? 1 : 0);
        if (found)
            QCOMPARE(hits.first().at(1).toString(), device.slavePath());
        // Asked once, within its rate limit, with the identity query.
        QCOMPARE(device.received(), Bootloader::identityQuery());
    }

    // The flow of a client without a window: the controller in application mode is told
    // to restart into its bootloader, comes back as another port, is found, opened and
    // given the newest image from the download server; the controller then holds it.
    void restartFindAndUpgrade()
    {
        ShortTiming timing;
        const QByteArray image = testImage(700, 11);
        server->setText("/download/Product/ZRT-10/Update/ZRT-10_Update.txt", "ZRT-10_V1.1.0\nUpdate content: x\n");
        server->setText("/download/Product/ZRT-10/Update/ZRT-10_V1.1.0.bin", image);

        PedalSimulator device;
        QVERIFY(device.start());
        // When the simulator enters its bootloader, the lambda below adds a new bootloader listing
        // for it, the way a controller comes back as another port.
        device.setReenumerateOnBootloader(true);
        device.setModelText("ZRT-10 BL V1.0");
        device.setEraseDelay(50);
        device.setExpectedImageSize(image.size());
        FakeDeviceEnumerator bus;
        QObject::connect(&device, &PedalSimulator::enteredBootloader,
                         [&] { bus.ports << listing("ttyACM7", "ZRT-10 BootLoader", device.slavePath()); });

        QSerialPort application;
        application.setPortName(device.slavePath());
        QVERIFY(application.open(QIODevice::ReadWrite));
        // Sent over a plain port in application mode; flush pushes the request out before the
        // finder starts looking.
        application.write(Bootloader::enterBootloaderRequest());
        application.flush();

        BootloaderFinder finder;
        QSignalSpy hits(&finder, &BootloaderFinder::found);
        finder.start(QStringLiteral("ZRT-10"), true);
        QVERIFY(hits.wait(5000));
        // The application port is closed only once the finder has reported the bootloader port.
        application.close();

        Line line;
        line.port->setPortName(hits.first().at(1).toString());
        QVERIFY(line.port->open(QIODevice::ReadWrite));
        line.upgrade->setDevice(line.port.get(), FirmwareUpgrade::Reading::Itself);
        QSignalSpy version(line.upgrade.get(), &FirmwareUpgrade::versionReported);
        line.upgrade->connectDevice();
        QVERIFY(version.wait(2000));

        FirmwareSource source;
        QByteArray downloaded;
        QString release;
        // Uses the model and version the bootloader reported; the first callback gets the bytes
        // and the release name, and the second fails the test with its reason.
        source.latestImage(line.upgrade->productModel, line.upgrade->currentFirmware,
                           [&](const QByteArray& bytes, const QString& name) {
                               downloaded = bytes;
                               release = name;
                           },
                           [](const QString& reason) { QFAIL(qPrintable(reason)); });
        QTRY_VERIFY_WITH_TIMEOUT(!downloaded.isEmpty(), 5000);
        QCOMPARE(release, QString("ZRT-10_V1.1.0"));
        // The name carries .bin so checkImage finds the ZRT-10 model in it and can compare it with
        // the device's model.
        line.upgrade->setImage(downloaded, release + ".bin");
        QVERIFY(!line.upgrade->checkImage(release + ".bin").otherModel);
        QVERIFY(line.upgrade->start());
        QVERIFY(line.finished(FirmwareUpgrade::kFinalizeDelayMs + 5000));
        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(device.receivedImage(), image);
    }

    // The newest image for a model, or why there is none.
    void latestImage_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("running");
        QTest::addColumn<int>("imageStatus"); // of the image request
        QTest::addColumn<QString>("failure"); // empty: the image arrives; "*": any reason
        QTest::addColumn<bool>("cancel");     // cancelled once the image is asked for
        QTest::addColumn<int>("imageRequests");
        // "ZRT-10 BL" as reported by a bootloader still finds the ZRT-10 update file; the release
        // is newer, so the image is fetched once.
        QTest::newRow("newer") << "ZRT-10 BL" << "V1.0.3" << 200 << "" << false << 1;
        // The running version equals the release, so no image is requested.
        QTest::newRow("the same") << "ZRT-10" << "V1.1.0" << 200 << "Already the latest version." << false << 0;
        QTest::newRow("no update file for the model")
            << "ZRT-30" << "V1.0" << 200 << "Online update not supported for this device." << false << 0;
        // A 404 for the image is tried four times before the failure is reported.
        QTest::newRow("image missing: four tries") << "ZRT-10" << "V1.0.3" << 404 << "*" << false << 4;
        QTest::newRow("cancelled: no other try") << "ZRT-10" << "V1.0.3" << 200 << "*" << true << 1;
    }
    void latestImage()
    {
        QFETCH(QString, model);
        QFETCH(QString, running);
        QFETCH(int, imageStatus);
        QFETCH(QString, failure);
        QFETCH(bool, cancel);
        QFETCH(int, imageRequests);
        const QString imageFile = QStringLiteral("/download/Product/ZRT-10/Update/ZRT-10_V1.1.0.bin");
        const QByteArray image = testImage(3000, 4);
        server->setText("/download/Product/ZRT-10/Update/ZRT-10_Update.txt", "ZRT-10_V1.1.0\nUpdate content: x\n");
        HttpsTestServer::Response response;
        response.status = imageStatus;
        response.body = image;
        if (cancel) {
            // 3000 bytes sent in 100-byte chunks 100 ms apart take about 3 s, long enough to
            // cancel mid-download.
            response.bytesPerChunk = 100;
            response.msBetweenChunks = 100;
        }
        server->setResponse(imageFile, response);
        // The server is shared by all tests, so only requests after this point are counted.
        const int requestsBefore = server->requestedPaths().size();

        FirmwareSource source;
        QSignalSpy logs(&source, &FirmwareSource::logLine);
        bool done = false;
        QByteArray got;
        QString reason;
        source.latestImage(model, running,
                           [&](const QByteArray& bytes, const QString&) { got = bytes, done = true; },
                           [&](const QString& why) { reason = why, done = true; });
        if (cancel) {
            // Cancels only once the image request has reached the server, so exactly one try is
            // counted.
            QTRY_VERIFY(server->requestedPaths().mid(requestsBefore).contains(imageFile));
            source.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // After done, a short wait lets a further try still arrive and be counted.
        QTest::qWait(200);
        QCOMPARE(server->requestedPaths().mid(requestsBefore).count(imageFile), imageRequests);
        if (failure.isEmpty()) {
            QCOMPARE(got, image);
            QVERIFY(reason.isEmpty());
            return;
        }
        QVERIFY(got.isEmpty());
        if (failure != "*") {
            QCOMPARE(reason, failure);
            return;
        }
        // Each failed try is in the log.
        QVERIFY(!reason.isEmpty());
        int errors = 0;
        for (const QList<QVariant>& args : logs)
            errors += args.at(1).toString().startsWith("Network error: ") ? 1 : 0;
        // Each image request logs one "Network error: " line: four for the 404 row, one for the
        // cancelled row.
        QCOMPARE(errors, imageRequests);
    }
};

// Runs without a GUI application object, since this test drives the procedure without a window.
QTEST_GUILESS_MAIN(TestFirmwareUpgrade)
#include "tst_firmware_upgrade.moc"
