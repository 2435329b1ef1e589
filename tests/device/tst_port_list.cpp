// The port list: controllers found by USB product string, kept current by the rescan.
#include "engine/platform/platform.h"
#include "engine/device/list_devices.h"
#include "device/serialport.h"
#include "support/fake_device_enumerator.h"
#include "support/fake_sysfs.h"

#include <QComboBox>
#include <QTest>

namespace {

// Collects the visible texts in row order.
QStringList itemTexts(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// Collects the port name each row stores under Qt::UserRole, which the tests check apart from the
// shown text.
QStringList itemPorts(const QComboBox& box)
{
    QStringList ports;
    for (int i = 0; i < box.count(); ++i)
        ports << box.itemData(i, Qt::UserRole).toString();
    return ports;
}

// Product strings shared by several tests; each starts with the brand string passed to SerialPort,
// which is what makes it match.
const QByteArray zrt10 = "Quorvane ZRT-10";
const QByteArray kx3 = "Quorvane KX-3";

} // namespace

class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void matchingDeviceListedWithItsPort()
    {
        FakeDeviceEnumerator bus;
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM0");
        QComboBox box;
        // Constructing SerialPort with the box fills it at once, without an explicit scan.
        SerialPort port(&box, "Quorvane");
        QCOMPARE(itemTexts(box), QStringList{"Quorvane ZRT-10"});
        QCOMPARE(itemPorts(box), QStringList{"ttyACM0"});
        QCOMPARE(box.currentIndex(), 0);
    }

