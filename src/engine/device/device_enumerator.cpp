/*
 * Gives the process one place to ask for USB devices and serial ports. The system implementation
 * chooses sysfs or libusb with QSerialPortInfo on each call, following Platform::usbSource().
 * instance() returns an installed test enumerator if there is one, otherwise a shared system one.
 */
#include "engine/device/device_enumerator.h"

#include "engine/platform/platform.h"

#include <QSerialPortInfo>

namespace {

// The host's own view: USB product strings and serial ports from sysfs where the
// platform has it (nothing is opened), otherwise from libusb and QSerialPortInfo.
class SystemDeviceEnumerator final : public DeviceEnumerator
{
public:
    explicit SystemDeviceEnumerator(QString sysfsRoot) : sysfsRoot(std::move(sysfsRoot)) {}

    UsbScan scanUsb() override
    {
        // The source is asked on each call, not stored, so both methods always agree on it.
        if (Platform::usbSource() == Platform::UsbSource::Sysfs)
            return Platform::scanUsbSysfs(sysfsRoot);
        return Platform::scanUsbLibusb();
    }

    QList<SerialPortListing> serialPorts() override
    {
        if (Platform::usbSource() == Platform::UsbSource::Sysfs)
            return Platform::serialPortsSysfs(sysfsRoot);
        QList<SerialPortListing> ports;
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : infos) {
            SerialPortListing port;
            port.portName = info.portName();
            // Ports that report no vendor or product id get 0, so they match no table key whose id
            // is not 0.
            port.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
            port.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
            port.description = info.description();
            port.systemLocation = info.systemLocation();
            port.serialNumber = info.serialNumber();
            port.manufacturer = info.manufacturer();
            ports.append(port);
        }
        return ports;
    }

private:
    QString sysfsRoot;
};

DeviceEnumerator* testEnumerator = nullptr;

} // namespace

DeviceEnumerator& DeviceEnumerator::instance()
{
    // Built on first use, reading the platform's default sysfs root.
    static SystemDeviceEnumerator system{QLatin1String(Platform::defaultSysfsRoot)};
    return testEnumerator ? *testEnumerator : system;
}

void DeviceEnumerator::setInstanceForTesting(DeviceEnumerator* enumerator)
{
    // The pointer is not owned; the caller keeps it alive until it passes nullptr.
    testEnumerator = enumerator;
}

std::unique_ptr<DeviceEnumerator> DeviceEnumerator::createSystem(const QString& sysfsRoot)
{
    // An instance of its own, apart from instance(), so a fake tree does not affect the shared
    // enumerator.
    return std::make_unique<SystemDeviceEnumerator>(sysfsRoot);
}
