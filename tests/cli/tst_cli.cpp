// quillmar-cli end to end: every command against the controller simulator on a
// pseudo-terminal, in-process (with a fake port list where discovery matters) and as
// the real binary for what only a process shows (streams, exit status, Ctrl+C).
#include "cli/cli.h"
#include "cli_run.h"
#include "engine/backup/backup_file.h"
#include "engine/backup/setup_text.h"
#include "engine/protocol/frames.h"
#include "support/fake_device_enumerator.h"
#include "support/pedal_simulator.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using Result = CliResult;

// Returns a copy of a slot record with the byte at one message offset replaced. Tests use it to
// make the simulator's stored slot drift from a saved file. The record is taken by value, so the
// caller's array is left as it was.
QByteArray recordWith(QByteArray record, Protocol::MsgSetPandelAsk::Byte byte, quint8 value)
{
    record[int(byte)] = char(value);
    return record;
}

// USB identifiers given to the fake port listings. Where two controllers are listed, the second
// uses kProduct + 1 so that the two listings differ.
constexpr int kVendor = 0x1A86, kProduct = 0x7523;

} // namespace

// Each test gets a fresh simulator on a pseudo-terminal. Commands reach it through --port, or
// through a FakeDeviceEnumerator in the tests where port discovery itself is checked.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLineErrors_data();
    void commandLineErrors();
    void listFindsControllersAndTellsWhyNone();
    void severalControllersNeedPort();
    void infoNamesModelFirmwareJacks();
    void getAndSetVerified();
    void setFailures_data();
    void setFailures();
    void backupThenRestoreWritesOnlyDifferences();
    void restoreRefusesBadFilesBeforeWriting_data();
    void restoreRefusesBadFilesBeforeWriting();
    void restoreSummarisesUnplugMidway();
    void snapshotsListAndRestore();
    void exportEditApply();
    void diffSources();
    void binaryStreamsAndInterrupt();

private:
    // Every call is a separate command run, so the only state carried between calls is in the
    // simulator, the files in dir and the snapshot folder.
    Result run(QStringList args) { return runCli(args); }
    // Appends --port with the simulator's pty so the command skips discovery. args is a copy, so a
    // list literal or a caller's list can be passed in.
    QStringList onSim(QStringList args) { return args << QStringLiteral("--port") << sim->slavePath(); }

    // Recreated in init and dropped in cleanup, so stored records, request logs and injected
    // faults never carry over from one test to the next.
    std::unique_ptr<PedalSimulator> sim;
    // One folder for the whole run. Tests that reuse a name such as setup.ini overwrite the
    // earlier test's file.
    QTemporaryDir dir;
};

void TestCli::init()
{
    sim = std::make_unique<PedalSimulator>();
    QVERIFY(sim->start());
    // Three jacks: other tests count 3 * 16 slots and expect jack 4 to be out of range.
    sim->setJackCount(3);
    sim->setCapabilityReport(0);
    // Each test sees only its own snapshots.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots"))
        .removeRecursively();
}

void TestCli::cleanup()
{
    // Drops the simulator so the next init starts one with no recorded requests or faults.
    sim.reset();
}

void TestCli::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on stdout for 0, stderr otherwise

    QTest::newRow("no command") << QStringList() << int(Cli::Usage) << "No command given";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << int(Cli::Usage) << "Unknown command: frobnicate";
    QTest::newRow("get without slot") << QStringList{"get", "1"} << int(Cli::Usage) << "Wrong number of arguments";
    QTest::newRow("unknown option") << QStringList{"list", "--fast"} << int(Cli::Usage) << "fast";
    QTest::newRow("restore with both") << QStringList{"restore", "a.ini", "--snapshot", "1"} << int(Cli::Usage)
                                       << "FILE or --snapshot";
    // The help text is expected to carry the table of exit statuses. The row checks one of its
    // lines, which goes to stdout because the status is Ok.
    QTest::newRow("help lists exit statuses") << QStringList{"--help"} << int(Cli::Ok)
                                              << "6  an input file was refused";
    // QUILLMAR_VERSION must be a string literal, because it is joined to the program name at
    // compile time.
    QTest::newRow("version") << QStringList{"--version"} << int(Cli::Ok) << "quillmar-cli " QUILLMAR_VERSION;
}

