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

    // Connecting fails with a message and leaves the window not connected, whether the
    // enumeration could name the device for this user or not.
    void connectingIsRefused()
    {
        window = std::make_unique<Widget>();
        window->show();
        QTest::qWait(kRescanMs + kRescanSlackMs);
        const bool listed = itemOf(devices(), kProduct) >= 0;
        if (listed)
            devices()->setCurrentIndex(itemOf(devices(), kProduct));
        qInfo("the window lists the controller: %s", listed ? "yes" : "no");

        ModalWatcher box(QStringLiteral("OK"));
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled(10000));
        qInfo("the window says: \"%s\"", qPrintable(box.text()));
        QVERIFY(!window->findChild<SerialPort*>()->isOpen());
        QCOMPARE(connectButton()->text(), QString("Connect"));
        QCOMPARE(box.text(), listed ? QString("Device error") : QString("port name error, please choose right com!"));
    }

    // The explanation of the missing permission (which group to join, how to log in
    // again) belongs to the connection doctor, which this build does not have yet. Once
    // it has: assert here that the window names ttyPath and the permission as the cause.
    void connectionDoctorExplains()
    {
        QSKIP("the connection doctor is not in this build; connectingIsRefused shows what the window says");
    }
};

QTEST_MAIN(TestUsbPermission)
#include "tst_usb_permission.moc"
