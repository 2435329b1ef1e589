// Whole-controller backup and restore next to the floor of the exchanges they need.
//
// The window backs up the simulated controller's 9 x 16 store and restores it, over a
// pseudo-terminal through the real SerialPort. Backup needs one query per slot; restore
// a set and a read-back query per slot. The floor is the same number of bare request/
// reply exchanges in the same run: a plain QSerialPort writes a request, waits for the
// simulator's complete answer, writes the next. Each time runs from the first request
// on the line to the box that reports the end (after the file is written, for backup);
// the ratio is that time over the floor.
#include "app/widget.h"
#include "device/serialport.h"
#include "protocol/frames.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pedal_simulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int jacks = 9;
constexpr int slots_ = jacks * 16;
constexpr int runs = 3; // best of: load spikes only ever add time
constexpr double targetRatio = 1.2;

int targets = 0;
int met = 0;

void figure(const char* metric, double value, const char* unit, bool ok, const char* target)
{
    ++targets;
    met += ok ? 1 : 0;
    std::printf("%s: %.2f %s (target %s)\n", metric, value, unit, target);
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Bare exchanges: each request written once its predecessor's answer is complete.
double bareExchanges(const QString& portName, const QList<QPair<QByteArray, int>>& requests)
{
    QSerialPort port(portName);
    if (!port.open(QIODevice::ReadWrite))
        return -1;
    port.setBaudRate(115200);
    QElapsedTimer clock;
    clock.start();
    for (const auto& request : requests) {
        port.write(request.first);
        QByteArray answer;
        if (!waitFor(
                [&] {
                    answer += port.readAll();
                    return answer.size() >= request.second;
                },
                3000))
            return -1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    port.close();
    return ms;
}

QList<QPair<QByteArray, int>> backupRequests()
{
    QList<QPair<QByteArray, int>> list;
    for (int i = 0; i < slots_; ++i)
        list.append({Protocol::queryShort(i / 16, i % 16), 24});
    return list;
}

QList<QPair<QByteArray, int>> restoreRequests(PedalSimulator& device)
{
    QList<QPair<QByteArray, int>> list;
    for (int i = 0; i < slots_; ++i) {
        QByteArray set = device.record(i / 16, i % 16);
        set[4] = char(0x10);
        set[5] = char(0x03);
        list.append({set, 9});
        list.append({Protocol::queryShort(i / 16, i % 16), 24});
    }
    return list;
}

QAction* action(Widget& window, const QString& text)
{
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Runs a File menu entry: answers its file dialog with path and its final box with OK;
// the time from the first request written to the final box, in ms (negative: failed).
double timedRun(Widget& window, SerialPort* port, const QString& entry, const QString& path)
{
    QElapsedTimer clock;
    bool started = false;
    auto first = QObject::connect(port, &SerialPort::txBytes, [&] {
        if (!started) {
            started = true;
            clock.start();
        }
    });
    double ms = -1;
    ModalWatcher watcher([&](QWidget* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            ModalWatcher::chooseFile(files, path);
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            if (started && ms < 0)
                ms = clock.nsecsElapsed() / 1e6;
            std::fprintf(stderr, "%s\n", qPrintable(box->text().left(120)));
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->close();
        }
    });
    watcher.answerAll();
    action(window, entry)->trigger();
    QObject::disconnect(first);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());

    FakeDeviceEnumerator bus;
    PedalSimulator device;
    device.setJackCount(jacks);
    if (!device.start()) {
        std::printf("bench backup: 0 of 4 targets met\n");
        return 1;
    }
    for (int i = 0; i < slots_; ++i) {
        QByteArray r = PedalSimulator::defaultRecord(i / 16, i % 16);
        r[11] = char(i % 128);
        r[13] = char(i % 50);
        device.setRecord(i / 16, i % 16, r);
    }

    double bestBackup = 1e18, bestRestore = 1e18, floorBackup = 1e18, floorRestore = 1e18;
    for (int run = 0; run < runs; ++run) {
        floorBackup = std::min(floorBackup, bareExchanges(device.slavePath(), backupRequests()));
        floorRestore = std::min(floorRestore, bareExchanges(device.slavePath(), restoreRequests(device)));

        Widget window;
        window.show();
        bus.plug("Quorvane ZRT-30", 0x1209, 0x7001, device.slavePath());
        auto* port = window.findChild<SerialPort*>();
        port->initPort();
        window.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        auto* pedals = window.findChild<QComboBox*>(QStringLiteral("Pedal_Number"));
        if (!waitFor([&] { return pedals->count() == jacks; }, 3000))
            break;
        waitFor([] { return false; }, 800); // the connection's delayed requests are over

        const QString path = folder.filePath(QStringLiteral("bench-%1.ini").arg(run));
        const double backup = timedRun(window, port, QStringLiteral("Back Up Controller…"), path);
        const double restore = timedRun(window, port, QStringLiteral("Restore Controller…"), path);
        if (backup > 0)
            bestBackup = std::min(bestBackup, backup);
        if (restore > 0)
            bestRestore = std::min(bestRestore, restore);
        window.findChild<QPushButton*>(QStringLiteral("connectButton"))->click(); // disconnect
        bus.unplug(device.slavePath());
        waitFor([] { return false; }, 100);
    }

    figure("backup_time_144_slots", bestBackup, "ms", bestBackup < 1e17, "measured");
    figure("backup_floor_144_exchanges", floorBackup, "ms", floorBackup > 0, "measured");
    const double backupRatio = bestBackup / floorBackup;
    figure("backup_ratio_to_floor", backupRatio, "x", backupRatio <= targetRatio, "<= 1.2");
    figure("restore_time_144_slots", bestRestore, "ms", bestRestore < 1e17, "measured");
    figure("restore_floor_288_exchanges", floorRestore, "ms", floorRestore > 0, "measured");
    const double restoreRatio = bestRestore / floorRestore;
    figure("restore_ratio_to_floor", restoreRatio, "x", restoreRatio <= targetRatio, "<= 1.2");
    std::printf("bench backup: %d of %d targets met\n", met, targets);
    return 0;
}