void TestCli::commandLineErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    const Result result = run(args);
    QCOMPARE(result.code, code);
    // On failure both streams are printed, so a message written to the wrong stream shows up in
    // the test log.
    QVERIFY2((code == 0 ? result.out : result.err).contains(said), qPrintable(result.out + result.err));
    if (code != 0)
        QVERIFY2(result.out.isEmpty(), qPrintable(result.out)); // messages never go to standard output
}

void TestCli::listFindsControllersAndTellsWhyNone()
{
    // The fake enumerator starts empty, so list finds no controller and exits with NoController.
    FakeDeviceEnumerator ports;
    Result none = run({"list"});
    QCOMPARE(none.code, int(Cli::NoController));
    QVERIFY2(none.err.contains("No Quorvane controller was found on USB."), qPrintable(none.err));

    ports.plug("Quorvane ZRT-20", kVendor, kProduct, sim->slavePath());
    ports.ports.last().serialNumber = QStringLiteral("A1B2");
    // The second listing points at a path that does not exist. It is reported, but list still
    // succeeds because the first controller opens.
    ports.plug("Quorvane KX-3", kVendor, kProduct + 1, QStringLiteral("/dev/quillmar-no-such-port"));
    Result text = run({"list"});
    QCOMPARE(text.code, int(Cli::Ok));
    // Text output is one tab-separated line per controller: path, description, model and serial
    // number. Here the model ZRT-20 is taken from the listing "Quorvane ZRT-20".
    QVERIFY2(text.out.contains(sim->slavePath() + "\tQuorvane ZRT-20\tZRT-20\tA1B2\n"), qPrintable(text.out));
    // The unopenable port is explained on stderr rather than left out.
    QVERIFY2(text.err.contains("quillmar-no-such-port cannot be opened"), qPrintable(text.err));

    Result json = run({"list", "--json"});
    QCOMPARE(json.code, int(Cli::Ok));
    // JSON keeps both entries in listing order. The one that could not be opened has opens false,
    // plus a non-empty cause and fix.
    const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0)["model"].toString(), QStringLiteral("ZRT-20"));
    QCOMPARE(array.at(0)["serialNumber"].toString(), QStringLiteral("A1B2"));
    QCOMPARE(array.at(0)["opens"].toBool(), true);
    QCOMPARE(array.at(1)["opens"].toBool(), false);
    QVERIFY(!array.at(1)["cause"].toString().isEmpty());
    QVERIFY(!array.at(1)["fix"].toString().isEmpty());
}

void TestCli::severalControllersNeedPort()
{
    // A second simulator gives two real ptys that could both open, so the CLI must not pick one by
    // itself.
    PedalSimulator second;
    QVERIFY(second.start());
    FakeDeviceEnumerator ports;
    ports.plug("Quorvane ZRT-10", kVendor, kProduct, sim->slavePath());
    ports.plug("Quorvane ZRT-10", kVendor, kProduct + 1, second.slavePath());
    const Result result = run({"info"});
    // With two candidates and no --port, info fails as a usage error and names both paths so the
    // user can choose.
    QCOMPARE(result.code, int(Cli::Usage));
    QVERIFY(result.err.contains(sim->slavePath()) && result.err.contains(second.slavePath()));

    // One controller listed: no --port needed.
    ports.unplug(second.slavePath());
    const Result one = run({"info"});
    QCOMPARE(one.code, int(Cli::Ok));
    QVERIFY2(one.out.contains("Model: ZRT-10"), qPrintable(one.out + one.err));
}

