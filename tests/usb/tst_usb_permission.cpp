// The window run by a user without access to the controller's tty (run in the USB test
// guest as an unprivileged user by tests/usb/run.sh): the device is plugged and the
// kernel has its tty, but the window cannot open it.
#include "usb_fixture.h"

#include "device/serialport.h"
#include "support/modal_watcher.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QPushButton>

#include <memory>
#include <unistd.h>

using namespace UsbTest;

class TestUsbPermission : public QObject
{
    Q_OBJECT

private:
    RunnerLink runner;
    std::unique_ptr<Widget> window;
    QString ttyPath;

    QComboBox* devices() { return window->findChild<QComboBox*>("comboBox_ComDevices"); }
    QPushButton* connectButton() { return window->findChild<QPushButton*>("connectButton"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(::geteuid() != 0, "runs as a user without access to the tty");
        applyApplicationLook();
        QVERIFY2(runner.open(), qPrintable("no gadget runner on " + runnerSocket()));
        QVERIFY(runner.send(QStringLiteral("plug")));
        QElapsedTimer waited;
        waited.start();
        while (listedPort(kApplicationPid).portName.isEmpty() && waited.elapsed() < 20000)
            QTest::qWait(50);
        const SerialPortListing port = listedPort(kApplicationPid);
        QVERIFY2(!port.portName.isEmpty(), "the system never listed the gadget's tty");
        ttyPath = port.systemLocation;
        QVERIFY2(QFile::exists(ttyPath), qPrintable(ttyPath));
        QVERIFY2(::access(QFile::encodeName(ttyPath).constData(), R_OK | W_OK) != 0,
                 "this user may use the tty: nothing to test");
    }

    void cleanupTestCase()
    {
        window.reset();
        runner.send(QStringLiteral("unplug"));
    }

    // The controller is listed without any privilege (the product string comes from
    // sysfs), connecting fails with the device error, and the box explains the cause:
    // this user may not open the tty, with the commands that fix it.
    void connectingIsRefusedAndExplained()
    {
        window = std::make_unique<Widget>();
        window->show();
        QTest::qWait(kRescanMs + kRescanSlackMs);
        const int item = itemOf(devices(), kProduct);
        QVERIFY2(item >= 0, "the controller is not listed for a user without access to its tty");
        devices()->setCurrentIndex(item);

        ModalWatcher box(QStringLiteral("OK"));
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled(10000));
        qInfo("the window says: \"%s\" / \"%s\"", qPrintable(box.text()), qPrintable(box.informativeText()));
        QVERIFY(!window->findChild<SerialPort*>()->isOpen());
        QCOMPARE(connectButton()->text(), QString("Connect"));
        QCOMPARE(box.text(), QString("Device error"));
        const QString why = box.informativeText();
        QVERIFY2(why.contains(ttyPath), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("not allowed")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("sudo udevadm trigger")), qPrintable(why));
    }
};

QTEST_MAIN(TestUsbPermission)
#include "tst_usb_permission.moc"
