// The engine's upgrade procedure on its own, as a client without a window drives it: a
// plain QSerialPort on the simulated controller in bootloader mode, read by the procedure
// itself. Success means the controller holds exactly the image sent; every failure ends
// in one finished(false) with its reason and never in a success.
#include "support/pedal_simulator.h"
#include "upgrade_test_data.h"

#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/firmware_image_check.h"
#include "engine/upgrade/firmware_upgrade.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using UpgradeTestData::testImage;

enum class Fault { None, NoEraseAnswer, VanishDuringErase, DropAckOfBlock1, VanishAfterBlock2, DropLastAck };

// The controller on a pty, the port a client opened on it, and the procedure reading it.
struct Line
{
    std::unique_ptr<PedalSimulator> device = std::make_unique<PedalSimulator>();
    std::unique_ptr<QSerialPort> port = std::make_unique<QSerialPort>();
    std::unique_ptr<FirmwareUpgrade> upgrade = std::make_unique<FirmwareUpgrade>();
    QList<FirmwareUpgrade::State> states;
    QList<int> progress;
    QList<QPair<bool, QString>> outcomes;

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
        device->setMode(PedalSimulator::Mode::Bootloader);
        device->setModelText("ZRT-10 BL V1.0");
        device->setVersionText("V1.0.3");
        device->setEraseDelay(50);
        port->setPortName(device->slavePath());
        port->setBaudRate(115200);
        if (!port->open(QIODevice::ReadWrite))
            return false;
        upgrade->setDevice(port.get(), FirmwareUpgrade::Reading::Itself);
        QSignalSpy version(upgrade.get(), &FirmwareUpgrade::versionReported);
        upgrade->connectDevice();
        return upgrade->state == FirmwareUpgrade::Connected && version.wait(2000)
               && upgrade->currentFirmware == QLatin1String("V1.0.3");
    }

    bool finished(int timeoutMs) { return QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, timeoutMs); }

    // Everything written after the erase command.
    QByteArray bytesAfterErase() const
    {
        return UpgradeTestData::bytesAfter(device->received(), Bootloader::eraseCommand());
    }
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(PedalSimulator::EraseEndForm)

class TestFirmwareUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<FirmwareUpgrade::State>(); }

    // The whole image arrives, in blocks of 64 released one by one, with either form of
    // acknowledgement and whichever way the bootloader ends its "ERASE END".
    void transfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("alternativeAck");
        QTest::addColumn<PedalSimulator::EraseEndForm>("eraseEnd");
        using Form = PedalSimulator::EraseEndForm;
        QTest::newRow("130 bytes, framed ERASE END") << 130 << false << Form::Framed;
        QTest::newRow("256 bytes, 8-byte acks") << 256 << true << Form::Framed;
        QTest::newRow("bare ERASE END with CR LF") << 200 << false << Form::BareCrLf;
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
        QVERIFY2(line.upgrade->start(&why), qPrintable(why));
        QCOMPARE(line.upgrade->state, FirmwareUpgrade::Erasing);
        QVERIFY(line.finished(FirmwareUpgrade::kFinalizeDelayMs + 5000));

        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(line.device->receivedImage(), image);
        QCOMPARE(line.bytesAfterErase(), image); // nothing but the blocks after the erase
        QCOMPARE(line.device->blocksReceived(), (size + 63) / 64);
        QCOMPARE(line.states, (QList<FirmwareUpgrade::State>{FirmwareUpgrade::Connected, FirmwareUpgrade::Erasing,
                                                             FirmwareUpgrade::Sending,
                                                             FirmwareUpgrade::FinishedSuccess}));
        // Rising, 100 only in the final report.
        QCOMPARE(line.progress.last(), 100);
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
        QTest::addColumn<int>("blocks"); // blocks that reached the controller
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
        QTest::newRow("last block never confirmed")
            << Fault::DropLastAck << "The controller did not confirm the last block; the upgrade is not complete."
            << 5 << FirmwareUpgrade::kAckTimeoutMs + 3000;
    }
    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, reason);
        QFETCH(int, blocks);
        QFETCH(int, limitMs);
        Line line;
        QVERIFY(line.connect());
        const QByteArray image = testImage(64 * 4 + 30, int(fault)); // 5 blocks, the last one short
        line.device->setExpectedImageSize(image.size());
        PedalSimulator* d = line.device.get();
        switch (fault) {
        case Fault::None: break;
        case Fault::NoEraseAnswer: d->setAnswerErase(false); break;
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
        QCOMPARE(line.upgrade->firmware, image);
        QCOMPARE(line.device->blocksReceived(), blocks);
        QCOMPARE(line.device->receivedImage(), image.left(blocks * 64));
        QCOMPARE(line.progress.last(), 0);
        bool logged = false;
        for (const QList<QVariant>& args : logs)
            logged = logged || args.at(1).toString() == reason;
        QVERIFY(logged);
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
        line.device->setEraseRestartsTransfer(true);
        line.device->dropAckForBlock(1);
        line.upgrade->setImage(image);
        QVERIFY(line.upgrade->start());
        QVERIFY(line.finished(FirmwareUpgrade::kAckTimeoutMs + 3000));
        QCOMPARE(line.outcomes.first().first, false);

        line.device->clearAckFaults();
        line.outcomes.clear();
        QVERIFY(line.upgrade->retry());
        QVERIFY(line.finished(FirmwareUpgrade::kFinalizeDelayMs + 5000));
        QCOMPARE(line.outcomes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(line.device->receivedImage(), image);
    }

    // What the checks refuse is refused before the erase: nothing reaches the controller.
    void refusedBeforeTheErase_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << QByteArray() << true << "There is no firmware image.";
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
        if (!connect)
            line.upgrade->setState(FirmwareUpgrade::Idle);
        line.upgrade->setImage(image);
        QString reason;
        QVERIFY(!line.upgrade->start(&reason));
        QCOMPARE(reason, why);
        QTest::qWait(200);
        QVERIFY(!line.device->received().contains(Bootloader::eraseCommand()));
        QVERIFY(line.outcomes.isEmpty());
        QCOMPARE(line.upgrade->state, connect ? FirmwareUpgrade::Connected : FirmwareUpgrade::Idle);
    }

    // The model a file name names against the model the bootloader reported.
    void imageCheck_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("otherModel");
        QTest::newRow("same model") << "ZRT-10_V1.2.bin" << false;
        QTest::newRow("other model") << "/tmp/ZRT-20_V1.2.bin" << true;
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
        QCOMPARE(check.deviceModel, QString("ZRT-10"));
        QCOMPARE(check.otherModel, otherModel);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareUpgrade)
#include "tst_firmware_upgrade.moc"
