// Starting the program: no display, a second start, two starts at once, the window's
// size on a small screen.
// The installed binary is started as a user would start it.
#include "app/startup.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir runtime; // a runtime folder of our own, so no other test's instance answers

    QProcessEnvironment environment(bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        return env;
    }

private slots:
    // No display, or one that is set but does not answer: one clear line and status 2,
    // never Qt's abort that suggests reinstalling.
    void noDisplaySaysSoInOneLine_data()
    {
        QTest::addColumn<QString>("display"); // DISPLAY, empty: unset
        QTest::addColumn<QString>("names");   // what the line names
        QTest::newRow("unset") << QString() << "DISPLAY and WAYLAND_DISPLAY are not set";
        QTest::newRow("set but nobody there") << ":987" << "DISPLAY=:987 does not answer";
    }
    void noDisplaySaysSoInOneLine()
    {
        QFETCH(QString, display);
        QFETCH(QString, names);
        QProcessEnvironment env = environment(false);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
        QVERIFY(program.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("no display") && err.contains("xvfb-run -a quillmar"), qPrintable(err));
        QVERIFY2(err.contains(names), qPrintable(err));
        QVERIFY(!err.contains("Reinstalling"));
    }

    void secondStartRaisesTheFirst()
    {
        QProcess first;
        first.setProcessEnvironment(environment(true));
        first.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
        QVERIFY(first.waitForStarted());
        // The first one answers once its window exists.
        Startup::SingleInstance probe(runtime.path() + "/quillmar.instance");
        QTRY_VERIFY_WITH_TIMEOUT(probe.notifyRunning(), 15000);

        QProcess second;
        second.setProcessEnvironment(environment(true));
        second.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running); // the first keeps its window and port
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void knockRaisesInProcess()
    {
        const QString name = runtime.path() + "/knock";
        Startup::SingleInstance running(name);
        Startup::SingleInstance later(name);
        QVERIFY(!later.notifyRunning()); // nobody there yet
        QVERIFY(running.listen());
        QSignalSpy raised(&running, &Startup::SingleInstance::activated);
        QVERIFY(later.notifyRunning());
        QTRY_COMPARE(raised.count(), 1);
    }

    // Two starts at the same moment: both look for a running instance and find none,
    // then both claim the place. One wins; the other knocks at the winner, whose socket
    // stays its own, so a third start still reaches it.
    void racingStartsElectOne()
    {
        const QString name = runtime.path() + "/race";
        Startup::SingleInstance first(name);
        Startup::SingleInstance second(name);
        QVERIFY(!first.notifyRunning());
        QVERIFY(!second.notifyRunning());
        QSignalSpy raised(&first, &Startup::SingleInstance::activated);
        QVERIFY(first.listen());
        QVERIFY(!second.listen());
        QTRY_COMPARE(raised.count(), 1);
        Startup::SingleInstance third(name);
        QVERIFY(third.notifyRunning());
        QTRY_COMPARE(raised.count(), 2);
    }

    // The real program started twice at once: one keeps running, the other asks it to
    // come forward and ends.
    void twoProgramsStartedAtOnce()
    {
        for (int round = 0; round < 3; ++round) {
            QProcess a, b;
            a.setProcessEnvironment(environment(true));
            b.setProcessEnvironment(environment(true));
            a.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
            b.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
            QVERIFY(a.waitForStarted() && b.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 15000);
            QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
            QProcess& running = &ended == &a ? b : a;
            QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
            QCOMPARE(ended.exitCode(), 0);
            QTest::qWait(500);
            QCOMPARE(running.state(), QProcess::Running);
            Startup::SingleInstance probe(runtime.path() + "/quillmar.instance");
            QVERIFY(probe.notifyRunning()); // the one that runs still answers
            running.terminate();
            QVERIFY(running.waitForFinished(10000));
        }
    }

    // What a run that ended without cleaning up leaves (its socket, its lock) does not
    // keep the next start from running.
    void leftoversOfAnEndedRun_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("lock");
        QTest::newRow("socket") << true << false;
        QTest::newRow("lock of a gone process") << false << true;
        QTest::newRow("both") << true << true;
    }
    void leftoversOfAnEndedRun()
    {
        QFETCH(bool, socket);
        QFETCH(bool, lock);
        const QString name = runtime.path() + "/leftover-" + QTest::currentDataTag();
        if (socket) { // QLocalServer removes its socket on close; a crash leaves a file
            QFile stale(name);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        if (lock) { // the lock file of a process that has ended
            QProcess gone;
            gone.start("true", QStringList());
            QVERIFY(gone.waitForStarted());
            const qint64 pid = gone.processId();
            QVERIFY(gone.waitForFinished());
            QFile stale(name + ".lock");
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write(QByteArray::number(pid) + "\nquillmar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        }
        Startup::SingleInstance fresh(name);
        QVERIFY(!fresh.notifyRunning());
        QVERIFY(fresh.listen(0));
        Startup::SingleInstance later(name);
        QVERIFY(later.notifyRunning());
    }

    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("full hd") << QRect(0, 0, 1920, 1040) << QSize(1000, 850);
        QTest::newRow("exact") << QRect(0, 0, 1000, 850) << QSize(1000, 850);
        QTest::newRow("laptop 1366x768") << QRect(0, 27, 1366, 741) << QSize(1000, 701);
        QTest::newRow("tiny: minimum holds") << QRect(0, 0, 640, 400) << QSize(810, 480);
        QTest::newRow("no screen") << QRect() << QSize(1000, 850);
    }
    void windowFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, expected);
        QCOMPARE(Startup::fittedWindowSize(QSize(1000, 850), QSize(810, 480), available), expected);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
