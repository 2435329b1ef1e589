// The automatic upgrade from the main window, end to end: a connected controller (the
// simulator on a pty) reports an old firmware, the offer is accepted, the image comes
// from the local HTTPS server, the controller restarts into its bootloader on a new
// port, the scan finds it among the upgrade dialog's devices, and the dialog erases
// and transfers the image; a failure during the transfer; and the offer to restore the
// snapshot taken before the upgrade once the controller is back.
#include "auto_upgrade_fixture.h"
#include "upgrade/upgrade_message_dialog.h"

#include "engine/backup/backup_file.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestAutoUpgrade : public AutoUpgradeFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(); }
    void cleanupTestCase() { tearDownCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The whole flow with the real waits: offer, download, restart, scan, erase,
    // transfer, success box; the bootloader holds exactly the served image.
    void automaticUpgradeEndToEnd()
    {
        const QByteArray image = testImage(1000); // 15 full blocks and one of 40 bytes
        serve("ZRT-10", image, "ZRT-10_V1.1.0");
        onRestartList({{"ttyACM91", "", ""}}, "ZRT-10 BL V1.0"); // found by a probe of the new port
        QElapsedTimer sinceRestart;
        connect(port(), &SerialPort::txBytes, this, [&](const QByteArray& bytes) {
            if (bytes == enterBootloader)
                sinceRestart.start();
        });
        QSignalSpy restarted(device.get(), &PedalSimulator::enteredBootloader);

        connectController("ZRT-10", "V1.0.3");
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Update Available"), 5000);
        QCOMPARE(boxText("Update Available"),
                 QString("The current version is ZRT-10_V1.0.3\nA new version is available: ZRT-10_V1.1.0\n\n"
                         "Update Content:\nFaster pedals.\n"));

        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 5000);
        QTRY_VERIFY(sawBox("Message"));
        QCOMPARE(boxText("Message"), QString("Preparing for the upgrade..."));
        // From the restart on, the window leaves the port alone and quitting asks first.
        QVERIFY(window->firmwareUpgradeBusy());
        QVERIFY(!window->findChild<QPushButton*>("connectButton")->isEnabled());
        QVERIFY(!window->findChild<QPushButton*>("checkButton")->isEnabled());
        // The restart is given its time before the upgrade dialog looks for the new port.
        QVERIFY(!dialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->isVisible(), 8000);
        QVERIFY2(sinceRestart.elapsed() >= 3000, qPrintable(QString::number(sinceRestart.elapsed())));

        QTRY_VERIFY_WITH_TIMEOUT(dialog()->state == upgrade_dialog::Sending, 20000);
        QVERIFY(window->firmwareUpgradeBusy());
        QVERIFY(!window->findChild<QPushButton*>("connectButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Upgrade"), 20000);
        QVERIFY(!window->firmwareUpgradeBusy());
        QVERIFY(window->findChild<QPushButton*>("connectButton")->isEnabled());
        QCOMPARE(boxText("Upgrade"), QString("Upgrade successful, please power on the device again."));
        QCOMPARE(device->receivedImage(), image);
        QCOMPARE(device->blocksReceived(), 16);
        // Erase, then the image and nothing else.
        const QByteArray all = device->received();
        QVERIFY(all.contains(enterBootloader));
        QCOMPARE(all.mid(all.indexOf(eraseCommand) + eraseCommand.size()), image);

        QCOMPARE(boxTitles(), (QStringList{"Update Available", "Message", "Upgrade"}));
        QCOMPARE(firmwareRequests(), (QStringList{updatePath("ZRT-10"), imagePath("ZRT-10", "ZRT-10_V1.1.0")}));
        QTRY_VERIFY(!dialog()->isVisible());
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(!dialog()->autoupdateflag);
        QVERIFY(!window->findChild<Upgrade_message_Dialog*>()->isVisible());
    }

    // A file chosen earlier in the Firmware Upgrade window for another model is not the
    // image of the automatic upgrade: its name raises no "Other Model" question (whose
    // Cancel would leave the controller waiting in its bootloader).
    void earlierFileNameDoesNotNameTheDownload_data()
    {
        QTest::addColumn<bool>("closeWindow"); // the earlier session ends with the window closed
        QTest::newRow("window closed") << true;
        QTest::newRow("window left open") << false;
    }
    void earlierFileNameDoesNotNameTheDownload()
    {
        QFETCH(bool, closeWindow);
        useShortTiming();
        PedalSimulator other;
        QVERIFY(other.start());
        other.setMode(PedalSimulator::Mode::Bootloader);
        other.setModelText("ZRT-20 BL V1.0");
        SerialPortListing listing;
        listing.portName = QStringLiteral("ttyACM95");
        listing.vendorId = kVendorId;
        listing.productId = kBootProductId;
        listing.description = QStringLiteral("ZRT-20 BootLoader");
        listing.systemLocation = other.slavePath();
        bus->ports << listing;
        QTemporaryDir files;
        const QString earlierFile = files.filePath("ZRT-20_V1.2.0.bin");
        {
            QFile file(earlierFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(testImage(500));
        }
        // A person who chooses that file, wants no image for another model, and answers
        // everything else with OK.
        boxes = std::make_unique<ModalWatcher>([&earlierFile](QWidget* modal) {
            if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                ModalWatcher::chooseFile(chooser, earlierFile);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
            } else if (box->windowTitle() == QLatin1String("Other Model")) {
                box->button(QMessageBox::Cancel)->click();
            } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else if (!box->buttons().isEmpty()) {
                box->buttons().first()->click();
            }
        });
        boxes->answerAll();

        // Earlier: the ZRT-20's bootloader in the Firmware Upgrade window, its file chosen,
        // then the window disconnected and the ZRT-20 unplugged.
        window->show_ug_dlg_Dialog();
        QTRY_VERIFY(dialog()->comboBox->count() > 0);
        auto* dialogConnect = dialog()->findChild<QPushButton*>("pushButton");
        QTest::mouseClick(dialogConnect, Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QTest::mouseClick(dialog()->findChild<QPushButton*>("pushButton_3"), Qt::LeftButton);
        QCOMPARE(dialog()->firmware, testImage(500));
        QTest::mouseClick(dialogConnect, Qt::LeftButton);
        QVERIFY(!port()->isOpen());
        if (closeWindow)
            QTest::mouseClick(dialog()->findChild<QPushButton*>("pushButton_2"), Qt::LeftButton);
        for (int i = bus->ports.size() - 1; i >= 0; --i)
            if (bus->ports.at(i).portName == listing.portName)
                bus->ports.removeAt(i);

        // Now the ZRT-10 in application mode, offered a newer release.
        const QByteArray image = testImage(64 * 4 + 9);
        serve("ZRT-10", image, "ZRT-10_V1.1.0");
        onRestartList({{"ttyACM91", "ZRT-10 BootLoader", ""}}, "ZRT-10 BL V1.0");
        connectController("ZRT-10", "V1.0.3");
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 10000);
        QVERIFY(!sawBox("Other Model"));
        QCOMPARE(device->receivedImage(), image);
        QVERIFY(other.receivedImage().isEmpty());
    }

    // The scan finds the restarted controller by its description or by the probe's
    // answer, and only the bootloader of the model that was asked to restart.
    void scanFindsTheBootloader_data()
    {
        QTest::addColumn<QList<BootPort>>("ports");
        QTest::addColumn<QByteArray>("bootModelLine");
        QTest::newRow("described") << QList<BootPort>{{"ttyACM91", "ZRT-10 BootLoader", ""}}
                                   << QByteArray("ZRT-10 BL V1.0");
        QTest::newRow("probed") << QList<BootPort>{{"ttyUSB3", "", ""}} << QByteArray("ZRT-10 BL V1.0");
        QTest::newRow("another model's bootloader listed first")
            << QList<BootPort>{{"ttyACM90", "ZRT-20 BootLoader", "/dev/quillmar-no-such-port"},
                               {"ttyACM91", "ZRT-10 BootLoader", ""}}
            << QByteArray("ZRT-10 BL V1.0");
    }
    void scanFindsTheBootloader()
    {
        QFETCH(QList<BootPort>, ports);
        QFETCH(QByteArray, bootModelLine);
        useShortTiming();
        const QByteArray image = testImage(64 * 5); // a multiple of the block size
        serve("ZRT-10", image, "ZRT-10_V2.0.0");
        onRestartList(ports, bootModelLine);

        connectController("ZRT-10", "V1.0.3");
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 10000);
        QCOMPARE(device->receivedImage(), image);
        const QByteArray all = device->received();
        QCOMPARE(all.mid(all.indexOf(eraseCommand) + eraseCommand.size()), image);
        QCOMPARE(boxTitles(), (QStringList{"Update Available", "Message"}));
    }

    // A failure during the transfer is the dialog's to report; the automatic upgrade
    // lets go of the dialog once the user closes it.
    void transferFailureIsReported()
    {
        useShortTiming();
        const QByteArray image = testImage(64 * 6);
        serve("ZRT-10", image, "ZRT-10_V1.1.0");
        onRestartList({{"ttyACM91", "ZRT-10 BootLoader", ""}}, "ZRT-10 BL V1.0");
        device->dropAckForBlock(2);

        connectController("ZRT-10", "V1.0.3");
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Upgrade Failed"), 15000);
        QVERIFY(!sawBox("Upgrade"));
        QVERIFY(!sawBox("Auto Upgrade Failed"));
        QCOMPARE(device->blocksReceived(), 3);
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(dialog()->isVisible());
        QVERIFY(dialog()->autoupdateflag);

        dialog()->close();
        QTRY_VERIFY(!dialog()->autoupdateflag);
    }

    // The snapshot taken before the upgrade is offered at the next connection in
    // application mode; Yes writes the configuration back into the restarted controller,
    // whose store the upgrade left at factory defaults.
    void restoreOfferedAfterUpgrade()
    {
        useShortTiming();
        constexpr int jacks = 3;
        const QVector<QByteArray> before = fillStore(*device, jacks);
        serve("ZRT-10", testImage(64 * 3), "ZRT-10_V1.1.0");
        onRestartList({{"ttyACM91", "ZRT-10 BootLoader", ""}}, "ZRT-10 BL V1.0");
        // A person who wants the upgrade and their configuration back.
        boxes = std::make_unique<ModalWatcher>([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
            } else if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                yes->click();
            } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            }
        });
        boxes->answerAll();

        connectController("ZRT-10", "V1.0.3", QStringLiteral("QV10-0042"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 10000);
        QTRY_VERIFY(!window->firmwareUpgradeBusy());
        QVERIFY(!sawBox("Restore Snapshot")); // not to the bootloader
        // The snapshot names the controller as it was before the upgrade.
        const QDir snapshots(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                             + QStringLiteral("/snapshots"));
        const QStringList files = snapshots.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name | QDir::Reversed);
        QVERIFY(!files.isEmpty());
        BackupFile::Backup snapshot;
        QString error;
        QVERIFY2(BackupFile::read(snapshots.filePath(files.first()), &snapshot, &error), qPrintable(error));
        QCOMPARE(snapshot.model, QStringLiteral("ZRT-10"));
        QCOMPARE(snapshot.firmware, QStringLiteral("V1.0.3"));
        QCOMPARE(snapshot.note, QStringLiteral("before the firmware upgrade"));

        // Powered off (the bootloader's port goes) and on again: the application on a new
        // port, its store wiped.
        device.reset();
        QTRY_COMPARE(connectButton()->text(), QString("Connect"));
        PedalSimulator again;
        again.setJackCount(jacks);
        again.setModelText("ZRT-10");
        again.setVersionText("V1.1.0");
        QVERIFY(again.start());
        bus->ports.clear();
        bus->plug("Quorvane ZRT-10", kVendorId, kAppProductId, again.slavePath());
        bus->ports.last().serialNumber = QStringLiteral("QV10-0042");
        port()->initPort();
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QVERIFY(port()->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Restore Snapshot"), 5000);
        QVERIFY2(boxText("Restore Snapshot").contains(QLatin1String("firmware upgrade is complete")),
                 qPrintable(boxText("Restore Snapshot")));
        QTRY_VERIFY_WITH_TIMEOUT(sawBox("Restore Controller"), 10000);
        const QString summary = lastBoxText("Restore Controller");
        QVERIFY2(summary.contains(QStringLiteral("Verified by reading back: %1.").arg(jacks * 16)), qPrintable(summary));
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(again.record(i / 16, i % 16), before.at(i));

        // Offered once: the next connection is not asked again.
        QTest::mouseClick(connectButton(), Qt::LeftButton); // disconnect
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTest::qWait(1500);
        QCOMPARE(boxTitles().count(QStringLiteral("Restore Snapshot")), 1);
    }
};

QTEST_MAIN(TestAutoUpgrade)
#include "tst_auto_upgrade.moc"
