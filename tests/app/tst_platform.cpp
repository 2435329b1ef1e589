// Platform differences, both rows checked on whatever machine builds us.
#include "engine/platform/platform.h"
#include "support/fake_sysfs.h"

#include <QTest>

using Platform::Os;
// Lets Os be stored in QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Platform::Os)

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void bootloaderPortNames_data()
    {
        QTest::addColumn<Os>("os");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // macOS rows accept only a name beginning with "cu.". The "tty." twin, a Linux name, and
        // "cu." inside a longer name are all refused.
        QTest::newRow("mac call-out") << Os::MacOS << "cu.usbmodem1101" << true;
        QTest::newRow("mac dial-in") << Os::MacOS << "tty.usbmodem1101" << false;
        QTest::newRow("mac linux name") << Os::MacOS << "ttyACM0" << false;
        QTest::newRow("mac cu in middle") << Os::MacOS << "xcu.usb" << false;
        // Linux rows accept ttyACM and ttyUSB names. An onboard UART, a pseudo-terminal, a macOS
        // name and a lowercase variant are refused, so matching is case-sensitive.
        QTest::newRow("linux acm") << Os::Linux << "ttyACM0" << true;
        QTest::newRow("linux usb serial") << Os::Linux << "ttyUSB3" << true;
        QTest::newRow("linux onboard uart") << Os::Linux << "ttyS0" << false;
        QTest::newRow("linux pty") << Os::Linux << "pts/4" << false;
        QTest::newRow("linux mac name") << Os::Linux << "cu.usbmodem1101" << false;
        QTest::newRow("linux case") << Os::Linux << "ttyacm0" << false;
    }
    void bootloaderPortNames()
    {
        QFETCH(Os, os);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(Platform::isBootloaderPortName(name, os), accepted);
    }

    void installerHandOffCommand_data()
    {
        QTest::addColumn<Os>("os");
        QTest::addColumn<QString>("program");
        QTest::newRow("mac") << Os::MacOS << "open";
        QTest::newRow("linux") << Os::Linux << "xdg-open";
    }
    void installerHandOffCommand()
    {
        QFETCH(Os, os);
        QFETCH(QString, program);
        // The space checks that the path stays a single argument.
        const QString path = "/tmp/with space/Quillmar V4.1.dmg";
        const Platform::Command command = Platform::openWithSystemCommand(path, os);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, QStringList{path}); // the path is the only argument, unsplit
    }

    void handOffGoesThroughTheLauncher()
    {
        QList<Platform::Command> started;
        // The fake launcher records each command and reports failure by returning false.
        Platform::setLauncherForTesting([&](const Platform::Command& command) {
            started << command;
            return false;
        });
        QVERIFY(!Platform::openWithSystem("/tmp/a.dmg")); // the launcher's failure is reported
        // The real launcher is put back before the comparisons, since a failing QCOMPARE returns
        // at once and would leave the fake in place.
        Platform::setLauncherForTesting({});
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().program,
                 Platform::openWithSystemCommand("/tmp/a.dmg").program);
        QCOMPARE(started.first().arguments, QStringList{"/tmp/a.dmg"});
    }

    // USB product strings and the serial ports behind them, read from a sysfs tree;
    // Linux reads sysfs, macOS asks libusb.
    void usbListingFromSysfs()
    {
        QCOMPARE(Platform::usbSource(Os::Linux), Platform::UsbSource::Sysfs);
        QCOMPARE(Platform::usbSource(Os::MacOS), Platform::UsbSource::Libusb);

        FakeSysfs sysfs;
        QVERIFY(sysfs.isValid());
        sysfs.addDevice("1-1", 0x1209, 0x7001, "Quorvane ZRT-10", "ttyACM0");
        sysfs.addDevice("1-2", 0x046d, 0xc52b, "USB Receiver");
        // Shows up as a port with an empty description, but is missing from the USB device list.
        sysfs.addDevice("1-3", 0x1209, 0x7001, QByteArray(), "ttyACM1"); // no product string
        sysfs.addDevice("1-4.2", 0x1209, 0x7003, "Quorvane KX-3", "ttyACM2");
        // A tty with no USB parent, which appears in neither list.
        sysfs.addPlatformTty("ttyS0");

        const UsbScan scan = Platform::scanUsbSysfs(sysfs.root());
        QVERIFY(scan.ok);
        QStringList devices;
        // Width 4 with '0' fill pads IDs, so 0x46d becomes "046d". The port list below uses width
        // 0, so it gets no padding.
        for (const UsbDeviceInfo& d : scan.devices)
            devices << QStringLiteral("%1:%2 %3").arg(d.vendorId, 4, 16, QLatin1Char('0')).arg(d.productId, 4, 16, QLatin1Char('0')).arg(QString::fromUtf8(d.product));
        // Three of the four devices: the one without a product string is left out.
        QCOMPARE(devices, (QStringList{"1209:7001 Quorvane ZRT-10", "046d:c52b USB Receiver", "1209:7003 Quorvane KX-3"}));

        QStringList ports;
        for (const SerialPortListing& p : Platform::serialPortsSysfs(sysfs.root()))
            ports << QStringLiteral("%1 %2 %3:%4 %5 %6").arg(p.portName, p.systemLocation).arg(p.vendorId, 0, 16).arg(p.productId, 0, 16).arg(p.description, p.manufacturer);
        // Only USB devices that have a tty appear, so "1-2" is absent.
        QCOMPARE(ports, (QStringList{"ttyACM0 /dev/ttyACM0 1209:7001 Quorvane ZRT-10 Quorvane",
                                     "ttyACM1 /dev/ttyACM1 1209:7001  Quorvane",
                                     "ttyACM2 /dev/ttyACM2 1209:7003 Quorvane KX-3 Quorvane"}));

        // Removing one device drops it from both scans, leaving two entries in each.
        sysfs.removeDevice("1-1");
        QCOMPARE(Platform::scanUsbSysfs(sysfs.root()).devices.size(), 2);
        QCOMPARE(Platform::serialPortsSysfs(sysfs.root()).size(), 2);

        // A root that does not exist sets ok to false rather than returning an empty success.
        QVERIFY(!Platform::scanUsbSysfs(sysfs.root() + "/missing").ok);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
