// Whole-controller backup and restore next to the floor of the exchanges they need.
//
// The window backs up the simulated controller's 9 x 16 store and restores it, over a
// pseudo-terminal through the real SerialPort. Backup needs one query per slot; restore
// first reads every slot into a snapshot of what it overwrites, then needs a set and a
// read-back query per slot. The floor is the same number of bare request/reply exchanges
// in the same run: a plain QSerialPort writes a request, waits for the simulator's
// complete answer, writes the next. Each time runs from the first request on the line to
// the box that reports the end (after the file is written, for backup), less the time a
// question waits for its answer (restore asks before it writes); the ratio is that time
// over the floor.
//
// The simulator answers each request 1 ms after it arrived, as a controller on USB does
// at best (a full-speed device is polled once per 1 ms frame); both sides see the same
// delay. The same ratio with an instant simulator is printed for reference: there it
// weighs only the program's own work per slot against a bare pty round trip.
#include "app/widget.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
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

#include "report.h"

namespace {

using namespace BenchReport;

constexpr int jacks = 9;
constexpr int slots_ = jacks * 16;
constexpr int runs = 3; // best of: load spikes only ever add time
constexpr double targetRatio = 1.2;




// The lowest of the measured times; a failed run (negative) never counts as fast.
void keepBest(double& best, double ms)
{
    if (ms > 0)
        best = std::min(best, ms);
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
    QList<QPair<QByteArray, int>> list = backupRequests(); // the snapshot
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

// Runs a File menu entry: answers its file dialog with path and its boxes with OK; the
// time the line is busy, from a request written to the next box, summed over the run, in
// ms (negative: failed). The time a box waits for its answer does not count.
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
            if (started)
                ms = std::max(ms, 0.0) + clock.nsecsElapsed() / 1e6;
            started = false;
            std::fprintf(stderr, "%s\n", qPrintable(box->text().left(120)));
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        }
    });
    watcher.answerAll();
    action(window, entry)->trigger();
    QObject::disconnect(first);
    return ms;
}

// Best times of the window and of bare exchanges with the simulator answering after
// replyDelayMs; a side that never completed keeps 1e18.
struct Times
{
    double backup = 1e18, restore = 1e18, backupFloor = 1e18, restoreFloor = 1e18;
};

Times measure(PedalSimulator& device, FakeDeviceEnumerator& bus, const QTemporaryDir& folder, int replyDelayMs)
{
    device.setReplyDelay(replyDelayMs);
    Times t;
    for (int run = 0; run < runs; ++run) {
        keepBest(t.backupFloor, bareExchanges(device.slavePath(), backupRequests()));
        keepBest(t.restoreFloor, bareExchanges(device.slavePath(), restoreRequests(device)));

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

        const QString path = folder.filePath(QStringLiteral("bench-%1-%2.ini").arg(replyDelayMs).arg(run));
        const double backup = timedRun(window, port, QStringLiteral("Back Up Controller…"), path);
        const double restore = timedRun(window, port, QStringLiteral("Restore Controller…"), path);
        keepBest(t.backup, backup);
        keepBest(t.restore, restore);
        window.findChild<QPushButton*>(QStringLiteral("connectButton"))->click(); // disconnect
        bus.unplug(device.slavePath());
        waitFor([] { return false; }, 100);
    }

    return t;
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
        std::printf("bench backup: 0 of 2 targets met\n");
        return 1;
    }
    for (int i = 0; i < slots_; ++i) {
        QByteArray r = PedalSimulator::defaultRecord(i / 16, i % 16);
        r[11] = char(i % 128);
        r[13] = char(i % 50);
        device.setRecord(i / 16, i % 16, r);
    }

    const Times instant = measure(device, bus, folder, 0);
    const Times t = measure(device, bus, folder, 1);

    const auto done = [](double a, double b) { return a < 1e17 && b < 1e17; };
    reference("backup_time_144_slots", t.backup, "ms");
    reference("backup_floor_144_exchanges", t.backupFloor, "ms");
    const double backupRatio = t.backup / t.backupFloor;
    figure("backup_ratio_to_floor", backupRatio, "x", done(t.backup, t.backupFloor) && backupRatio <= targetRatio, "<= 1.2");
    reference("restore_time_144_slots", t.restore, "ms");
    reference("restore_floor_432_exchanges", t.restoreFloor, "ms");
    const double restoreRatio = t.restore / t.restoreFloor;
    figure("restore_ratio_to_floor", restoreRatio, "x", done(t.restore, t.restoreFloor) && restoreRatio <= targetRatio, "<= 1.2");
    reference("backup_ratio_instant_simulator", instant.backup / instant.backupFloor, "x");
    reference("restore_ratio_instant_simulator", instant.restore / instant.restoreFloor, "x");
    summary("backup");
    return 0;
}