void TestCli::infoNamesModelFirmwareJacks()
{
    sim->setModelText("KX-3");
    sim->setVersionText("V2.1.0");
    const Result result = run(onSim({"info"}));
    QCOMPARE(result.code, int(Cli::Ok));
    QVERIFY2(result.out.contains("Model: KX-3"), qPrintable(result.out + result.err));
    QVERIFY(result.out.contains("Firmware: V2.1.0"));
    QVERIFY(result.out.contains("Jacks: 3"));
    QVERIFY2(result.out.contains("Features: response curve and trigger level, Tempo event, long-press trigger mode"),
             qPrintable(result.out));

    FakeDeviceEnumerator ports; // nothing listed: a port that is not there
    // An explicit --port that cannot be opened gives NoController, not Usage.
    const Result missing = run({"info", "--port", "/dev/quillmar-no-such-port"});
    QCOMPARE(missing.code, int(Cli::NoController));
    QVERIFY2(missing.err.contains("Cannot open /dev/quillmar-no-such-port"), qPrintable(missing.err));
}

void TestCli::getAndSetVerified()
{
    // Jack and slot are 1-based on the command line: jack 2 slot 5 lands in the simulator's
    // record(1, 4).
    const Result set = run(onSim({"set", "2", "5", "controller=7", "channel=3"}));
    QCOMPARE(set.code, int(Cli::Ok));
    const QByteArray stored = sim->record(1, 4);
    QCOMPARE(quint8(stored[Protocol::MsgSetPandelAsk::Data1]), quint8(7));
    // channel=3 is stored as 2, so the record holds the channel 0-based while the command line and
    // the get output show it 1-based.
    QCOMPARE(quint8(stored[Protocol::MsgSetPandelAsk::Channel]), quint8(2));
    // Both fields go to the controller in a single set request.
    QCOMPARE(sim->setRequests().size(), 1);

    const Result get = run(onSim({"get", "2", "5"}));
    QCOMPARE(get.code, int(Cli::Ok));
    QVERIFY2(get.out.startsWith("jack 2 slot 5:"), qPrintable(get.out));
    QVERIFY(get.out.contains("controller=7"));
    QVERIFY(get.out.contains("channel=3"));
    QCOMPARE(get.out, set.out); // set prints the slot as read back

    const Result beyond = run(onSim({"get", "4", "1"})); // three jacks
    // A jack beyond the controller's count is a usage error, and the message gives the valid
    // range.
    QCOMPARE(beyond.code, int(Cli::Usage));
    QVERIFY2(beyond.err.contains("jacks 1 to 3"), qPrintable(beyond.err));
}

void TestCli::setFailures_data()
{
    // fault picks one of the four cases in the switch in setFailures.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // An empty expected text only requires that stderr is not empty, since every string contains
    // the empty one.
    QTest::newRow("stores another value") << 0 << int(Cli::Mismatch) << "";
    QTest::newRow("refuses") << 1 << int(Cli::Mismatch) << "";
    QTest::newRow("does not answer") << 2 << int(Cli::NoAnswer) << "";
    QTest::newRow("bad field") << 3 << int(Cli::Usage) << "colour";
}

void TestCli::setFailures()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, said);
    QStringList args{"set", "1", "1", "controller=20"};
    switch (fault) {
    // The simulator stores 21 instead of the requested 20, so the value read back differs and the
    // result is Mismatch.
    case 0: sim->setStoreAlteration(Protocol::MsgSetPandelAsk::Data1, 21); break;
    // The controller answers with an error result code, which the CLI also reports as Mismatch.
    case 1: sim->setSetResultCode(Protocol::SetWrongPedalType); break;
    // No reply at all gives NoAnswer.
    case 2: sim->setDropReplies(true); break;
    // An unknown field name is a usage error. The check after the run shows that nothing was sent.
    case 3: args << "colour=red"; break;
    }
    const Result result = run(onSim(args));
    QCOMPARE(result.code, code);
    QVERIFY(!result.err.isEmpty());
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    if (fault == 3)
        QVERIFY(sim->setRequests().isEmpty()); // nothing written for a bad command line
}

