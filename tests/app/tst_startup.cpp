// Starting the program: no display, a second start, the window's size on a small screen.
// The installed binary is started as a user would start it.
#include "app/startup.h"

#include <QProcess>
#include <QSignalSpy>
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
    void noDisplaySaysSoInOneLine()
    {
        QProcess program;
        program.setProcessEnvironment(environment(false));
        program.start(QStringLiteral(QUILLMAR_BINARY), QStringList());
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("no display") && err.contains("xvfb-run -a quillmar"), qPrintable(err));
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

    void leftoverSocketIsReplaced()
    {
        const QString name = runtime.path() + "/leftover";
        {
            Startup::SingleInstance crashed(name);
            QVERIFY(crashed.listen());
        } // QLocalServer removes its socket on close; write one that stays, as a crash leaves it
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        Startup::SingleInstance fresh(name);
        QVERIFY(!fresh.notifyRunning());
        QVERIFY(fresh.listen());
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
