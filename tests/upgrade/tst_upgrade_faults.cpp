// The bootloader misbehaving during an upgrade, and the main window used while the flash
// is written: every case ends in a defined state within its time-out, the image the
// controller received is compared byte for byte, and "Upgrade successful" comes only
// when every block was confirmed and the controller holds exactly the image sent.
#include "upgrade_fixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMessageBox>

using namespace UpgradeFixture;
using State = upgrade_dialog::UpgradeState;

namespace {

// The boxes that report an outcome, without the go-ahead asked before the erase.
QList<ModalWatcher::Seen> reports(const ModalWatcher& boxes)
{
    QList<ModalWatcher::Seen> seen;
    // The history keeps its order, so first() in the tests is the earliest outcome box.
    for (const ModalWatcher::Seen& box : boxes.history())
        if (box.title != QLatin1String("Start Upgrade"))
            seen << box;
    return seen;
}

// Button texts are compared with every '&' mnemonic marker removed, so "&Try Again" matches "Try
// Again". The first match is clicked. If no button matches, the box is closed, so an unexpected
// box still ends instead of leaving its modal loop open.
void pressButton(QWidget* box, const QString& text)
{
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    box->close();
}

// apply() turns each value into one or more simulator settings. The faultMatrix rows give every
// value its expected outcome: the first six end in a failure and the last four in a success.
enum class Fault {
    NoEraseAnswer,
    VanishDuringErase,
    DropAckOfBlock1,
    AckOfBlock1TooLate,
    VanishAfterBlock2,
    DropLastAck,
    AckOfBlock1Delayed,
    SplitAcks,
    DoubleAckOfBlock0,
    AlternativeAck,
};

} // namespace
// Needed so that Fault can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Fault)

class TestUpgradeFaults : public QObject
{
    Q_OBJECT

private:
    // One bench serves every test function. init() sets it up and cleanup() tears it down around
    // each data row, so no fault setting carries over into the next row.
    Bench bench;
    upgrade_dialog* dialog() { return bench.dialog(); }

    // Has to run before connectDialog() and the start click, so the simulator misbehaves from the
    // first command on. Times are in milliseconds. The rows expect block 1's acknowledgement
    // delayed by 2000 ms to pass and one delayed by 3600 ms to end in an ACK timeout.
    void apply(Fault fault)
    {
        PedalSimulator* d = bench.device.get();
        switch (fault) {
        case Fault::NoEraseAnswer: d->setAnswerErase(false); break;
        case Fault::VanishDuringErase: d->setEraseDelay(400); d->setVanishDuringErase(true); break;
        case Fault::DropAckOfBlock1: d->dropAckForBlock(1); break;
        case Fault::AckOfBlock1TooLate: d->delayAckForBlock(1, 3600); break;
        case Fault::VanishAfterBlock2: d->vanishAfterBlock(2); break;
        case Fault::DropLastAck: d->setDropLastAck(true); break;
        case Fault::AckOfBlock1Delayed: d->delayAckForBlock(1, 2000); break;
        // Covers blocks 0 to 4, which are all five blocks of the 286-byte image that faultMatrix
        // sends.
        case Fault::SplitAcks:
            for (int block = 0; block < 5; ++block)
                d->splitAckForBlock(block, 80);
            break;
        case Fault::DoubleAckOfBlock0: d->doubleAckForBlock(0); break;
        case Fault::AlternativeAck: d->setAlternativeAck(true); break;
        }
    }

private slots:
    // The registration lets QSignalSpy store upgradeStateChanged arguments and lets value<State>()
    // read them back.
    void initTestCase()
    {
        applyApplicationLook();
        qRegisterMetaType<upgrade_dialog::UpgradeState>();
    }
    // A failed setUp fails only the current row; the test function body is then not run.
    void init() { QVERIFY(bench.setUp()); }
    void cleanup() { bench.tearDown(); }

    // limitMs is the longest time allowed from the start click to the final state. faultMatrix
    // waits limitMs + 2000 ms and then checks the elapsed time separately, so an end that comes
    // too late fails with its measured time instead of a bare time-out.
    void faultMatrix_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("logLine"); // red line of the failure
        QTest::addColumn<int>("blocksSent");  // blocks that reached the device; -1: all
        QTest::addColumn<int>("limitMs");     // from the start button to the end
        QTest::addColumn<QByteArray>("evidence"); // one read the fault must produce; empty: none
        // The acknowledgement is copied here so the evidence column can hold its first four bytes
        // or two copies in a row.
        const QByteArray ack = upgrade_dialog::kChunkAck;