void TestCli::backupThenRestoreWritesOnlyDifferences()
{
    const QString file = dir.filePath("setup.ini");
    const Result backup = run(onSim({"backup", file}));
    QCOMPARE(backup.code, int(Cli::Ok));
    // backup writes nothing to standard output; the data goes only to the file.
    QVERIFY(backup.out.isEmpty());
    BackupFile::Backup read;
    QString error;
    QVERIFY2(BackupFile::read(file, &read, &error), qPrintable(error));
    QCOMPARE(read.jacks, 3);
    // 16 slots per jack, so 48 entries for three jacks.
    QCOMPARE(read.entries.size(), 3 * 16);
    QCOMPARE(read.model, QStringLiteral("ZRT-10"));

    // The controller drifts from the file in two slots.
    sim->setRecord(0, 3, recordWith(sim->record(0, 3), Protocol::MsgSetPandelAsk::Data1, 64));
    sim->setRecord(2, 15, recordWith(sim->record(2, 15), Protocol::MsgSetPandelAsk::Channel, 9));

    // Indices in setRecord are 0-based, so record(0, 3) is jack 1 slot 4 and record(2, 15) is jack
    // 3 slot 16. A dry run names exactly these two, exits with Differences and sends nothing.
    const Result dry = run(onSim({"restore", file, "--dry-run"}));
    QCOMPARE(dry.code, int(Cli::Differences));
    QVERIFY2(dry.out.contains("jack 1 slot 4") && dry.out.contains("jack 3 slot 16"), qPrintable(dry.out));
    QVERIFY(sim->setRequests().isEmpty());

    const Result restored = run(onSim({"restore", file}));
    QCOMPARE(restored.code, int(Cli::Ok));
    // Only the two drifted slots are written, not all 48.
    QCOMPARE(sim->setRequests().size(), 2);
    // Entry 3 of the backup is jack 1 slot 4, so its saved Data1 must have replaced the drifted
    // 64.
    QCOMPARE(quint8(sim->record(0, 3)[Protocol::MsgSetPandelAsk::Data1]), quint8(read.entries.at(3).record[Protocol::MsgSetPandelAsk::Data1]));
    // A restore that writes mentions a snapshot on stderr. snapshotsListAndRestore shows that this
    // snapshot holds the settings from before the restore.
    QVERIFY2(restored.err.contains("Snapshot"), qPrintable(restored.err));

    // Restoring the same file again finds nothing to write, so the request count stays at 2 and
    // the status is still Ok.
    const Result again = run(onSim({"restore", file}));
    QCOMPARE(again.code, int(Cli::Ok));
    QCOMPARE(sim->setRequests().size(), 2); // nothing differs any more
}

void TestCli::restoreRefusesBadFilesBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QByteArray() << "refused";
    // The literal contains NUL bytes and ends with a terminator, so the length is given as sizeof
    // minus one. Otherwise the byte array would stop at the first NUL.
    static const char garbage[] = "\x00\x01\x02 not a setup";
    QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1) << "refused";
    // A well-formed file for another model is refused, and the message names that model.
    QTest::newRow("other model") << QByteArray("model = KX-1\njacks = 3\njack 1 slot 1: empty\n") << "KX-1";
    // The file claims nine jacks against the simulator's three, and the message names jack 7.
    QTest::newRow("jack beyond the controller") << QByteArray("model = ZRT-10\njacks = 9\njack 7 slot 1: empty\n")
                                                << "jack 7";
}

