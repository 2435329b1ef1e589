/*
 * Filters one USB scan by a byte substring of the product string.
 */
#include "engine/device/list_devices.h"

#include "engine/device/device_enumerator.h"

DeviceTable ListDevices(const char* pattern)
{
    DeviceTable table;
    const UsbScan scan = DeviceEnumerator::instance().scanUsb();
    // A bus that could not be listed gives the same empty table as a bus with no match.
    if (!scan.ok)
        return table;
    const QByteArray needle(pattern);
    for (const UsbDeviceInfo& device : scan.devices) {
        // Byte comparison, case-sensitive, as the descriptor was read.
        if (device.product.contains(needle))
            table.insert(qMakePair(device.productId, device.vendorId), QString::fromUtf8(device.product));
    }
    return table;
}
