// The snapshot taken before a firmware upgrade belongs to the controller it was read
// from, holds its store as it was when the upgrade took it, and is offered only to that
// controller once it is back in application mode.
#include "auto_upgrade_fixture.h"

#include "engine/backup/backup_file.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString kSerial = QStringLiteral("QV10-0042");
constexpr int kJacks = 3;

} // namespace

class TestUpgradeSnapshots : public AutoUpgradeFixture
{
    Q_OBJECT

    QTemporaryDir files;

    template <typename T = QWidget> T* windowChild(const char* name)
    {
        return formChild<T>(window.get(), QString::fromLatin1(name));
    }
    QPushButton* dialogButton(const char* name) { return dialog()->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // A person who answers the restore offer with No, takes the image file offered and
    // answers everything else with OK.
    void answerAsPerson(const QString& imagePath)
    {
        boxes = std::make_unique<ModalWatcher>([imagePath](QWidget* modal) {
            if (auto* fileDialog = qobject_cast<QFileDialog*>(modal)) {
                ModalWatcher::chooseFile(fileDialog, imagePath);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
            } else if (box->buttons().isEmpty()) {
                return; // "Preparing for the upgrade...", closed by the window
            } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
                no->click();
            } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->buttons().first()->click();
            }
        });
        boxes->answerAll();
    }

    // The file named in the restore offer, read.
    BackupFile::Backup offeredSnapshot()
    {
        BackupFile::Backup snapshot;
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("\\(([^()]+\\.ini)\\)")).match(boxText("Restore Snapshot"));
        const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots"));
        QString error;
        if (!name.hasMatch() || !BackupFile::read(folder.filePath(name.captured(1)), &snapshot, &error))
            qWarning("no snapshot named in the offer: %s", qPrintable(boxText("Restore Snapshot") + error));
        return snapshot;
    }

    // The window connects to a controller plugged in on a new port, in application mode.
    void plugAndConnect(PedalSimulator& unit, const QByteArray& model, const QString& serial)
    {
        QTRY_VERIFY(!port()->isOpen());
        bus->ports.clear();
        bus->plug("Quorvane " + model, kVendorId, kAppProductId, unit.slavePath());
        bus->ports.last().serialNumber = serial;
        port()->initPort();
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(port()->isOpen());
        QTRY_COMPARE(windowChild<QComboBox>("Pedal_Number")->count(), kJacks);
    }

