// Firmware upgrade speed next to the protocol floor.
//
// The upgrade dialog sends a 16 KiB image to the simulated bootloader on a
// pseudo-terminal, through the real SerialPort. The bootloader erases at once and
// acknowledges every block immediately, so what remains is the protocol's own pause:
// each 64-byte block waits 30 ms after the previous acknowledgement. The floor is
// blocks x 30 ms; the wall time runs from the start of the upgrade (erase command)
// to the state that reports success.
//
// On a busy machine the pseudo-terminal's own delivery latency adds to every block.
// A bare exchange on the same machine at the same moment (QSerialPort writes 64 bytes,
// the master end answers 7, the next write 30 ms after the answer) shows that part;
// the third figure is the upgrade's time over that baseline, i.e. the dialog's own cost.
#include "device/serialport.h"
#include "support/fake_device_enumerator.h"
#include "support/pedal_simulator.h"
#include "support/pty_pair.h"
#include "upgrade/upgrade_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

#include "report.h"

namespace {

constexpr int imageSize = 16 * 1024;
constexpr int runs = 2; // best of: load spikes only ever add time
constexpr double targetRatio = 1.10;

int targets = 0;
int met = 0;

void figure(const char* metric, double value, const char* unit, bool ok, const char* target, int decimals)
{
    ++targets;
    met += ok ? 1 : 0;
    std::printf("%s: %.*f %s (target %s)\n", metric, decimals, value, unit, target);
    std::fflush(stdout);
}

QByteArray image()
{
    QByteArray bytes(imageSize, Qt::Uninitialized);
    for (int i = 0; i < imageSize; ++i)
        bytes[i] = char((i * 7 + i / 64) & 0xFF);
    return bytes;
}

using BenchReport::waitFor;

// One upgrade on fresh objects; the wall time in ms, or a negative value on failure.
double runOnce(const QByteArray& firmware)
{
    FakeDeviceEnumerator bus;
    PedalSimulator device;
    if (!device.start())
        return -1;
    device.setMode(PedalSimulator::Mode::Bootloader);
    device.setEraseDelay(0);
    device.setExpectedImageSize(firmware.size());

    SerialPortListing listing;
    listing.portName = QStringLiteral("ttyACM90");
    listing.systemLocation = device.slavePath();
    listing.vendorId = 0x1209;
    listing.productId = 0x7002;
    listing.description = QStringLiteral("ZRT-10 BootLoader");
    bus.ports << listing;

    QComboBox box;
    SerialPort port(&box, QStringLiteral("Quorvane"));
    // Destroyed before the port; its pending report timers go with it.
    auto dialog = std::make_unique<upgrade_dialog>(nullptr, &port);
    dialog->autoupdateflag = true; // driven like the automatic upgrade: no online check
    dialog->refreshDeviceList();
    dialog->on_pushButton_clicked();
    if (dialog->state != upgrade_dialog::Connected)
        return -1;
    if (!waitFor([&] { return !dialog->currentFirmware.isEmpty(); }, 2000))
        return -1;
    dialog->firmware = firmware;

    QElapsedTimer clock;
    clock.start();
    dialog->on_pushButton_4_clicked();
    const bool done = waitFor(
        [&] {
            return dialog->state == upgrade_dialog::FinishedSuccess || dialog->state == upgrade_dialog::Idle;
        },
        60000);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!done || dialog->state != upgrade_dialog::FinishedSuccess || device.receivedImage() != firmware)
        return -1;
    dialog.reset();
    return ms;
}

// The protocol's mechanics without the dialog: blocks x (30 ms pause + pty round trip).
double baselineOnce(int blocks)
{
    PtyPair pty;
    if (!pty.open())
        return -1;
    QSerialPort serial;
    serial.setPortName(pty.slavePath());
    serial.setBaudRate(115200);
    if (!serial.open(QIODevice::ReadWrite))
        return -1;
    const QByteArray block(upgrade_dialog::kBlockSize, char(0x5A));
    const QByteArray ack = upgrade_dialog::kChunkAck;
    int pending = 0;
    QSocketNotifier master(pty.masterFd(), QSocketNotifier::Read);
    QObject::connect(&master, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending += int(n);
        for (; pending >= block.size(); pending -= block.size()) {
            const ssize_t w = ::write(pty.masterFd(), ack.constData(), size_t(ack.size()));
            Q_UNUSED(w)
        }
    });
    int acked = 0;
    QByteArray answer;
    auto sendNext = [&] {
        serial.write(block);
        serial.flush();
    };
    QObject::connect(&serial, &QSerialPort::readyRead, [&] {
        answer += serial.readAll();
        while (answer.size() >= ack.size()) {
            answer.remove(0, ack.size());
            if (++acked < blocks)
                QTimer::singleShot(upgrade_dialog::kBlockPauseMs, Qt::PreciseTimer, &serial, sendNext);
        }
    });
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(upgrade_dialog::kBlockPauseMs, Qt::PreciseTimer, &serial, sendNext);
    if (!waitFor([&] { return acked >= blocks; }, 60000))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QByteArray firmware = image();
    const int blocks = (imageSize + upgrade_dialog::kBlockSize - 1) / upgrade_dialog::kBlockSize;
    const double floorMs = blocks * double(upgrade_dialog::kBlockPauseMs);

    // Upgrade and baseline alternate, so both see the same load.
    QVector<double> times;
    QVector<double> baselines;
    for (int i = 0; i < runs; ++i) {
        const double ms = runOnce(firmware);
        const double bare = baselineOnce(blocks);
        if (ms < 0 || bare < 0) {
            std::printf("upgrade run %d failed\n", i + 1);
            std::printf("bench upgrade: 0 of 3 targets met\n");
            return 1;
        }
        times << ms;
        baselines << bare;
    }
    const double best = *std::min_element(times.begin(), times.end());
    const double baseline = *std::min_element(baselines.begin(), baselines.end());
    const double ratio = best / floorMs;

    char target[64];
    std::snprintf(target, sizeof target, "<= %.0f ms, %d blocks x 30 ms x %.2f", floorMs * targetRatio, blocks,
                  targetRatio);
    figure("upgrade 16 KiB wall time (best of 2)", best, "ms", best <= floorMs * targetRatio, target, 0);
    figure("upgrade 16 KiB ratio to protocol floor", ratio, "x", ratio <= targetRatio, "<= 1.10", 3);
    std::snprintf(target, sizeof target, "<= 1.05; bare exchange %.0f ms", baseline);
    figure("upgrade 16 KiB ratio to bare pty exchange", best / baseline, "x", best / baseline <= 1.05, target, 3);
    std::printf("bench upgrade: %d of %d targets met\n", met, targets);
    return 0;
}
