// Manual upgrade through the dialog of the real main window against the simulated
// bootloader: the image that arrives is the file chosen, block by block, with the
// progress and the report a user sees.
#include "upgrade_fixture.h"

using namespace UpgradeFixture;
using State = upgrade_dialog::UpgradeState;

Q_DECLARE_METATYPE(PedalSimulator::EraseEndForm)

class TestUpgradeTransfer : public QObject
{
    Q_OBJECT

private:
    Bench bench;
    upgrade_dialog* dialog() { return bench.dialog(); }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        qRegisterMetaType<upgrade_dialog::UpgradeState>();
    }
    void init() { QVERIFY(bench.setUp()); }
    void cleanup() { bench.tearDown(); }

    void imageArrivesByteExact_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("seed");
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("130 bytes") << 130 << 130 << QList<int>{64, 64, 2};
        QTest::newRow("128 bytes: nothing after the full last block") << 128 << 128 << QList<int>{64, 64};
        // A binary byte (01): a lone printable one would be refused as a text file.
        QTest::newRow("1 byte") << 1 << 6 << QList<int>{1};
        QList<int> large;
        for (int i = 0; i < 768; ++i)
            large << 64;
        QTest::newRow("48 KiB image") << 48 * 1024 << 48 * 1024 << large;
    }
    void imageArrivesByteExact()
    {
        QFETCH(int, size);
        QFETCH(int, seed);
        QFETCH(QList<int>, blocks);
        const QByteArray image = testImage(size, seed);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));
        QVERIFY(bench.logText().contains(QString("Local file loaded: %1 bytes").arg(size)));

        QList<int> received;
        connect(bench.device.get(), &PedalSimulator::blockReceived, this,
                [&](int, const QByteArray& bytes) { received << bytes.size(); });
        QSignalSpy states(dialog(), &upgrade_dialog::upgradeStateChanged);
        ModalWatcher boxes("OK");
        boxes.answerAll();

        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Erasing);
        QVERIFY(!bench.startButton()->isEnabled());
        QVERIFY(!bench.connectButton()->isEnabled());
        QVERIFY(!dialog()->comboBox->isEnabled());
        const int timeout = 5000 + blocks.size() * 60;
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, timeout);
        QTest::qWait(100); // nothing may follow the last block

        QCOMPARE(bench.device->receivedImage(), image);
        QCOMPARE(bench.bytesAfterErase(), image);
        QCOMPARE(received, blocks);
        QCOMPARE(dialog()->bytesSent, qint64(size));
        QList<State> seen;
        for (const QList<QVariant>& args : states)
            seen << args.at(0).value<State>();
        QCOMPARE(seen, (QList<State>{upgrade_dialog::Erasing, upgrade_dialog::Sending, upgrade_dialog::FinishedSuccess}));
        // Only the go-ahead was asked, with size and digest in view, before the erase.
        const QString md5 = QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex();
        QCOMPARE(boxes.titles(), QStringList{"Start Upgrade"});
        QVERIFY(boxes.history().first().text.contains(QString("Size: %1 bytes").arg(size)));
        QVERIFY(boxes.history().first().text.contains("MD5: " + md5));
        // The digest is shown when the file is loaded, at the start and when the transfer starts.
        QCOMPARE(bench.logText().count("Firmware MD5: " + md5), 3);
    }

    // The bootloader reports the finished erase as "ERASE END" in a framed line, as bare
    // text ended by CR LF, or as bare text ended by LF alone, in one read or in pieces.
    // Every form starts the transfer at once; none waits for the erase time-out.
    void eraseEndInEveryForm_data()
    {
        QTest::addColumn<PedalSimulator::EraseEndForm>("form");
        QTest::addColumn<int>("parts"); // reads the answer is split into
        const QList<QPair<const char*, PedalSimulator::EraseEndForm>> forms{
            {"framed", PedalSimulator::EraseEndForm::Framed},
            {"bare, CR LF", PedalSimulator::EraseEndForm::BareCrLf},
            {"bare, LF only", PedalSimulator::EraseEndForm::BareLf},
        };
        for (const auto& form : forms) {
            QTest::addRow("%s, one read", form.first) << form.second << 1;
            QTest::addRow("%s, three reads", form.first) << form.second << 3;
        }
    }
    void eraseEndInEveryForm()
    {
        QFETCH(PedalSimulator::EraseEndForm, form);
        QFETCH(int, parts);
        const QByteArray image = testImage(64 * 3 + 17, 23);
        bench.device->setEraseEndForm(form);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));
        // From here on every answer of the controller comes in pieces.
        bench.device->setSplitReplies(parts, 40);
        QSignalSpy reads(bench.port(), &SerialPort::rxBytes);
        QSignalSpy states(dialog(), &upgrade_dialog::upgradeStateChanged);
        ModalWatcher boxes("OK");
        boxes.answerAll();

        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Erasing);
        // Well within the 10-second erase time-out.
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 5000);
        QCOMPARE(bench.device->receivedImage(), image);
        QCOMPARE(bench.bytesAfterErase(), image);
        QVERIFY(bench.logText().contains("Erase completed."));
        QVERIFY(!bench.logText().contains("Erase timeout"));
        QCOMPARE(bench.device->received().count(upgrade_dialog::kEraseCmd), 1);
        QList<State> seen;
        for (const QList<QVariant>& args : states)
            seen << args.at(0).value<State>();
        QCOMPARE(seen, (QList<State>{upgrade_dialog::Erasing, upgrade_dialog::Sending, upgrade_dialog::FinishedSuccess}));
        if (parts > 1) {
            // The answer really came in pieces: no single read held the whole text.
            bool whole = false;
            for (const QList<QVariant>& args : reads)
                whole = whole || args.at(0).toByteArray().contains("ERASE END");
            QVERIFY(!whole);
        }
        QCOMPARE(boxes.titles(), QStringList{"Start Upgrade"});
    }

    // 100 bytes: 64 after the first block, 99 after the second, 100 only with the
    // report; the box closes the upgrade and hides the dialog.
    void progressAndSuccessReport()
    {
        const QByteArray image = testImage(100);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));
        dialog()->autoupdateflag = true; // as the automatic upgrade leaves it
        QSignalSpy values(bench.progressBar(), &QProgressBar::valueChanged);
        int valueWhenReported = -1;
        State stateWhenReported = upgrade_dialog::Idle;
        ModalWatcher report([&](QWidget* box) {
            valueWhenReported = bench.progressBar()->value();
            stateWhenReported = dialog()->state;
            box->close();
        });
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 3000);
        QCOMPARE(bench.progressBar()->value(), 99);
        QVERIFY(bench.logText().contains("Finalizing, please wait..."));
        QVERIFY(!report.seen());

        QVERIFY(report.waitHandled(7000));
        QCOMPARE(report.title(), QString("Upgrade"));
        QCOMPARE(report.text(), QString("Upgrade successful, please power on the device again."));
        QCOMPARE(valueWhenReported, 100);
        QCOMPARE(stateWhenReported, upgrade_dialog::FinishedSuccess);
        QTRY_COMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(!dialog()->isVisible());
        QVERIFY(dialog()->firmware.isEmpty());
        QVERIFY(!dialog()->autoupdateflag);

        QList<int> seen;
        for (const QList<QVariant>& args : values)
            seen << args.at(0).toInt();
        QCOMPARE(seen, (QList<int>{64, 99, 100, 0}));
        QCOMPARE(bench.device->receivedImage(), image);
    }

    // Closing half-way would leave the device erased without a report: the dialog
    // stays until the transfer has ended.
    void closeRefusedWhileTransferring()
    {
        const QByteArray image = testImage(64 * 20);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog()->state, upgrade_dialog::Sending);
        QTest::mouseClick(bench.closeButton(), Qt::LeftButton);
        QVERIFY(dialog()->isVisible());
        QCOMPARE(dialog()->state, upgrade_dialog::Sending);
        QVERIFY(bench.logText().contains("Upgrade in progress, please wait until it has finished."));
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(dialog()->isVisible());
        QCOMPARE(dialog()->state, upgrade_dialog::Sending);
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 5000);
        QCOMPARE(bench.device->receivedImage(), image);
    }
};

QTEST_MAIN(TestUpgradeTransfer)
#include "tst_upgrade_transfer.moc"