    // Each row gives a USB device and a port listing that must not pair up, so nothing may be
    // listed.
    void ignoredDevicesAndPorts_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("usbVendor");
        QTest::addColumn<int>("usbProduct");
        QTest::addColumn<int>("portVendor");
        QTest::addColumn<int>("portProduct");
        QTest::newRow("other brand") << QByteArray("Acme Pedal") << 0x1209 << 0x7001 << 0x1209 << 0x7001;
        // The brand match is case-sensitive: an upper-case product string is ignored.
        QTest::newRow("brand in other case") << QByteArray("QUORVANE ZRT-10") << 0x1209 << 0x7001 << 0x1209
                                             << 0x7001;
        QTest::newRow("port of another device") << zrt10 << 0x1209 << 0x7001 << 0x0403 << 0x6001;
        // Swapped vendor and product ids on the port must not match, so the pair is compared in
        // order.
        QTest::newRow("ids swapped") << zrt10 << 0x1209 << 0x7001 << 0x7001 << 0x1209;
        // A port with zero ids cannot be tied to any USB device.
        QTest::newRow("port without usb ids") << zrt10 << 0x1209 << 0x7001 << 0 << 0;
    }
    void ignoredDevicesAndPorts()
    {
        QFETCH(QByteArray, product);
        QFETCH(int, usbVendor);
        QFETCH(int, usbProduct);
        QFETCH(int, portVendor);
        QFETCH(int, portProduct);
        FakeDeviceEnumerator bus;
        // The USB entry and the port listing are added separately rather than through plug, so
        // their ids can differ.
        bus.usb.devices.append({usbVendor, usbProduct, product});
        SerialPortListing listing;
        listing.portName = "ttyACM0";
        listing.vendorId = portVendor;
        listing.productId = portProduct;
        bus.ports.append(listing);
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        QCOMPARE(box.count(), 0);
    }

    void matchingDeviceWithoutSerialPortNotListed()
    {
        FakeDeviceEnumerator bus;
        // A matching USB device with no port listing leaves nothing to open, so nothing is listed.
        bus.usb.devices.append({0x1209, 0x7001, zrt10});
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        QCOMPARE(box.count(), 0);
    }

    // Two controllers of one product string are both listed, each with its port; the
    // product string stays at the start of the text, where the model rules read it.
    void identicalControllersBothListed()
    {
        FakeDeviceEnumerator bus;
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM0");
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        QCOMPARE(itemTexts(box), QStringList{"Quorvane ZRT-10"});
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM1");
        port.initPort();
        // A second scan with nothing changed must leave both entries as they are.
        port.initPort();
        // Two entries with one product string each get their port in parentheses; once only one is
        // left, the plain string returns.
        QCOMPARE(itemTexts(box), (QStringList{"Quorvane ZRT-10 (ttyACM0)", "Quorvane ZRT-10 (ttyACM1)"}));
        QCOMPARE(itemPorts(box), (QStringList{"ttyACM0", "ttyACM1"}));

        // Unplugging the first leaves the second reachable, under its own port.
        box.setCurrentIndex(0);
        bus.unplug("ttyACM0");
        port.initPort();
        QCOMPARE(itemTexts(box), QStringList{"Quorvane ZRT-10"});
        QCOMPARE(itemPorts(box), QStringList{"ttyACM1"});
        // The selection moves from the removed first row to the remaining one, whose data is
        // ttyACM1.
        QCOMPARE(box.currentData(Qt::UserRole).toString(), QString("ttyACM1"));
    }

    void newDevicesAppendedExistingKeepPlaceAndPort()
    {
        FakeDeviceEnumerator bus;
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM0");
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        bus.ports.prepend(bus.ports.takeLast()); // enumeration order changes between scans
        bus.plug(kx3, 0x1209, 0x7003, "ttyACM1");
        // The new port is moved to the front too, so it is enumerated first; the old entry still
        // keeps row 0, and the new one is appended.
        bus.ports.prepend(bus.ports.takeLast());
        port.initPort();
        QCOMPARE(itemTexts(box), (QStringList{"Quorvane ZRT-10", "Quorvane KX-3"}));
        QCOMPARE(itemPorts(box), (QStringList{"ttyACM0", "ttyACM1"}));
    }

    void vanishedDeviceRemoved()
    {
        FakeDeviceEnumerator bus;
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM0");
        bus.plug(kx3, 0x1209, 0x7003, "ttyACM1");
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        // The second row is selected before the first vanishes; after the rescan the selection
        // stays on the same entry, now at row 0.
        box.setCurrentIndex(1);
        bus.unplug("ttyACM0");
        port.initPort();
        QCOMPARE(itemTexts(box), QStringList{"Quorvane KX-3"});
        QCOMPARE(itemPorts(box), QStringList{"ttyACM1"});
        QCOMPARE(box.currentText(), QString("Quorvane KX-3"));
    }

    // The system enumerator of this platform on a fake sysfs tree: the controller is
    // found without opening anything, and goes when it is unplugged.
    void systemEnumeratorReadsSysfs()
    {
        if (Platform::usbSource() != Platform::UsbSource::Sysfs)
            QSKIP("this platform lists USB devices through libusb");
        FakeSysfs sysfs;
        sysfs.addDevice("1-1", 0x1209, 0x7001, zrt10, "ttyACM0");
        // This device has no port and another brand, so it must not appear.
        sysfs.addDevice("1-2", 0x046d, 0xc52b, "USB Receiver");
        // createSystem gets the fake tree's root instead of the real one.
        const auto system = DeviceEnumerator::createSystem(sysfs.root());
        // Installed by hand instead of through FakeDeviceEnumerator. It is cleared at the end,
        // because system is destroyed with this scope.
        DeviceEnumerator::setInstanceForTesting(system.get());
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        QCOMPARE(itemTexts(box), QStringList{"Quorvane ZRT-10"});
        QCOMPARE(itemPorts(box), QStringList{"ttyACM0"});
        // Removing the device from the tree is enough for the next scan to drop it.
        sysfs.removeDevice("1-1");
        port.initPort();
        QCOMPARE(box.count(), 0);
        DeviceEnumerator::setInstanceForTesting(nullptr);
    }

    void rescanRunsEverySecond()
    {
        FakeDeviceEnumerator bus;
        QComboBox box;
        // initPort is never called here; the port's own rescan must notice the plug and the
        // unplug, each within 2500 ms.
        SerialPort port(&box, "Quorvane");
        QCOMPARE(box.count(), 0);
        bus.plug(kx3, 0x1209, 0x7003, "ttyACM4");
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 1, 2500);
        bus.unplug("ttyACM4");
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 0, 2500);
    }

    void usbFailureEmptiesTheList()
    {
        FakeDeviceEnumerator bus;
        bus.plug(zrt10, 0x1209, 0x7001, "ttyACM0");
        QComboBox box;
        SerialPort port(&box, "Quorvane");
        QCOMPARE(box.count(), 1);
        bus.usb.ok = false; // libusb could not start or list the bus
        // A failed USB listing clears the box rather than keeping the old entries.
        port.initPort();
        QCOMPARE(box.count(), 0);
        bus.usb.ok = true; // the next good scan fills it again
        // The refill is checked through initPort2, the other scan entry point.
        port.initPort2();
        QCOMPARE(itemTexts(box), QStringList{"Quorvane ZRT-10"});
    }

    void deviceTableKeysAndLastDeviceWins()
    {
        FakeDeviceEnumerator bus;
        // Four entries: two share an id pair, one has another brand, and one has a non-ASCII
        // product string given as UTF-8 bytes.
        bus.usb.devices = {{0x1209, 0x7001, "Quorvane ZRT-10 (old)"},
                           {0x0403, 0x6001, "FTDI cable"},
                           {0x1209, 0x7001, "Quorvane ZRT-10"},
                           {0x1209, 0x7002, QByteArray("Quorvane ZRT-20 \xc3\xa9")}};
        const DeviceTable table = ListDevices("Quorvane");
        // Two keys remain: the other brand is dropped, and the duplicate id pair collapses into
        // one.
        QCOMPARE(table.size(), 2);
        // Of the duplicate pair, the later entry is the one kept.
        QCOMPARE(table.value(qMakePair(0x7001, 0x1209)), QString("Quorvane ZRT-10"));
        // Product strings are decoded as UTF-8.
        QCOMPARE(table.value(qMakePair(0x7002, 0x1209)), QString::fromUtf8("Quorvane ZRT-20 é"));
        QVERIFY(!table.contains(qMakePair(0x1209, 0x7001))); // key is (product id, vendor id)
        bus.usb.ok = false;
        // A failed USB listing gives an empty table.
        QVERIFY(ListDevices("Quorvane").isEmpty());
    }
};

// Builds the application object and runs the private slots in declaration order.
QTEST_MAIN(TestPortList)
#include "tst_port_list.moc"