void TestCli::restoreRefusesBadFilesBeforeWriting()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QFile file(dir.filePath("bad.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // restore and apply must both refuse the same file, and neither may send a single set request.
    for (const QString& command : {QStringLiteral("restore"), QStringLiteral("apply")}) {
        const Result result = run(onSim({command, file.fileName()}));
        QCOMPARE(result.code, int(Cli::InputRefused));
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
    }
    QVERIFY(sim->setRequests().isEmpty());
}

void TestCli::restoreSummarisesUnplugMidway()
{
    const QString file = dir.filePath("setup.ini");
    QCOMPARE(run(onSim({"backup", file})).code, int(Cli::Ok));
    // Slots 1 to 5 of jack 2 (record(1, 0) to record(1, 4)) are set to 99, so the restore has five
    // slots to write.
    for (int message = 0; message < 5; ++message)
        sim->setRecord(1, message, recordWith(sim->record(1, message), Protocol::MsgSetPandelAsk::Data1, 99));
    sim->vanishAtSet(2); // the third write meets no controller
    // Writes 0 and 1 succeed and write 2 (Pedal 2, message 3) meets no controller. The summary
    // names that slot, lists the slots left unwritten and reports 2 of 5 done.
    const Result result = run(onSim({"restore", file}));
    QCOMPARE(result.code, int(Cli::NoAnswer));
    QVERIFY2(result.err.contains("went away while writing Pedal 2, message 3"), qPrintable(result.err));
    QVERIFY(result.err.contains("not written: Pedal 2, message 4"));
    QVERIFY(result.err.contains("2 of 5"));
}

void TestCli::snapshotsListAndRestore()
{
    const QString file = dir.filePath("setup.ini");
    QCOMPARE(run(onSim({"backup", file})).code, int(Cli::Ok));
    // Data1 of jack 1 slot 1 is set to 1 before restoring, so the snapshot the restore takes
    // differs from the file.
    const QByteArray before = sim->record(0, 0);
    sim->setRecord(0, 0, recordWith(before, Protocol::MsgSetPandelAsk::Data1, 1));
    QCOMPARE(run(onSim({"restore", file})).code, int(Cli::Ok)); // snapshot holds Data1 = 1

    const Result list = run({"snapshots"});
    QCOMPARE(list.code, int(Cli::Ok));
    // Exactly one line, because init empties the snapshot folder and only one restore has written.
    QCOMPARE(list.out.count('\n'), 1);
    QVERIFY2(list.out.startsWith("1\t") && list.out.contains("ZRT-10"), qPrintable(list.out));

    // Asking for snapshot 2 when only snapshot 1 exists is a usage error.
    QCOMPARE(run(onSim({"restore", "--snapshot", "2"})).code, int(Cli::Usage));
    const Result back = run(onSim({"restore", "--snapshot", "1"}));
    QCOMPARE(back.code, int(Cli::Ok));
    // Restoring snapshot 1 puts back the Data1 of 1 that the file restore had overwritten.
    QCOMPARE(quint8(sim->record(0, 0)[Protocol::MsgSetPandelAsk::Data1]), quint8(1));
}

void TestCli::exportEditApply()
{
    // "-" sends the export to standard output.
    const Result exported = run(onSim({"export", "-"}));
    QCOMPARE(exported.code, int(Cli::Ok));
    QStringList lines = exported.out.split('\n');
    // Each slot is one line starting with "jack ", so three jacks give 48 such lines.
    const int slotLines = int(std::count_if(lines.cbegin(), lines.cend(),
                                            [](const QString& line) { return line.startsWith("jack "); }));
    QCOMPARE(slotLines, 3 * 16);

    // A person edits one line: jack 3 slot 2 sends controller 74.
    for (QString& line : lines) {
        // Only the controller=N field on that one line changes. Every other line is written back
        // exactly as exported.
        if (line.startsWith("jack 3 slot 2:"))
            line.replace(QRegularExpression("controller=\\d+"), "controller=74");
    }
    QFile file(dir.filePath("setup.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n').toUtf8());
    file.close();

    const Result dry = run(onSim({"apply", file.fileName(), "--dry-run"}));
    QCOMPARE(dry.code, int(Cli::Differences));
    QVERIFY2(dry.out.contains("jack 3 slot 2"), qPrintable(dry.out));
    const Result applied = run(onSim({"apply", file.fileName()}));
    QCOMPARE(applied.code, int(Cli::Ok));
    // Only the edited slot differs from the controller, so there is exactly one write.
    QCOMPARE(sim->setRequests().size(), 1);
    // Jack 3 slot 2 is record(2, 1).
    QCOMPARE(quint8(sim->record(2, 1)[Protocol::MsgSetPandelAsk::Data1]), quint8(74));

    // Exporting again and diffing against the edited file gives Ok, so after apply the controller
    // matches the file.
    const Result exportedFile = run(onSim({"export", dir.filePath("again.txt")}));
    QCOMPARE(exportedFile.code, int(Cli::Ok));
    QCOMPARE(run({"diff", file.fileName(), dir.filePath("again.txt")}).code, int(Cli::Ok));
}

void TestCli::diffSources()
{
    const QString ini = dir.filePath("a.ini"), text = dir.filePath("b.txt");
    QCOMPARE(run(onSim({"backup", ini})).code, int(Cli::Ok));
    QCOMPARE(run(onSim({"export", text})).code, int(Cli::Ok));
    // An INI backup and a text export of the same controller compare equal, so diff reads both
    // formats.
    QCOMPARE(run({"diff", ini, text}).code, int(Cli::Ok));
    // "device" as a source reads the controller through --port, and it may stand on either side.
    QCOMPARE(run(onSim({"diff", "device", ini})).code, int(Cli::Ok));

    // record(0, 7) is jack 1 slot 8, the only line the diff below may print.
    sim->setRecord(0, 7, recordWith(sim->record(0, 7), Protocol::MsgSetPandelAsk::Data1, 1));
    const Result changed = run(onSim({"diff", ini, "device"}));
    QCOMPARE(changed.code, int(Cli::Differences));
    QVERIFY2(changed.out.contains("jack 1 slot 8"), qPrintable(changed.out));
    QCOMPARE(changed.out.count('\n'), 1); // one field differs

    // A missing file is an input refusal, not a usage error.
    const Result missing = run({"diff", ini, dir.filePath("none.txt")});
    QCOMPARE(missing.code, int(Cli::InputRefused));
}

void TestCli::binaryStreamsAndInterrupt()
{
    // The real program: data on stdout only, messages on stderr, no progress bar off a terminal.
    QProcess cli;
    const QString file = dir.filePath("p.ini");
    // QUILLMAR_CLI must be a string literal naming the program to start.
    cli.start(QStringLiteral(QUILLMAR_CLI), {"backup", file, "--port", sim->slavePath()});
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 30000);
    QCOMPARE(cli.exitCode(), int(Cli::Ok));
    QVERIFY(cli.readAllStandardOutput().isEmpty());
    const QByteArray err = cli.readAllStandardError();
    // The error stream is a pipe here, not a terminal. So "saved to" must be present, and no
    // carriage return may show that a progress bar was drawn.
    QVERIFY2(err.contains("saved to") && !err.contains('\r'), err.constData());

    // Ctrl+C during a restore stops between two slots and says where.
    for (int message = 0; message < 16; ++message)
        sim->setRecord(2, message, recordWith(sim->record(2, message), Protocol::MsgSetPandelAsk::Data1, 50));
    // Each reply waits 150 ms, so the sixteen writes to jack 3 last long enough for the interrupt
    // to land midway.
    sim->setReplyDelay(150);
    QSignalSpy sets(sim.get(), &PedalSimulator::requestReceived);
    cli.start(QStringLiteral(QUILLMAR_CLI), {"restore", file, "--port", sim->slavePath()});
    // SIGINT goes out only once the first set request has arrived, so some slot of jack 3 is
    // already being written.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->setRequests().isEmpty(), 30000);
    ::kill(pid_t(cli.processId()), SIGINT);
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 30000);
    // NormalExit with status Stopped shows that the program handled SIGINT itself rather than
    // being ended by the signal.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), int(Cli::Stopped));
    const QByteArray said = cli.readAllStandardError();
    QVERIFY2(said.contains("Stopped after Pedal 3"), said.constData());
    // Fewer than 16 requests shows that it stopped before finishing jack 3.
    QVERIFY(sim->setRequests().size() < 16);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
