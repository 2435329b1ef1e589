// The window against a real kernel USB stack (run as root in the USB test guest by
// tests/usb/run.sh): the controller is a CDC-ACM gadget served by usb_gadget_runner,
// the window finds it through the real enumeration and talks to /dev/ttyACM* through
// cdc_acm. Discovery and unplug, connect with Check and Set, unplug while connected
// and replug, and the automatic upgrade across the bootloader's re-enumeration.
#include "usb_fixture.h"

#include "device/serialport.h"
#include "support/https_test_server.h"
#include "support/modal_watcher.h"
#include "support/window_fixture.h"
#include "upgrade/auto_upgrade_fixture.h"
#include "upgrade/upgrade_dialog.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

using namespace UsbTest;

class TestUsbDevice : public QObject
{
    Q_OBJECT

private:
    RunnerLink runner;
    std::unique_ptr<Widget> window;
    QElapsedTimer sinceStart; // for the notes that show where emulated time goes

    template <typename T = QWidget>
    T* child(const char* name)
    {
        const auto found = window->findChildren<T*>(QString::fromLatin1(name));
        for (T* object : found)
            if (object->window() == window.get())
                return object;
        return nullptr;
    }
    QComboBox* devices() { return child<QComboBox>("comboBox_ComDevices"); }
    QPushButton* connectButton() { return child<QPushButton>("connectButton"); }
    SerialPort* port() { return window->findChild<SerialPort*>(); }

    QString plugAndWaitForSystem() { return UsbTest::plugAndWaitForSystem(runner); }

    // Plugged, listed by the window, connected, and the handshake answered.
    void plugAndConnect()
    {
        const QString portName = plugAndWaitForSystem();
        QVERIFY2(!portName.isEmpty(), "the system never listed the gadget's tty");
        QTRY_VERIFY_WITH_TIMEOUT(itemOf(devices(), kProduct) >= 0, kRescanMs + kRescanSlackMs);
        devices()->setCurrentIndex(itemOf(devices(), kProduct));
        QCOMPARE(devices()->currentData(Qt::UserRole).toString(), portName);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(port()->isOpen());
        QCOMPARE(port()->portName(), portName);
        // The handshake reply lists the controller's four jacks.
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("Pedal_Number")->count(), 4, 5000);
    }

    void checkDisconnected()
    {
        QVERIFY(!port()->isOpen());
        QCOMPARE(connectButton()->text(), QString("Connect"));
        QVERIFY(devices()->isEnabled());
        for (const char* name : {"checkButton", "checkButton_2", "setButton_6", "openButton", "saveButton"})
            QVERIFY2(!child(name)->isEnabled(), name);
    }

