/*
 * Pairs each listed serial port with the USB device table by (productId, vendorId) to name
 * attached controllers. It can also try to open one and ask the connection doctor why it failed.
 */
#include "engine/device/discovery.h"

#include "engine/backup/backup_helpers.h"
#include "engine/device/device_enumerator.h"
#include "engine/device/list_devices.h"

#include <QSerialPort>

namespace Discovery {

QVector<Controller> controllers(const QString& brandWord)
{
    const DeviceTable table = ListDevices(brandWord.toUtf8().constData());
    QVector<Controller> found;
    for (const SerialPortListing& port : DeviceEnumerator::instance().serialPorts()) {
        // Same key order as ListDevices(). Each port of a matching device gives one entry.
        const auto key = qMakePair(port.productId, port.vendorId);
        if (!table.contains(key))
            continue;
        Controller controller;
        controller.portName = port.portName;
        // Ports without a system location are opened by their name.
        controller.location = port.systemLocation.isEmpty() ? port.portName : port.systemLocation;
        controller.product = table.value(key);
        controller.model = BackupHelpers::withoutBrand(controller.product, brandWord);
        controller.serialNumber = port.serialNumber;
        found.append(controller);
    }
    return found;
}

Access tryOpen(const Controller& controller, const QString& brandWord)
{
    QSerialPort port(controller.location);
    Access access;
    // A successful open is closed at once; only the outcome is kept.
    access.opens = port.open(QIODevice::ReadWrite);
    if (access.opens) {
        port.close();
        return access;
    }
    access.advice = ConnectionDoctor::diagnoseOpenFailure(
        ConnectionDoctor::gatherFacts(brandWord, controller.portName, port.errorString()));
    return access;
}

} // namespace Discovery