        // 0 blocks: no data block may leave before the erase is confirmed.
        QTest::newRow("no ERASE END") << Fault::NoEraseAnswer << false << "Erase timeout! Device not responding." << 0
                                      << 11500 << QByteArray();
        QTest::newRow("vanishes during erase") << Fault::VanishDuringErase << false << "CRITICAL: Communication lost!"
                                               << 0 << 2000 << QByteArray();
        // Blocks 0 and 1 reach the device, and nothing follows the acknowledgement that never
        // comes.
        QTest::newRow("ack of block 1 missing") << Fault::DropAckOfBlock1 << false
                                                << "ACK timeout! Device not responding." << 2 << 4500 << QByteArray();
        QTest::newRow("ack of block 1 after 3.6 s") << Fault::AckOfBlock1TooLate << false
                                                    << "ACK timeout! Device not responding." << 2 << 4500
                                                    << QByteArray();
        // Blocks 0, 1 and 2 arrive, so 3 blocks are expected.
        QTest::newRow("vanishes after block 2") << Fault::VanishAfterBlock2 << false << "CRITICAL: Communication lost!"
                                                << 3 << 2000 << QByteArray();
        // The controller has every byte, but nobody knows whether it wrote the last block.
        QTest::newRow("ack of the last block missing") << Fault::DropLastAck << false
                                                       << "The controller did not confirm the last block" << 5 << 4500
                                                       << QByteArray();
        // For the success rows, logLine and blocksSent are never read, because the success branch
        // returns before they are used.
        QTest::newRow("ack of block 1 after 2 s") << Fault::AckOfBlock1Delayed << true << "" << -1 << 3500
                                                  << QByteArray();
        // One read must be exactly the first four bytes of the acknowledgement, which shows that
        // it really arrived in two pieces.
        QTest::newRow("acks split across two writes") << Fault::SplitAcks << true << "" << -1 << 2500 << ack.left(4);
        // One read must hold two acknowledgements back to back, which shows that both came in a
        // single write.
        QTest::newRow("two acks in one write") << Fault::DoubleAckOfBlock0 << true << "" << -1 << 2000 << ack + ack;
        QTest::newRow("8-byte acknowledgement") << Fault::AlternativeAck << true << "" << -1 << 2000
                                                << upgrade_dialog::kChunkAckAlt;
    }
    void faultMatrix()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, success);
        QFETCH(QString, logLine);
        QFETCH(int, blocksSent);
        QFETCH(int, limitMs);
        QFETCH(QByteArray, evidence);

        // 64 * 4 + 30 = 286 bytes: four full 64-byte blocks and a 30-byte fifth one, which is why
        // SplitAcks covers blocks 0 to 4 and why a failure after N blocks leaves exactly N * 64
        // bytes on the controller (or the whole image once N is 5). The fault's ordinal is also
        // the second argument of testImage, so the rows differ in that argument.
        const QByteArray image = testImage(64 * 4 + 30, int(fault)); // 5 blocks, the last one short
        bench.device->setExpectedImageSize(image.size());
        apply(fault);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));

        // The spies exist before the click, so they record every state change and every read of
        // the transfer.
        QSignalSpy states(dialog(), &upgrade_dialog::upgradeStateChanged);
        QSignalSpy reads(bench.port(), &SerialPort::rxBytes);
        ModalWatcher boxes("OK");
        // Every box, the go-ahead included, is answered with OK, so the run goes on without user
        // input.
        boxes.answerAll();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);

        // A failed run does not stay in FinishedFailed. It passes through that state and settles
        // in Idle, which is checked below.
        const State end = success ? upgrade_dialog::FinishedSuccess : upgrade_dialog::Idle;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // For a failure, Idle alone is not enough: the outcome box must also have shown,
                // or the wait could end before the failure was reported.
                return dialog()->state == end && (success || reports(boxes).size() > 0);
            },
            limitMs + 2000));
        QVERIFY2(clock.elapsed() <= limitMs, qPrintable(QString::number(clock.elapsed())));
        // The pause lets any late state change, box or block arrive, so the checks below would
        // catch activity after the end.
        QTest::qWait(200);

        QList<State> seen;
        // seen holds the states in the order they were emitted.
        for (const QList<QVariant>& args : states)
            seen << args.at(0).value<State>();
        if (!evidence.isEmpty()) {
            bool found = false;
            // Each rxBytes emission is compared as a whole. A match built from several reads does
            // not count, because the evidence is about how the bytes were split.
            for (const QList<QVariant>& args : reads)
                found = found || args.at(0).toByteArray() == evidence;
            QVERIFY2(found, "the fault did not show on the line");
        }
        // A success requires that the controller received the image and that nothing else followed
        // the erase, with no outcome box and no timeout in the log.
        if (success) {
            QVERIFY(!seen.contains(upgrade_dialog::FinishedFailed));
            QCOMPARE(dialog()->state, upgrade_dialog::FinishedSuccess);
            QCOMPARE(bench.device->receivedImage(), image);
            QCOMPARE(bench.bytesAfterErase(), image);
            QVERIFY(reports(boxes).isEmpty());
            QVERIFY(!bench.logText().contains("timeout"));
            return;
        }

        QCOMPARE(seen.last(), upgrade_dialog::Idle);
        QVERIFY(seen.contains(upgrade_dialog::FinishedFailed));
        QVERIFY(!seen.contains(upgrade_dialog::FinishedSuccess));
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        // Every fault produces the same single box. Only the log line tells the causes apart.
        QCOMPARE(reports(boxes).size(), 1);
        QCOMPARE(reports(boxes).first().title, QString("Upgrade Failed"));
        QCOMPARE(reports(boxes).first().text, QString("Upgrade failed. Please check connection and try again."));
        QVERIFY2(bench.logText().contains(logLine), qPrintable(bench.logText()));
        QVERIFY(!bench.logText().contains("Upgrade successful"));
        // The image stays for another attempt.
        QCOMPARE(dialog()->firmware, image);
        QVERIFY(bench.startButton()->isEnabled());
        // bytesSent and the progress bar are back at zero, so a new attempt starts from the first
        // block.
        QCOMPARE(dialog()->bytesSent, qint64(0));
        QVERIFY(dialog()->failureReported);
        QVERIFY(bench.connectButton()->isEnabled());
        QCOMPARE(bench.connectButton()->text(), QString("Connect"));
        QVERIFY(dialog()->comboBox->isEnabled());
        QCOMPARE(bench.progressBar()->value(), 0);
        // No block is sent again, none after the failure.
        QCOMPARE(bench.device->blocksReceived(), blocksSent);
        QCOMPARE(bench.device->receivedImage(), image.left(blocksSent * 64));
        // Only the rows whose logLine starts with "CRITICAL" (the two vanishing rows) also require
        // the port to be closed and forwarding to be stopped.
        if (logLine.startsWith("CRITICAL")) {
            QVERIFY(dialog()->deviceRemoved);
            QVERIFY(!bench.port()->isOpen());
            QVERIFY(!bench.port()->upgradeForwarding);
        }
    }

    // One acknowledgement counts for exactly one block written before it. After a
    // duplicated acknowledgement the next block still waits for its own, complete one,
    // and the last block is only confirmed by its own acknowledgement.
    void extraAcknowledgementReleasesNothing_data()
    {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<int>("splitBlock");   // its acknowledgement comes in two writes
        QTest::addColumn<int>("splitPauseMs");
        QTest::addColumn<bool>("success");
        // The extra one must not release block 2 while block 1's acknowledgement is half in.
        QTest::newRow("next acknowledgement in pieces") << 64 * 3 + 10 << 1 << 400 << true;
        // The last block's acknowledgement never completes in time: not a success.
        QTest::newRow("last acknowledgement incomplete") << 64 + 20 << 1 << 6000 << false;
    }
    // Row 1: 202 bytes make 4 blocks, and block 1's acknowledgement comes in two parts 400 ms
    // apart. Row 2: 84 bytes make 2 blocks, so block 1 is the last one, and its 6000 ms pause
    // outlasts the 6000 ms wait below.
    void extraAcknowledgementReleasesNothing()
    {
        QFETCH(int, imageSize);
        QFETCH(int, splitBlock);
        QFETCH(int, splitPauseMs);
        QFETCH(bool, success);
        const QByteArray image = testImage(imageSize, 55);
        bench.device->setExpectedImageSize(image.size());
        // Block 0 is acknowledged twice, so one acknowledgement is left over before block 1 has
        // been confirmed.
        bench.device->doubleAckForBlock(0);
        bench.device->splitAckForBlock(splitBlock, splitPauseMs);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));

        // What the dialog had read when each block reached the controller.
        QByteArray read;
        // read accumulates every byte the dialog read, in order. read.count(kChunkAck) therefore
        // counts only complete acknowledgements, and a half-arrived one is not counted.
        connect(bench.port(), &SerialPort::rxBytes, this, [&read](const QByteArray& bytes) { read += bytes; });
        QList<int> acksBeforeBlock;
        // Each time a block reaches the controller, the number of complete acknowledgements read
        // so far is appended, so index n belongs to block n.
        connect(bench.device.get(), &PedalSimulator::blockReceived, this,
                [&](int, const QByteArray&) { acksBeforeBlock << read.count(upgrade_dialog::kChunkAck); });
        QSignalSpy states(dialog(), &upgrade_dialog::upgradeStateChanged);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(success ? dialog()->state == upgrade_dialog::FinishedSuccess
                                         : reports(boxes).size() == 1,
                                 6000);

        QList<State> seen;
        for (const QList<QVariant>& args : states)
            seen << args.at(0).value<State>();
        // Rounds up: (202 + 63) / 64 = 4 and (84 + 63) / 64 = 2.
        const int blocks = (imageSize + 63) / 64;
        QCOMPARE(bench.device->blocksReceived(), blocks);
        QCOMPARE(bench.device->receivedImage(), image);
        // Block n went out only after the acknowledgements of blocks 0 .. n-1, the extra
        // one of block 0 not counted.
        QCOMPARE(acksBeforeBlock.size(), blocks);
        // Minus 1 removes block 0's duplicate. Example: block 2 needs 3 complete acknowledgements
        // read (block 0, its duplicate and block 1) before it arrives, so a spare acknowledgement
        // cannot stand in for block 1's half-arrived one. Block 0 needs none, so n starts at 1.
        for (int n = 1; n < blocks; ++n)
            QVERIFY2(acksBeforeBlock.at(n) - 1 >= n, qPrintable(QStringLiteral("block %1 released early").arg(n)));
        if (success) {
            QVERIFY(!seen.contains(upgrade_dialog::FinishedFailed));
            QVERIFY(reports(boxes).isEmpty());
            return;
        }
        // The missing confirmation of the last block must stop the run before the finalizing step.
        QVERIFY(!seen.contains(upgrade_dialog::FinishedSuccess));
        QCOMPARE(reports(boxes).first().title, QString("Upgrade Failed"));
        QVERIFY2(bench.logText().contains("The controller did not confirm the last block"), qPrintable(bench.logText()));
        QVERIFY(!bench.logText().contains("Finalizing"));
    }

    // "Try Again" in the failure box sends the kept image once more, at once; this time
    // the controller confirms every block.
    void tryAgainAfterAFailure_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("ack of block 1 missing") << Fault::DropAckOfBlock1;
        QTest::newRow("ack of the last block missing") << Fault::DropLastAck;
        QTest::newRow("no ERASE END") << Fault::NoEraseAnswer;
    }
    void tryAgainAfterAFailure()
    {
        QFETCH(Fault, fault);
        // 64 * 3 + 10 = 202 bytes, so 4 blocks per attempt.
        const QByteArray image = testImage(64 * 3 + 10, 77);
        apply(fault);
        bench.device->setEraseRestartsTransfer(true);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image, "ZRT-10_V1.0.4.bin"));

        QList<ModalWatcher::Seen> seen;
        // The callback records the title and text of every box. Answering the failure box with
        // "Try Again" is what starts the second attempt.
        ModalWatcher boxes([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            seen << ModalWatcher::Seen{box->windowTitle(), message ? message->text() : QString()};
            if (box->windowTitle() == "Upgrade Failed") {
                // The controller behaves from now on.
                bench.device->clearAckFaults();
                bench.device->setAnswerErase(true);
                pressButton(box, "Try Again");
            } else {
                pressButton(box, "OK");
            }
        });
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        // 16 s leaves room for the first attempt to fail (up to the 11.5 s erase time-out) and for
        // the second attempt to finish.
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->state == upgrade_dialog::FinishedSuccess, 16000);
        // Exactly two boxes: the retry does not ask for the go-ahead again, and a successful
        // second attempt adds no box.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).title, QString("Start Upgrade"));
        QCOMPARE(seen.at(1).title, QString("Upgrade Failed"));
        QCOMPARE(bench.device->receivedImage(), image);
        // Each attempt sends its own erase command.
        QCOMPARE(bench.device->received().count(upgrade_dialog::kEraseCmd), 2);
        // Only the tail is compared: the bytes after the erase must end with the whole image.
        QCOMPARE(bench.bytesAfterErase().right(image.size()), image);
        QVERIFY(bench.logText().contains("Trying again..."));
    }

    // While the flash is written the main window leaves the port alone: its controls are
    // disabled, and closing or quitting asks first (default: stay). The transfer goes on
    // undisturbed and the controller holds exactly the image.
    void windowLeavesThePortAlone_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Check") << "checkButton";
        QTest::newRow("Check, second page") << "checkButton_2";
        QTest::newRow("Set") << "setButton_6";
        QTest::newRow("Delete") << "deleteButton";
        QTest::newRow("Connect/Disconnect") << "connectButton";
        QTest::newRow("Factory Reset") << "Factory Reset";
        QTest::newRow("close the window") << "close";
        QTest::newRow("File > Exit") << "Exit";
    }
    void windowLeavesThePortAlone()
    {
        QFETCH(QString, action);
        // 64 * 8 + 5 = 517 bytes, so 9 blocks. The 600 ms delay on block 2's acknowledgement keeps
        // the dialog in Sending while the action is tried.
        const QByteArray image = testImage(64 * 8 + 5, 91);
        bench.device->delayAckForBlock(2, 600); // time to act mid-transfer
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));

        QList<ModalWatcher::Seen> seen;
        ModalWatcher boxes([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            seen << ModalWatcher::Seen{box->windowTitle(), message ? message->text() : QString()};
            // "Firmware Upgrade" is the question asked on close or quit, and it is answered with
            // "Stay". Every other box is answered with OK.
            pressButton(box, box->windowTitle() == "Firmware Upgrade" ? "Stay" : "OK");
        });
        boxes.answerAll();
        // The spy is attached before the start, so both the raising and the lowering of the busy
        // flag are counted.
        QSignalSpy busy(bench.window.get(), &Widget::firmwareUpgradeBusyChanged);
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        // Once block 2 has arrived, its delayed acknowledgement holds the transfer mid-way.
        QTRY_VERIFY_WITH_TIMEOUT(bench.device->blocksReceived() >= 2, 5000);
        QVERIFY(bench.window->firmwareUpgradeBusy());
        QCOMPARE(dialog()->state, upgrade_dialog::Sending);

        bool quitAsked = false;
        // The lambda captures a local variable, so the connection is removed again after the
        // transfer instead of outliving this test.
        QMetaObject::Connection quit =
            connect(qApp, &QCoreApplication::aboutToQuit, this, [&quitAsked] { quitAsked = true; });
        if (action == "close") {
            // close() returns false when the close event was ignored, which is what answering
            // "Stay" must lead to.
            QVERIFY(!bench.window->close());
        } else if (action == "Exit" || action == "Factory Reset") {
            QAction* item = nullptr;
            // The action is found by its visible text; if several match, the last one is used.
            for (QAction* a : bench.window->findChildren<QAction*>())
                if (a->text() == action)
                    item = a;
            QVERIFY(item);
            // The menu item must already be disabled, yet it is triggered directly, the way a
            // shortcut could. The expected result is a "Factory Reset" notice box and no reset on
            // the controller.
            if (action == "Factory Reset")
                QVERIFY(!item->isEnabled());
            item->trigger();
        } else {
            auto* button = bench.window->findChild<QPushButton*>(action);
            QVERIFY(button);
            // The button must be disabled, and the click then checks that pressing it changes
            // nothing.
            QVERIFY(!button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->state == upgrade_dialog::FinishedSuccess, 8000);
        disconnect(quit);

        QVERIFY(!quitAsked);
        QVERIFY(bench.window->isVisible());
        QVERIFY(bench.port()->isOpen());
        QCOMPARE(bench.device->receivedImage(), image);
        // The bytes after the erase are exactly the image, so no command from the tried action was
        // written between the blocks.
        QCOMPARE(bench.bytesAfterErase(), image); // nothing else reached the controller
        QCOMPARE(bench.device->factoryResetCount(), 0);
        QStringList titles;
        for (const ModalWatcher::Seen& box : seen)
            titles << box.title;
        if (action == "close" || action == "Exit") {
            QCOMPARE(titles, (QStringList{"Start Upgrade", "Firmware Upgrade"}));
            QCOMPARE(seen.last().text, QString("A firmware upgrade is running. Quitting now leaves the controller "
                                               "without working firmware."));
        } else if (action == "Factory Reset") { // refused with a notice when reached by its shortcut
            QCOMPARE(titles, (QStringList{"Start Upgrade", "Factory Reset"}));
        } else {
            QCOMPARE(titles, QStringList{"Start Upgrade"});
        }
        // The lock is lifted once the flash is written.
        QVERIFY(!bench.window->firmwareUpgradeBusy());
        // Two changes: set when the upgrade starts and cleared when it ends.
        QCOMPARE(busy.count(), 2);
        QVERIFY(bench.window->findChild<QPushButton*>("connectButton")->isEnabled());
    }
};

QTEST_MAIN(TestUpgradeFaults)
#include "tst_upgrade_faults.moc"
