// quillmar-cli against the real kernel: the gadget is the controller, the real cdc_acm
// port and udev's data are what the command line finds. list, backup and restore over
// ttyACM0, and the firmware upgrade across the restart that makes the controller drop
// off the bus and come back as its bootloader.
#include "usb_fixture.h"

#include "upgrade/upgrade_test_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace UsbTest;

class TestUsbCli : public QObject
{
    Q_OBJECT

    RunnerLink runner;
    QTemporaryDir dir;

    struct Run {
        int code = -1;
        QByteArray out, err;
    };

    // The real program; the test's event loop is not needed by anyone meanwhile.
    Run cli(const QStringList& args, int timeoutMs = 120000)
    {
        QProcess process;
        process.start(QStringLiteral(QUILLMAR_CLI), args);
        Run run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        if (run.code != 0)
            qInfo("quillmar-cli %s: exit %d\n%s", qPrintable(args.join(' ')), run.code, run.err.constData());
        return run;
    }

    QString plugAndWaitForSystem() { return UsbTest::plugAndWaitForSystem(runner); }

private slots:
    void initTestCase()
    {
        QVERIFY2(runner.open(), qPrintable("no gadget runner on " + runnerSocket()));
        QVERIFY(runner.send(QStringLiteral("unplug")));
    }

    void cleanup() { runner.send(QStringLiteral("unplug")); }

    // list names the controller as udev and sysfs describe it; backup reads it whole
    // without --port; restore writes back the one slot that changed since.
    void listBackupRestore()
    {
        const Run none = cli({"list"});
        QCOMPARE(none.code, 3);
        QVERIFY2(none.err.contains("No Quorvane controller"), none.err.constData());

        const QString portName = plugAndWaitForSystem();
        QVERIFY2(!portName.isEmpty(), "the system never listed the gadget's tty");
        const Run list = cli({"list", "--json"});
        QCOMPARE(list.code, 0);
        const QJsonArray found = QJsonDocument::fromJson(list.out).array();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0)["port"].toString(), portName);
        QCOMPARE(found.at(0)["model"].toString(), QStringLiteral("ZRT-10"));
        QCOMPARE(found.at(0)["opens"].toBool(), true);

        const QString file = dir.filePath("usb.ini");
        QCOMPARE(cli({"backup", file}).code, 0);
        QString before;
        QVERIFY(runner.send(QStringLiteral("record 1 3"), &before));
        QByteArray changed = QByteArray::fromHex(before.toLatin1());
        changed[11] = char(77);
        QVERIFY(runner.send(QStringLiteral("setrecord 1 3 ") + QString::fromLatin1(changed.toHex())));

        const Run dry = cli({"restore", file, "--dry-run"});
        QCOMPARE(dry.code, 1);
        QVERIFY2(dry.out.contains("jack 2 slot 4"), dry.out.constData());
        QCOMPARE(cli({"restore", file}).code, 0);
        QString after;
        QVERIFY(runner.send(QStringLiteral("record 1 3"), &after));
        // The slot's content from the pedal byte on; bytes 4 and 5 frame a set or a reply.
        QCOMPARE(QByteArray::fromHex(after.toLatin1()).mid(6), QByteArray::fromHex(before.toLatin1()).mid(6));
    }

    // The controller restarts into its bootloader, drops off the bus, comes back under
    // another USB id and port; the command line finds it and writes the image.
    void firmwareAcrossReenumeration()
    {
        QVERIFY2(!plugAndWaitForSystem().isEmpty(), "the system never listed the gadget's tty");
        const QByteArray image = UpgradeTestData::testImage(64 * 6 + 40);
        QFile file(dir.filePath("ZRT-10_V1.1.0.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();

        const Run run = cli({"firmware", file.fileName()}, 180000);
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.contains("The firmware was written"), run.err.constData());
        QString mode, received;
        QVERIFY(runner.send(QStringLiteral("mode"), &mode));
        QCOMPARE(mode, QStringLiteral("bootloader"));
        QVERIFY(runner.send(QStringLiteral("image"), &received));
        QCOMPARE(received, QString::fromLatin1(image.toHex()));
    }
};

QTEST_GUILESS_MAIN(TestUsbCli)
#include "tst_usb_cli.moc"