private slots:
    void initTestCase()
    {
        setUpCase();
        QVERIFY(files.isValid());
    }
    void cleanupTestCase() { tearDownCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The upgrade dialog is opened, then a slot is set, then the dialog takes the
    // controller and upgrades it: the snapshot holds the slot as set. When the window
    // connects to the controller again after that and sets more, the snapshot no longer
    // shows the controller as it was when the upgrade began: nothing is offered.
    void manualUpgradeSnapshotHoldsLaterSet_data()
    {
        QTest::addColumn<bool>("connectedAgain");
        QTest::newRow("upgraded right after the dialog took it") << false;
        QTest::newRow("set again after the dialog took it") << true;
    }
    void manualUpgradeSnapshotHoldsLaterSet()
    {
        QFETCH(bool, connectedAgain);
        const QString image = files.filePath(QStringLiteral("ZRT-10_V1.1.0.bin"));
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(testImage(64 * 3));
        }
        answerAsPerson(image);
        device->setReenumerateOnBootloader(false);
        fillStore(*device, kJacks);
        serve("ZRT-10", testImage(64), "ZRT-10_V1.0.3"); // nothing newer: no offer
        connectController("ZRT-10", "V1.0.3", kSerial);
        QTRY_COMPARE(windowChild<QComboBox>("Pedal_Number")->count(), kJacks);
        QTest::qWait(800); // the identity replies

        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QLatin1String("Firmware Upgrade"))
                action->trigger();
        QTRY_VERIFY(dialog()->isVisible());

        // Pedal 2, message 4 becomes an expression CC record with the gain at that index.
        const auto setGain = [this](int index) {
            windowChild<QComboBox>("Pedal_Number")->setCurrentIndex(1);
            windowChild<QComboBox>("Message_Number")->setCurrentIndex(3);
            windowChild<QPushButton>("checkButton")->click();
            QTest::qWait(200);
            windowChild<QComboBox>("pendal_type_comboBox0")->setCurrentIndex(0);
            windowChild<QComboBox>("expression_comboBox0")->setCurrentIndex(0);
            windowChild<QComboBox>("expression_cc_comboBox_gain")->setCurrentIndex(index);
            const QByteArray before = device->record(1, 3);
            windowChild<QPushButton>("setButton_6")->click();
            return QTest::qWaitFor([&] { return device->record(1, 3) != before; }, 5000);
        };
        QVERIFY(setGain(60)); // gain +10
        const QByteArray set = device->record(1, 3);

        // Connect in the dialog takes the port from the window.
        QTest::mouseClick(dialogButton("pushButton"), Qt::LeftButton);
        QTRY_VERIFY(!port()->isOpen());
        if (connectedAgain) {
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            QTRY_COMPARE(windowChild<QComboBox>("Pedal_Number")->count(), kJacks);
            QTest::qWait(800);
            QVERIFY(setGain(70)); // gain +20
            QTest::qWait(300);    // its read-back
            QTest::mouseClick(connectButton(), Qt::LeftButton); // Disconnect
            QVERIFY(!port()->isOpen());
        }
        // The controller is restarted in firmware upgrade mode by hand.
        const QString appPort = device->slavePath();
        device->setMode(PedalSimulator::Mode::Bootloader);
        device->setModelText("ZRT-10 BL V1.0");
        bus->unplug(appPort);
        SerialPortListing boot;
        boot.portName = QStringLiteral("ttyACM90");
        boot.vendorId = kVendorId;
        boot.productId = kBootProductId;
        boot.description = QStringLiteral("ZRT-10 BootLoader");
        boot.systemLocation = device->slavePath();
        boot.serialNumber = kSerial;
        bus->ports << boot;
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->comboBox->count() > 0, 5000);
        QTest::mouseClick(dialogButton("pushButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog()->currentFirmware.isEmpty());
        QTest::mouseClick(dialogButton("pushButton_3"), Qt::LeftButton); // Open File
        QTRY_VERIFY(!dialog()->firmware.isEmpty());
        QTest::mouseClick(dialogButton("pushButton_4"), Qt::LeftButton); // Upgrade
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Upgrade"), 20000);
        QTest::mouseClick(dialogButton("pushButton"), Qt::LeftButton); // Disconnect

        // Back in application mode with the new firmware.
        device->setMode(PedalSimulator::Mode::Application);
        device->setModelText("ZRT-10");
        device->setVersionText("V1.1.0");
        plugAndConnect(*device, "ZRT-10", kSerial);
        if (connectedAgain) {
            QTest::qWait(2500);
            QVERIFY2(!sawBox("Restore Snapshot"), qPrintable(boxText("Restore Snapshot")));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Restore Snapshot"), 5000);
        const BackupFile::Backup snapshot = offeredSnapshot();
        QCOMPARE(snapshot.entries.size(), kJacks * 16);
        QByteArray expected = set;
        expected[5] = char(0x04); // as a query reply carries it
        QCOMPARE(snapshot.entries.at(16 + 3).record.toByteArray(), expected);
        QVERIFY2(boxText("Restore Snapshot").contains(kSerial), qPrintable(boxText("Restore Snapshot")));
    }

    // After an automatic upgrade, another controller connects first: it is not offered the
    // snapshot. The upgraded one, back on another port, is, with what it was and when.
    void offeredOnlyToItsController_data()
    {
        QTest::addColumn<QByteArray>("otherModel");
        QTest::addColumn<QString>("otherSerial");
        QTest::newRow("another serial number") << QByteArray("ZRT-10") << QStringLiteral("QV10-0099");
        QTest::newRow("another model") << QByteArray("KX-1") << kSerial;
    }
    void offeredOnlyToItsController()
    {
        QFETCH(QByteArray, otherModel);
        QFETCH(QString, otherSerial);
        useShortTiming();
        answerAsPerson(QString());
        fillStore(*device, kJacks);
        serve("ZRT-10", testImage(64 * 3), "ZRT-10_V1.1.0");
        onRestartList({{"ttyACM91", "ZRT-10 BootLoader", ""}}, "ZRT-10 BL V1.0");
        connectController("ZRT-10", "V1.0.3", kSerial);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 10000);
        QTRY_VERIFY(!window->firmwareUpgradeBusy());
        device.reset(); // powered off

        PedalSimulator other;
        fillStore(other, kJacks);
        other.setModelText(otherModel);
        other.setVersionText("V1.1.0");
        QVERIFY(other.start());
        plugAndConnect(other, otherModel, otherSerial);
        QTest::qWait(2500);
        QVERIFY2(!sawBox("Restore Snapshot"), qPrintable(boxText("Restore Snapshot")));
        QTest::mouseClick(connectButton(), Qt::LeftButton); // disconnect

        PedalSimulator again;
        again.setJackCount(kJacks);
        again.setModelText("ZRT-10");
        again.setVersionText("V1.1.0");
        QVERIFY(again.start());
        plugAndConnect(again, "ZRT-10", kSerial);
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Restore Snapshot"), 5000);
        const QString text = boxText("Restore Snapshot");
        const BackupFile::Backup snapshot = offeredSnapshot();
        QVERIFY(snapshot.date.isValid());
        for (const QString& part : {QStringLiteral("ZRT-10"), kSerial, QStringLiteral("V1.0.3"),
                                    snapshot.date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))})
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in: ") + text));
    }
};

QTEST_MAIN(TestUpgradeSnapshots)
#include "tst_upgrade_snapshots.moc"
