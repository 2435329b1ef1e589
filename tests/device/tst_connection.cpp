// Connecting the window to a (simulated) controller over a pseudo-terminal and
// the real SerialPort: the requests, their timing, the handshake, losing the device.
#include "app/widget.h"
#include "device/serialport.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Collects a combo box's entries in order, so one QCOMPARE can check the whole list.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Buttons that need an open device. checkNotConnected requires all of them disabled, and
// connecting requires all of them enabled.
const char* const deviceButtons[] = {"openButton", "saveButton", "deleteButton", "checkButton",
                                     "checkButton_2", "setButton_6", "setButton_9", "setButton_7"};

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private:
    // cleanup resets these in reverse: window first, then device, then bus.
    std::unique_ptr<FakeDeviceEnumerator> bus;
    std::unique_ptr<PedalSimulator> device;
    std::unique_ptr<Widget> window;

    template <typename T = QWidget>
    T* child(const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Finds the window's SerialPort by type alone, with no object name.
    SerialPort* port() { return window->findChild<SerialPort*>(); }
    QPushButton* connectButton() { return child<QPushButton>("connectButton"); }

    // A controller with the given product string listed on the simulator's pty.
    void attach(const QByteArray& product)
    {
        // Lists the simulator's pty under this product string, then calls initPort so the window
        // sees the new listing.
        bus->plug(product, 0x1209, 0x7001, device->slavePath());
        port()->initPort();
    }

    void checkNotConnected()
    {
        QVERIFY(!port()->isOpen());
        QCOMPARE(connectButton()->text(), QString("Connect"));
        QVERIFY(child("comboBox_ComDevices")->isEnabled());
        for (const char* name : deviceButtons)
            QVERIFY2(!child(name)->isEnabled(), name);
    }

private slots:
    void initTestCase() { applyApplicationLook(); }

    void init()
    {
        bus = std::make_unique<FakeDeviceEnumerator>();
        device = std::make_unique<PedalSimulator>();
        QVERIFY(device->start());
        // A new window per test, so combo boxes and tables start empty.
        window = std::make_unique<Widget>();
        window->show();
    }

    void cleanup()
    {
        window.reset();
        device.reset();
        bus.reset();
    }

    void connectSendsHandshakeQueryAndIdentityInTime()
    {
        attach("Quorvane ZRT-30");
        // The spy keeps each written frame, and the lambda below keeps each write's time since the
        // click.
        QSignalSpy sent(port(), &SerialPort::txBytes);
        QElapsedTimer clock;
        QList<qint64> at;
        connect(port(), &SerialPort::txBytes, this, [&] { at << clock.elapsed(); });

        clock.start();
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(port()->isOpen());
        QCOMPARE(connectButton()->text(), QString("Disconnect"));
        QVERIFY(!child("comboBox_ComDevices")->isEnabled());
        for (const char* name : deviceButtons)
            QVERIFY2(child(name)->isEnabled(), name);

        // The model line answering the identity query brings the version request.
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 4, 3000);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray::fromHex("F0 00 21 5E 01 01 F7"));
        // The handshake reply (4 jacks) came before the query: pedal 1, message 1.
        QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray::fromHex("F0 00 21 5E 04 04 00 00 F7"));
        QCOMPARE(sent.at(2).at(0).toByteArray(), QByteArray::fromHex("AA CC 02 00 01 0D 0A"));
        // Timing windows: the first frame within 100 ms of the click, the second between 500 and
        // 1500 ms, and the third no earlier than the second and before 1600 ms.
        QVERIFY(at.at(0) < 100);
        QVERIFY2(at.at(1) >= 500 && at.at(1) < 1500, qPrintable(QString::number(at.at(1))));
        QVERIFY2(at.at(2) >= 600 && at.at(1) <= at.at(2) && at.at(2) < 1600, qPrintable(QString::number(at.at(2))));
        QCOMPARE(sent.at(3).at(0).toByteArray(), QByteArray::fromHex("AA CC 02 00 03 0D 0A"));
        QVERIFY(at.at(2) <= at.at(3));

        // The simulator saw the same bytes, in the same order.
        QTRY_COMPARE(device->received(), QByteArray::fromHex("F0 00 21 5E 01 01 F7 F0 00 21 5E 04 04 00 00 F7"
                                                             " AA CC 02 00 01 0D 0A AA CC 02 00 03 0D 0A"));
    }

    void handshakeFillsPedalNumbers_data()
    {
        QTest::addColumn<int>("jacks");
        QTest::addColumn<QStringList>("pedals");
        QTest::newRow("four jacks") << 4 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("nine jacks") << 9 << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
        QTest::newRow("one jack") << 1 << QStringList{"1"};
        // Ten jacks leave the box empty, with current index -1.
        QTest::newRow("ten is ignored") << 10 << QStringList();
    }
    void handshakeFillsPedalNumbers()
    {
        QFETCH(int, jacks);
        QFETCH(QStringList, pedals);
        device->setJackCount(jacks);
        attach("Quorvane ZRT-20");
        QSignalSpy packages(port(), &SerialPort::pedalMidiDataSignal);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        // At least one parsed package has arrived before the box is read.
        QTRY_VERIFY(packages.count() >= 1);
        auto* box = child<QComboBox>("Pedal_Number");
        QCOMPARE(itemTexts(box), pedals);
        QCOMPARE(box->currentIndex(), pedals.isEmpty() ? -1 : 0);
    }

    void capabilityReportKeptAndPedalsStillListed()
    {
        // The reported capabilities are kept unchanged in deviceCaps, and the pedal list still
        // gets its four entries.
        device->setCapabilityReport(3);
        attach("Quorvane ZRT-10");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(port()->deviceCaps, 3);
        QCOMPARE(itemTexts(child<QComboBox>("Pedal_Number")), (QStringList{"1", "2", "3", "4"}));
    }

    void queryWithoutHandshakeCarriesNoPedal()
    {
        // With replies dropped, no handshake arrives. The query still goes out and carries message
        // index 5 from the combo box.
        device->setDropReplies(true);
        attach("Quorvane ZRT-30");
        QSignalSpy sent(port(), &SerialPort::txBytes);
        child<QComboBox>("Message_Number")->setCurrentIndex(5);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 2000);
        QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray::fromHex("F0 00 21 5E 04 04 FF 05 F7"));
    }

    void disconnectReturnsToNotConnected()
    {
        attach("Quorvane ZRT-10");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(port()->isOpen());
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        checkNotConnected();
        // The delayed requests fail quietly on the closed port.
        QSignalSpy sent(port(), &SerialPort::txBytes);
        // 800 ms covers the window in which connectSendsHandshakeQueryAndIdentityInTime sees the
        // delayed requests go out.
        QTest::qWait(800);
        QCOMPARE(sent.count(), 0);
        checkNotConnected();
    }

    void liveTablesClearedOnDisconnect()
    {
        attach("Quorvane ZRT-10");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        auto* model = qobject_cast<QStandardItemModel*>(child<QTableView>("tableView_2")->model());
        QVERIFY(model);
        // A row added by hand stands for live data, and disconnecting must empty the model.
        model->appendRow(new QStandardItem("x"));
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 0);
    }

    // Curve and trigger controls appear for the models that have them.
    void advancedControlsFollowTheModel_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<bool>("advanced");
        QTest::newRow("ZRT-10") << QByteArray("Quorvane ZRT-10") << true;
        QTest::newRow("ZRT-20") << QByteArray("Quorvane ZRT-20") << true;
        QTest::newRow("KX-3") << QByteArray("Quorvane KX-3") << true;
        QTest::newRow("ZRT-30") << QByteArray("Quorvane ZRT-30") << false;
        QTest::newRow("KX-1") << QByteArray("Quorvane KX-1") << false;
    }
    void advancedControlsFollowTheModel()
    {
        QFETCH(QByteArray, product);
        QFETCH(bool, advanced);
        // The curve panel's picture is decoded when the panel first shows.
        QVERIFY(child("widget_13")->styleSheet().isEmpty());
        attach(product);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        for (const char* name : {"widget_8", "widget_10", "groupBox_2", "groupBox_16", "expression_cc_comboBox_ql",
                                 "label_117", "hat_note_comboBox_ql"})
            QVERIFY2(child(name)->isHidden() != advanced, name);
        QCOMPARE(child("widget_13")->styleSheet().contains("bd5.png"), advanced);
        QVERIFY(child("widget_14")->styleSheet().isEmpty()); // on the hi-hat page, not shown
        // Disconnecting hides the advanced controls again.
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(child("widget_8")->isHidden());
    }

    void emptyPortListTellsTheUser()
    {
        QCOMPARE(child<QComboBox>("comboBox_ComDevices")->count(), 0);
        // Set up before the click, because a modal box would block inside mouseClick until it is
        // closed.
        ModalWatcher watcher("OK");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(watcher.seen());
        QCOMPARE(watcher.text(), QString("port name error, please choose right com!"));
        QCOMPARE(watcher.buttonTexts(), QStringList{"OK"});
        checkNotConnected();
    }

    void portThatCannotOpenTellsTheUser()
    {
        // The path is listed but cannot be opened, so the window must report a device error and
        // stay disconnected.
        bus->plug("Quorvane ZRT-10", 0x1209, 0x7001, "/dev/quillmar-no-such-port");
        port()->initPort();
        ModalWatcher watcher("OK");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(watcher.seen());
        QCOMPARE(watcher.text(), QString("Device error"));
        checkNotConnected();
    }

    void vanishedDeviceReturnsToConnect()
    {
        attach("Quorvane ZRT-10");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), 4);
        // After hangUp the port must close by itself within 3 s, with no click.
        device->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!port()->isOpen(), 3000);
        checkNotConnected();
    }

    // Unplugging the connected controller leaves what Disconnect leaves: no model's
    // events or controls, no live rows, and live frames still queued are not listed.
    void unplugIsAFullDisconnect()
    {
        attach("Quorvane KX-3");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), 4);
        auto* events = child<QComboBox>("switch_comboBox0");
        QVERIFY(events->findText("Tempo") >= 0);
        QVERIFY(!child("widget_8")->isHidden());
        auto* model = child<QTableView>("tableView")->model();
        // One live frame must show up as a row before the unplug, which proves the table is filled
        // from the line.
        device->sendLiveFrame(0, 0xB0, 7, 1);
        QTRY_VERIFY(model->rowCount() > 0);

        // 400 frames are queued just before hangUp, so a drain that runs after the port closes
        // would add rows.
        for (int n = 0; n < 400; ++n)
            device->sendLiveFrame(0, 0xB0, 7, quint8(n & 0x7F));
        device->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!port()->isOpen(), 3000);
        checkNotConnected();
        QTest::qWait(300); // a drain still scheduled would list queued frames now
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(events->findText("Tempo"), -1);
        QVERIFY(child("widget_8")->isHidden());
    }

    // Older firmware answers a query in 23 bytes; Check shows that slot even when
    // nothing follows the reply on the line.
    void checkShowsA23ByteReply()
    {
        device->setShortQueryReply(true);
        // Pedal 2, message 3: expression, CC 7, range 20 to 100.
        device->setRecord(1, 2, QByteArray::fromHex("F0 00 21 5E 10 04 01 02 01 00 00 07 00 14 64 00 32 00 00 00 32 00 00 F7"));
        attach("Quorvane ZRT-30");
        QList<PedalSimulator::Request> requests;
        connect(device.get(), &PedalSimulator::requestReceived, this,
                [&](PedalSimulator::Request request) { requests << request; });
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), 4);
        // The connection's own requests are answered before Check is pressed.
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(PedalSimulator::Request::VersionRequest), 3000);
        // A short pause so a late reply from connecting is not taken for Check's.
        QTest::qWait(200);

        child<QComboBox>("Pedal_Number")->setCurrentIndex(1);
        child<QComboBox>("Message_Number")->setCurrentIndex(2);
        // The spy is created after the connection's own replies, so its single package is Check's
        // reply.
        QSignalSpy packages(port(), &SerialPort::pedalMidiDataSignal);
        QTest::mouseClick(child<QPushButton>("checkButton"), Qt::LeftButton);
        QTRY_COMPARE(packages.count(), 1);
        const auto reply = packages.at(0).at(0).value<Protocol::MsgPackage>();
        QCOMPARE(reply.cmdType, int(Protocol::QueryReply));
        QCOMPARE(reply.frame.size(), 23);
        // Each combo box's index equals the value it shows, so index 7 is CC 7, and indices 20 and
        // 100 give the range.
        QTRY_COMPARE(child<QComboBox>("expression_cc_comboBox_ctl")->currentIndex(), 7);
        QCOMPARE(child<QComboBox>("expression_cc_comboBox_valmin")->currentIndex(), 20);
        QCOMPARE(child<QComboBox>("expression_cc_comboBox_valmax")->currentIndex(), 100);
        QCOMPARE(requests.count(PedalSimulator::Request::QueryShort), 2); // the one after connecting, Check
    }

    void reconnectAfterDisconnect()
    {
        attach("Quorvane ZRT-10");
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), 4);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        // The jack count changes between connections, so the second handshake must rebuild the
        // pedal list with 2 entries.
        device->setJackCount(2);
        // Clearing what was received lets the check below see only the second connection's bytes,
        // which must open with the same first frame.
        device->clearReceived();
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), 2);
        QVERIFY(device->received().startsWith(QByteArray::fromHex("F0 00 21 5E 01 01 F7")));
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