private slots:
    void initTestCase()
    {
        sinceStart.start();
        applyApplicationLook();
        QVERIFY2(runner.open(), qPrintable("no gadget runner on " + runnerSocket()));
        QVERIFY(runner.send(QStringLiteral("unplug")));
    }

    void init()
    {
        qInfo("starts at %.1f s", sinceStart.elapsed() / 1000.0);
        window = std::make_unique<Widget>();
        window->show();
    }

    void cleanup()
    {
        window.reset();
        runner.send(QStringLiteral("unplug"));
        qInfo("ends at %.1f s", sinceStart.elapsed() / 1000.0);
    }

    // The window lists the controller under its USB product string within a rescan of
    // the system listing it, and drops it within a rescan of the unplug.
    void discoveryAndUnplug()
    {
        QCOMPARE(itemOf(devices(), kProduct), -1);
        const QString portName = plugAndWaitForSystem();
        QVERIFY2(portName.startsWith("ttyACM"), qPrintable(portName));
        QElapsedTimer sinceListed;
        sinceListed.start();
        QTRY_VERIFY_WITH_TIMEOUT(itemOf(devices(), kProduct) >= 0, kRescanMs + kRescanSlackMs);
        qInfo("listed %lld ms after the system listed %s", sinceListed.elapsed(), qPrintable(portName));
        QCOMPARE(devices()->itemData(itemOf(devices(), kProduct), Qt::UserRole).toString(), portName);

        QVERIFY(runner.send(QStringLiteral("unplug")));
        QElapsedTimer sinceUnplug;
        sinceUnplug.start();
        QTRY_VERIFY_WITH_TIMEOUT(itemOf(devices(), kProduct) < 0, kRescanMs + kRescanSlackMs);
        qInfo("gone %lld ms after the unplug", sinceUnplug.elapsed());
        QVERIFY(listedPort(kApplicationPid).portName.isEmpty());
    }

    // Check reads a record the controller holds; Set stores the editor's record in the
    // controller; both through the real tty.
    void connectCheckAndSet()
    {
        plugAndConnect();
        if (QTest::currentTestFailed())
            return;
        ModalWatcher boxes(QStringLiteral("OK"));
        boxes.answerAll();

        // Pedal 1, message 3: channel 5, controller 7.
        const QByteArray stored =
            QByteArray::fromHex("F0 00 21 5E 10 04 00 02 01 04 00 07 00 00 7F 00 32 00 00 00 32 00 00 F7");
        QVERIFY(runner.send(QStringLiteral("setrecord 0 2 ") + QString::fromLatin1(stored.toHex())));
        child<QComboBox>("Pedal_Number")->setCurrentIndex(0);
        child<QComboBox>("Message_Number")->setCurrentIndex(2);
        QSignalSpy replies(port(), &SerialPort::pedalMidiDataSignal);
        child<QPushButton>("checkButton_2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(replies.cbegin(), replies.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return args.at(0).value<Protocol::MsgPackage>().frame.size() == 24;
                                             }),
                                 5000);
        QTRY_COMPARE(child<QComboBox>("MIDI_Channel")->currentIndex(), 4);

        // Set what the editor now shows, with another upper value.
        child<QComboBox>("expression_cc_comboBox_valmax")->setCurrentIndex(99);
        QSignalSpy sent(port(), &SerialPort::txBytes);
        static const char* const setButtons[] = {"setButton_6", "setButton_9", "setButton_7"};
        child<QPushButton>(setButtons[child<QStackedWidget>("pedal_type_stack")->currentIndex()])->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles().contains("Information"), 5000);
        QCOMPARE(boxes.history().last().text, QString("Set pedal success!"));
        QByteArray request;
        for (const QList<QVariant>& args : sent) {
            const QByteArray bytes = args.at(0).toByteArray();
            if (bytes.size() == 24 && quint8(bytes.at(5)) == 0x03)
                request = bytes;
        }
        QCOMPARE(request.size(), 24);
        QCOMPARE(quint8(request.at(6)), quint8(0));
        QCOMPARE(quint8(request.at(7)), quint8(2));
        QString record;
        QVERIFY(runner.send(QStringLiteral("record 0 2"), &record));
        QCOMPARE(record, QString::fromLatin1(request.toHex()));
        QVERIFY(record != QString::fromLatin1(stored.toHex()));
    }

    // Unplugged while connected: the window closes the port and drops the item; no
    // descriptor of the old tty is left open (cdc_acm would give a replug another name
    // while one is), so the replugged controller comes back under its name and connects.
    void unplugWhileConnected()
    {
        plugAndConnect();
        if (QTest::currentTestFailed())
            return;
        const QString portName = port()->portName();
        QVERIFY(runner.send(QStringLiteral("unplug")));
        QTRY_VERIFY_WITH_TIMEOUT(!port()->isOpen(), 5000);
        checkDisconnected();
        QTRY_VERIFY_WITH_TIMEOUT(itemOf(devices(), kProduct) < 0, kRescanMs + kRescanSlackMs);

        plugAndConnect();
        QCOMPARE(port()->portName(), portName);
    }

    // The offered firmware goes in across the restart: the enter-bootloader request
    // makes the controller drop off the bus and come back as its bootloader; the scan
    // finds that port, and the bootloader receives exactly the served image.
    void automaticUpgradeAcrossReenumeration()
    {
        HttpsTestServer server;
        QVERIFY2(server.start(), "the HTTPS test server did not start");
        server.trustInThisProcess();
        DownloadServer::setBaseAddressForTesting(server.baseAddress());
        const QByteArray image = AutoUpgradeTest::testImage(64 * 6 + 40);
        server.setText(AutoUpgradeTest::updatePath("ZRT-10"), "ZRT-10_V1.1.0\nUpdate content: Faster pedals.\n");
        server.setText(AutoUpgradeTest::imagePath("ZRT-10", "ZRT-10_V1.1.0"), image);
        ModalWatcher boxes([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
                return;
            }
            if (box->buttons().isEmpty())
                return; // "Preparing": closes itself
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->buttons().first()->click();
        });
        boxes.answerAll();

        plugAndConnect();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles().contains("Update Available"), 30000);
        QString mode;
        QTRY_VERIFY_WITH_TIMEOUT(runner.send(QStringLiteral("mode"), &mode) && mode == "bootloader", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!listedPort(kBootloaderPid).portName.isEmpty(), 20000);
        const QString bootPort = listedPort(kBootloaderPid).portName;
        QTRY_VERIFY_WITH_TIMEOUT(window->upgradeDialog->state == upgrade_dialog::FinishedSuccess
                                     || window->upgradeDialog->state == upgrade_dialog::FinishedFailed
                                     || boxes.titles().contains("Auto Upgrade Failed"),
                                 60000);
        QVERIFY2(!boxes.titles().contains("Auto Upgrade Failed"), qPrintable(boxes.titles().join(", ")));
        QCOMPARE(window->upgradeDialog->state, upgrade_dialog::FinishedSuccess);
        QCOMPARE(window->upgradeDialog->comboBox->currentData(Qt::UserRole).toString(), bootPort);
        QString received;
        QVERIFY(runner.send(QStringLiteral("image"), &received));
        QCOMPARE(received, QString::fromLatin1(image.toHex()));
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles().contains("Upgrade"), 10000);
        DownloadServer::setBaseAddressForTesting(QStringLiteral("https://127.0.0.1:9"));
    }
};

QTEST_MAIN(TestUsbDevice)
#include "tst_usb_device.moc"
