// quillmar-cli: process start, and a whole-controller backup against the floor of its
// exchanges.
//
// Start: `quillmar-cli --version` against a bare QCoreApplication that prints a version,
// run alternately, median of each. Backup: `quillmar-cli backup FILE --port PTY` of the
// simulated 9 x 16 store, timed from the process start to its exit (everything the user
// waits for: start, identify, 144 queries, the file written). Its floor is the same
// number of bare request/reply exchanges as the simulator received during the run (every
// request the command made), written by a plain QSerialPort one after the other in this
// process. The simulator answers each request 1 ms after it arrived, as a controller on
// USB does at best; both sides see the same delay.
#include "support/pedal_simulator.h"
#include "engine/protocol/frames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "report.h"

namespace {

using namespace BenchReport;

constexpr int jacks = 9;
constexpr int startRuns = 21;
constexpr int backupRuns = 5;




double median(std::vector<double> values)
{
    if (values.empty())
        return 1e18;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}


// One run of a program to its exit, in ms; negative when it failed. The event loop runs
// meanwhile, so the simulator answers.
QElapsedTimer runClock; // started with the process of the run

double timedProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer& clock = runClock;
    clock.start();
    process.start(program, args);
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
        return -1;
    const double ms = clock.nsecsElapsed() / 1e6;
    process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ms : -1;
}

// count bare query exchanges with 24-byte replies, as many as the command made.
QList<QPair<QByteArray, int>> queries(int count)
{
    QList<QPair<QByteArray, int>> list;
    for (int i = 0; i < count; ++i)
        list.append({Protocol::queryShort((i / 16) % jacks, i % 16), 24});
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // The command's snapshots and settings stay in the scratch folder.
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());

    // Start.
    std::vector<double> cliStarts, bareStarts;
    for (int run = 0; run < startRuns; ++run) {
        const double cli = timedProcess(QStringLiteral(QUILLMAR_CLI), {QStringLiteral("--version")});
        const double bare = timedProcess(QStringLiteral(QUILLMAR_CLI_BARE), {});
        if (cli > 0)
            cliStarts.push_back(cli);
        if (bare > 0)
            bareStarts.push_back(bare);
    }
    const double cliStart = median(cliStarts), bareStart = median(bareStarts);
    reference("cli_version_start_median", cliStart, "ms");
    reference("bare_qcoreapplication_start_median", bareStart, "ms");
    const double startRatio = cliStart / bareStart;
    figure("cli_start_ratio_to_bare", startRatio,
           "x", cliStarts.size() == size_t(startRuns) && startRatio <= 2.0, "<= 2");

    // Backup.
    PedalSimulator device;
    device.setJackCount(jacks);
    device.setCapabilityReport(0);
    if (!device.start()) {
        std::printf("bench cli: 0 of 2 targets met\n");
        return 1;
    }
    for (int i = 0; i < jacks * 16; ++i) {
        QByteArray r = PedalSimulator::defaultRecord(i / 16, i % 16);
        r[11] = char(i % 128);
        device.setRecord(i / 16, i % 16, r);
    }
    device.setReplyDelay(1);
    int requests = 0;
    double firstRequestMs = 0, lastRequestMs = 0;
    QObject::connect(&device, &PedalSimulator::requestReceived, [&] {
        lastRequestMs = runClock.nsecsElapsed() / 1e6;
        if (requests++ == 0)
            firstRequestMs = lastRequestMs;
    });

    std::vector<double> backups, floors, untilFirst, afterLast;
    int requestsPerRun = 0;
    for (int run = 0; run < backupRuns; ++run) {
        requests = 0;
        const QString file = folder.filePath(QStringLiteral("backup-%1.ini").arg(run));
        const double ms = timedProcess(QStringLiteral(QUILLMAR_CLI),
                                       {QStringLiteral("backup"), file, QStringLiteral("--port"), device.slavePath()});
        if (ms > 0) {
            backups.push_back(ms);
            untilFirst.push_back(firstRequestMs);
            afterLast.push_back(ms - lastRequestMs);
        }
        requestsPerRun = std::max(requestsPerRun, requests);
        const double floor = bareExchanges(device.slavePath(), queries(requests));
        if (floor > 0)
            floors.push_back(floor);
    }
    const double backup = median(backups), floor = median(floors);
    reference("cli_backup_144_slots_median", backup, "ms");
    std::printf("cli_backup_requests: %d (reference)\n", requestsPerRun);
    reference("cli_backup_start_to_first_request_median", median(untilFirst), "ms");
    reference("cli_backup_last_request_to_exit_median", median(afterLast), "ms");
    reference("floor_same_exchanges_median", floor, "ms");
    const double backupRatio = backup / floor;
    figure("cli_backup_ratio_to_floor", backupRatio, "x",
           backups.size() == size_t(backupRuns) && backupRatio <= 1.1, "<= 1.1");
    summary("cli");
    return 0;
}
