// The port list rescan, as the 1 s timer runs it on the GUI thread, against a fake
// sysfs tree of 20 USB devices (two controllers with their serial ports, hubs,
// keyboard, storage and the like). On Linux the system enumerator reads product
// strings and serial ports from sysfs and opens no device, so a rescan is a few file
// reads. Each rescan is timed in wall-clock time on this (the GUI) thread.
#include "engine/platform/platform.h"
#include "engine/device/device_enumerator.h"
#include "device/serialport.h"
#include "support/fake_sysfs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int usbDevices = 20;
constexpr int rescans = 500;
constexpr double targetMs = 1.0;

int targets = 0;
int met = 0;

void figure(const char* metric, double value, const char* unit, bool ok, const char* target)
{
    ++targets;
    met += ok ? 1 : 0;
    std::printf("%s: %.3f %s (target %s)\n", metric, value, unit, target);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quillmar.*=false"));

    if (Platform::usbSource() != Platform::UsbSource::Sysfs) {
        std::printf("bench discovery: this platform lists USB devices through libusb; 0 of 0 targets met\n");
        return 0;
    }

    FakeSysfs sysfs;
    if (!sysfs.isValid()) {
        std::fprintf(stderr, "bench_discovery: no temporary folder\n");
        return 1;
    }
    sysfs.addDevice(QStringLiteral("1-1"), 0x1209, 0x7001, "Quorvane ZRT-10", QStringLiteral("ttyACM0"));
    sysfs.addDevice(QStringLiteral("1-2"), 0x1209, 0x7003, "Quorvane KX-3", QStringLiteral("ttyACM1"));
    sysfs.addDevice(QStringLiteral("1-3"), 0x0403, 0x6001, "FT232R USB UART", QStringLiteral("ttyUSB0"));
    for (int n = 4; n <= usbDevices; ++n)
        sysfs.addDevice(QStringLiteral("2-%1").arg(n), 0x046d, 0xc500 + n, "USB Device " + QByteArray::number(n));
    sysfs.addPlatformTty(QStringLiteral("ttyS0"));
    sysfs.addPlatformTty(QStringLiteral("ttyS1"));

    const auto system = DeviceEnumerator::createSystem(sysfs.root());
    DeviceEnumerator::setInstanceForTesting(system.get());
    QComboBox box;
    SerialPort port(&box, QStringLiteral("Quorvane"));
    if (box.count() != 2) {
        std::fprintf(stderr, "bench_discovery: %d controllers listed instead of 2\n", box.count());
        return 1;
    }

    QVector<double> ms;
    ms.reserve(rescans);
    QElapsedTimer clock;
    for (int n = 0; n < rescans; ++n) {
        clock.start();
        port.initPort();
        ms.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    char target[32];
    std::snprintf(target, sizeof target, "< %.0f", targetMs);
    const double median = ms.at(ms.size() / 2);
    figure("rescan with 20 USB devices, median of 500 (GUI thread, wall clock)", median, "ms", median < targetMs,
           target);
    std::printf("rescan with 20 USB devices, slowest of 500: %.3f ms (no target)\n", ms.last());
    DeviceEnumerator::setInstanceForTesting(nullptr);
    std::printf("bench discovery: %d of %d targets met\n", met, targets);
    return 0;
}
