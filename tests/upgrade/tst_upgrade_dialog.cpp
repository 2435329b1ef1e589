// The upgrade dialog as a user meets it in the main window: opening it, connecting
// and disconnecting, the refusals and warnings, closing it, what a connection of the
// main window makes it forget, and the corners of its state machine.
#include "upgrade_fixture.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

using namespace UpgradeFixture;

class TestUpgradeDialog : public QObject
{
    Q_OBJECT

private:
    Bench bench;
    // The dialog is fetched through the bench on each call instead of being kept in a field, so no
    // pointer is held across a tearDown and the next setUp.
    upgrade_dialog* dialog() { return bench.dialog(); }

private slots:
    void initTestCase()
    {
        // Runs once, before the first test; init and cleanup then run around every test, so each
        // test starts from its own freshly set up bench.
        applyApplicationLook();
        // Registering UpgradeState lets QSignalSpy record the upgradeStateChanged arguments in
        // eraseDoneDeliveredTwiceStartsOneTransfer, and lets the type travel through queued
        // connections.
        qRegisterMetaType<upgrade_dialog::UpgradeState>();
    }
    // A failed setUp fails the test here, before its body touches a half-built bench.
    void init() { QVERIFY(bench.setUp()); }
    void cleanup() { bench.tearDown(); }

    void connectAndDisconnect()
    {
        bench.window->show_ug_dlg_Dialog();
        QVERIFY(dialog()->isVisible());
        // Exactly one listing is expected: the bench's bootloader port, shown by model name and
        // carrying the port name as its item data.
        QCOMPARE(dialog()->comboBox->count(), 1);
        QCOMPARE(dialog()->comboBox->currentText(), QString("ZRT-10 BootLoader"));
        QCOMPARE(dialog()->comboBox->currentData().toString(), bench.bootPortName);

        // The click connects at once, so state, port and button are compared straight away; the
        // device info comes back later over the port, hence the QTRY checks that follow.
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QVERIFY(bench.port()->isOpen());
        QVERIFY(bench.port()->upgradeForwarding);
        QCOMPARE(bench.connectButton()->text(), QString("Disconnect"));
        QVERIFY(!dialog()->comboBox->isEnabled());
        QTRY_COMPARE(dialog()->productModel, QString("ZRT-10"));
        QTRY_COMPARE(dialog()->currentFirmware, QString("V1.0.3"));
        // The version request is the first thing written after connecting.
        QVERIFY(bench.device->received().startsWith(upgrade_dialog::kVersionCmd));
        QTRY_VERIFY(bench.logText().contains("Already the latest version."));
        QVERIFY(bench.logText().contains("Connected. Requesting device info..."));
        QVERIFY(bench.logText().contains("Product Model: ZRT-10"));
        QVERIFY(bench.logText().contains("Current Firmware: V1.0.3"));

        // The same button now disconnects: the port closes, forwarding stops and the port list can
        // be changed again.
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(!bench.port()->isOpen());
        QVERIFY(!bench.port()->upgradeForwarding);
        QCOMPARE(bench.connectButton()->text(), QString("Connect"));
        QVERIFY(dialog()->comboBox->isEnabled());
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("connect");
        // QByteArray() is null and skips chooseFile, while QByteArray("") is empty but not null,
        // so the empty-file row does load a file (logged as 0 bytes) and is still refused.
        QTest::addColumn<QByteArray>("file"); // chosen before the start; null: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("start while not connected") << false << QByteArray() << "Warning"
                                                   << "Please connect the device first.";
        QTest::newRow("start without a file") << true << QByteArray() << "No File"
                                              << "Please select a firmware file first.";
        QTest::newRow("start with an empty file") << true << QByteArray("") << "No File"
                                                  << "Please select a firmware file first.";
        // Shared by every text row below, whatever its encoding or length.
        const QString notAnImage = "This file is text (for example a web page), not a firmware image. Choose the "
                                   "image file of the device (<model>_V<version>.bin).";
        QTest::newRow("web page saved as .bin")
            << true << QByteArray("<!DOCTYPE html>\n<html><head><title>404</title></head></html>\n")
            << "Not a Firmware Image" << notAnImage;
        // Markup after leading blank lines must still be seen as text, not only markup in the
        // first bytes.
        QTest::newRow("web page after blank lines") << true << QByteArray("\r\n\r\n<HTML><BODY>Moved</BODY></HTML>")
                                                    << "Not a Firmware Image" << notAnImage;
        QTest::newRow("text note") << true << QByteArray("ZRT-10_V1.0.5\nUpdate content: faster pedals\n")
                                   << "Not a Firmware Image" << notAnImage;
        QTest::newRow("UTF-8 text") << true << QString("Firmware für ZRT-10 – siehe Handbuch.\n").toUtf8()
                                    << "Not a Firmware Image" << notAnImage;
        // Text however short, and in the other encodings an editor may save.
        QTest::newRow("short text") << true << QByteArray("404 Not Found") << "Not a Firmware Image" << notAnImage;
        QTest::newRow("one word") << true << QByteArray("OK\n") << "Not a Firmware Image" << notAnImage;
        // These Latin-1 bytes above 0x7F are not valid UTF-8 and must still be recognised as text.
        QTest::newRow("Latin-1 text") << true << QString("Firmware für ZRT-10, à télécharger.\n").toLatin1()
                                      << "Not a Firmware Image" << notAnImage;
        QTest::newRow("short Latin-1 text") << true << QString("Gerät fehlt").toLatin1() << "Not a Firmware Image"
                                            << notAnImage;
        const QString note = QStringLiteral("ZRT-10 firmware: see the manual.\r\n");
        QByteArray utf16le("\xFF\xFE");
        // The string's 16-bit code units are copied as raw bytes after the FF FE mark, note.size()
        // * 2 bytes in all.
        utf16le.append(reinterpret_cast<const char*>(note.utf16()), note.size() * 2);
        QTest::newRow("UTF-16 text with byte order mark") << true << utf16le << "Not a Firmware Image" << notAnImage;
        QByteArray utf16be;
        // Big-endian by hand, high byte first: "ü" (U+00FC) becomes the bytes 0x00 0xFC, and no
        // byte order mark is written.
        for (const QChar c : QStringLiteral("Firmware für ZRT-10\n"))
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        QTest::newRow("UTF-16 text without byte order mark") << true << utf16be << "Not a Firmware Image" << notAnImage;
    }
    void refusals()
    {
        QFETCH(bool, connect);
        QFETCH(QByteArray, file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Connected rows go through the full bench connection; unconnected rows only show the
        // dialog.
        if (connect) {
            QVERIFY(bench.connectDialog());
        } else {
            bench.window->show_ug_dlg_Dialog();
        }
        if (!file.isNull()) {
            QVERIFY(bench.chooseFile(file));
            // The file is loaded before any check, so the refusal comes from the start button, not
            // from the chooser.
            QVERIFY(bench.logText().contains(QString("Local file loaded: %1 bytes").arg(file.size())));
        }
        // A snapshot of what the device has received so far, so the final comparison shows that
        // the start wrote nothing.
        const QByteArray before = bench.device->received();
        // The watcher must exist before the click, because the modal box runs its own event loop
        // inside the click.
        ModalWatcher box("OK");
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled());
        QCOMPARE(box.title(), title);
        QCOMPARE(box.text(), text);
        // A refusal leaves the state unchanged: Connected rows stay Connected, unconnected rows
        // stay Idle.
        QCOMPARE(dialog()->state, connect ? upgrade_dialog::Connected : upgrade_dialog::Idle);
        // Gives any write that might still be queued 100 ms to reach the device before the
        // comparison.
        QTest::qWait(100);
        QCOMPARE(bench.device->received(), before); // no erase
    }

    void openFileNeedsConnection()
    {
        bench.window->show_ug_dlg_Dialog();
        ModalWatcher box("OK");
        QTest::mouseClick(bench.openFileButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled());
        // The class name shows that a message box answered the click, not the file chooser.
        QCOMPARE(box.className(), QString("QMessageBox"));
        QCOMPARE(box.title(), QString("Warning"));
        QCOMPARE(box.text(), QString("Please connect the device first."));
    }

    void fileChooserCancelledKeepsImage()
    {
        QVERIFY(bench.connectDialog());
        const QByteArray image = testImage(300);
        QVERIFY(bench.chooseFile(image));
        ModalWatcher chooser("Cancel");
        QTest::mouseClick(bench.openFileButton(), Qt::LeftButton);
        // Cancelling the chooser must neither drop the earlier 300-byte image nor change the
        // state.
        QVERIFY(chooser.seen());
        QCOMPARE(chooser.className(), QString("QFileDialog"));
        QCOMPARE(chooser.title(), QString("Select Firmware"));
        QCOMPARE(dialog()->firmware, image);
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
    }

    void noDeviceListed()
    {
        // The listing is emptied before the dialog is shown, so the combo box starts empty and
        // Connect has nothing to open.
        bench.bus->ports.clear();
        bench.window->show_ug_dlg_Dialog();
        QCOMPARE(dialog()->comboBox->count(), 0);
        ModalWatcher box("OK");
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled());
        QCOMPARE(box.title(), QString("No Device"));
        QCOMPARE(box.text(), QString("No upgrade device detected. Please check connection and mode."));
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
    }

    void portThatCannotBeOpened()
    {
        // Points the listed port at a path in the bench's file directory that does not exist, so
        // opening it must fail.
        bench.bus->ports.first().systemLocation = bench.files.filePath("no-such-tty");
        bench.window->show_ug_dlg_Dialog();
        ModalWatcher boxes("OK");
        // Both boxes that follow the failed open are answered, and each is recorded in the history
        // in order.
        boxes.answerAll();
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QTRY_COMPARE(boxes.history().size(), 2);
        QCOMPARE(boxes.history().at(0).text, QString("Device error"));
        QCOMPARE(boxes.history().at(1).title, QString("Error"));
        QVERIFY2(boxes.history().at(1).text.startsWith("Failed to open port: "), qPrintable(boxes.history().at(1).text));
        // Requires a reason after the prefix, not just the bare prefix.
        QVERIFY(boxes.history().at(1).text.size() > QString("Failed to open port: ").size());
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(!bench.port()->upgradeForwarding);
    }

    void closeButtonClosesTheDialog()
    {
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(200)));
        QTest::mouseClick(bench.closeButton(), Qt::LeftButton);
        // Closing resets the state to Idle and drops the loaded image.
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(dialog()->firmware.isEmpty());
        // The port stays open; the button offers "Connect" and closes it on the next click.
        QVERIFY(bench.port()->isOpen());
        // Reopened, the button reads Connect although the port is still open; the next click
        // closes that port.
        bench.window->show_ug_dlg_Dialog();
        QCOMPARE(bench.connectButton()->text(), QString("Connect"));
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QVERIFY(!bench.port()->isOpen());
    }

    void escapeClosesLikeTheCloseButton()
    {
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(200)));
        // Escape must go the same way as the close button: hidden, Idle and no image.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        QVERIFY(dialog()->firmware.isEmpty());
    }

    void windowConnectionForgetsTheDevice()
    {
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(10)));
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton); // disconnect
        // The window connects to a controller in application mode.
        bench.device->setMode(PedalSimulator::Mode::Application);
        bench.bus->plug("Quorvane ZRT-10", kVendorId, 0x7001, bench.device->slavePath());
        // The shared port is initialised again before the window's own connect button is clicked.
        bench.port()->initPort();
        // The main window's button, found by object name, not the dialog's.
        QTest::mouseClick(bench.window->findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        QVERIFY(bench.port()->isOpen());
        QVERIFY(dialog()->productModel.isEmpty());
        QVERIFY(dialog()->currentFirmware.isEmpty());
        QVERIFY(dialog()->firmware.isEmpty());
        // -1 is the cleared value of both transfer counters, as well as of the device info and the
        // image.
        QCOMPARE(dialog()->bytesSent, qint64(-1));
        QCOMPARE(dialog()->chunkLength, -1);
    }

    void menuActionShowsTheDialog()
    {
        QAction* action = nullptr;
        // Searched by visible text; if several actions match, the last one found is used.
        for (QAction* a : bench.window->findChildren<QAction*>())
            if (a->text() == "Firmware Upgrade")
                action = a;
        QVERIFY(action);
        // The log is seeded first, so the check below shows that opening the dialog from the menu
        // clears it.
        dialog()->findChild<QTextBrowser*>("textBrowser")->append("old log");
        action->trigger();
        QVERIFY(dialog()->isVisible());
        QVERIFY(!bench.logText().contains("old log"));
        QCOMPARE(dialog()->windowTitle(), QString("Firmware Upgrade"));
        // The title bar must not offer the context help button.
        QVERIFY(!(dialog()->windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog()->findChild<QTextBrowser*>("textBrowser_2")->toPlainText(),
                 QString("Please refer to the product manual to put the device into firmware upgrade mode before "
                         "connecting."));
        QCOMPARE(dialog()->comboBox->count(), 1); // listed at once, not only by the timer
    }

    // After a failure, a second failure before the next start shows nothing and
    // leaves the state at FinishedFailed; the next start reports again.
    void secondFailureIsSilentUntilTheNextStart()
    {
        // The device does not answer the erase, so no real transfer can move the state; the test
        // drives the states directly.
        bench.device->setAnswerErase(false);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(100)));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        dialog()->setUpgradeState(upgrade_dialog::Erasing);
        // The first failure after a start shows one box and then returns the dialog to Idle.
        dialog()->setUpgradeState(upgrade_dialog::FinishedFailed);
        QTRY_COMPARE(boxes.history().size(), 1);
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);

        // The same failure again, now from Idle, shows nothing and stays at FinishedFailed.
        dialog()->setUpgradeState(upgrade_dialog::FinishedFailed);
        // 200 ms in which a box would have had time to appear.
        QTest::qWait(200);
        QCOMPARE(boxes.history().size(), 1);
        QCOMPARE(dialog()->state, upgrade_dialog::FinishedFailed);
    }

    // The window connects send_erase a second time; the second delivery finds the
    // dialog already sending and changes nothing.
    void eraseDoneDeliveredTwiceStartsOneTransfer()
    {
        const QByteArray image = testImage(200);
        // Tells the simulator how many image bytes make a complete transfer.
        bench.device->setExpectedImageSize(image.size());
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image));
        QSignalSpy states(dialog(), &upgrade_dialog::upgradeStateChanged);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        // Erase, transfer and completion must all finish within 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 3000);
        // Exactly three state changes; a second erase-done delivery that acted would add more, and
        // would log its messages twice.
        QCOMPARE(states.count(), 3);
        QCOMPARE(bench.logText().count("Erase completed."), 1);
        QCOMPARE(bench.logText().count("Sending firmware..."), 1);
        QCOMPARE(bench.device->receivedImage(), image);
    }

    // A controller waiting in bootloader mode when the program starts, or plugged in
    // later, is reported in the main window; its button opens the upgrade dialog on it.
    // Nothing is written to the port for that.
    void bootloaderFoundIsReportedInTheWindow()
    {
        auto* notice = bench.window->findChild<QFrame*>("bootloaderNotice");
        QVERIFY(notice);
        // Up to 3 s for a pass over the port listing to find the waiting bootloader.
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 3000);
        const QString text = notice->findChild<QLabel*>()->text();
        QVERIFY2(text.contains("ZRT-10") && text.contains(bench.bootPortName), qPrintable(text));
        QVERIFY(!dialog()->isVisible());
        // The notice comes from the port listing alone; the device has received no bytes at all.
        QCOMPARE(bench.device->received(), QByteArray());

        // Unplugged: the notice goes with the next look at the ports.
        bench.bus->ports.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 3000);
        // Another maker's USB serial device is no controller.
        SerialPortListing other;
        other.portName = "ttyUSB3";
        // A vendor id other than the controllers' kVendorId, so this port must not raise the
        // notice.
        other.vendorId = 0x0403;
        other.productId = 0x6001;
        other.description = "FT232R USB UART";
        bench.bus->ports << other;
        // Absence cannot be polled, so the test waits one full refresh interval plus 300 ms and
        // then checks once.
        QTest::qWait(upgrade_dialog::kRefreshIntervalMs + 300);
        QVERIFY(!notice->isVisible());
        // Plugged in again.
        bench.listBootloader();
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 3000);

        QTest::mouseClick(notice->findChild<QPushButton*>("bootloaderNoticeButton"), Qt::LeftButton);
        QVERIFY(dialog()->isVisible());
        // The notice's button preselects its bootloader port, stored as the item's UserRole data.
        QCOMPARE(dialog()->comboBox->currentData(Qt::UserRole).toString(), bench.bootPortName);
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
    }

    // The go-ahead before the erase shows what is about to be written; Cancel erases nothing.
    void startCanBeCancelled()
    {
        const QByteArray image = testImage(700, 5);
        QVERIFY(bench.connectDialog());
        // The file name is passed so that the go-ahead question can be checked for it.
        QVERIFY(bench.chooseFile(image, "ZRT-10_V1.0.9.bin"));
        const QByteArray before = bench.device->received();
        ModalWatcher box("Cancel");
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        QVERIFY(box.waitHandled());
        QCOMPARE(box.title(), QString("Start Upgrade"));
        QVERIFY(box.text().contains("ZRT-10_V1.0.9.bin"));
        QVERIFY(box.text().contains("Size: 700 bytes"));
        // The go-ahead names the file, its size in bytes and the hexadecimal MD5 of the image, 32
        // hex digits after "MD5: ".
        QVERIFY(box.text().contains("MD5: " + QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex()));
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QTest::qWait(100);
        QCOMPARE(bench.device->received(), before);
        // After Cancel the device has received nothing new and the image stays loaded for another
        // start.
        QCOMPARE(dialog()->firmware, image);
    }

    // A file named for another model than the connected bootloader's is only written
    // when the user insists; the question defaults to Cancel.
    void otherModelsImageAsksFirst_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("answer"); // empty: no question expected
        QTest::addColumn<bool>("erased");
        QTest::newRow("own model") << "ZRT-10_V1.1.0.bin" << "" << true;
        // A lower-case model prefix still counts as the connected model, so no question is asked.
        QTest::newRow("own model, lower case") << "zrt-10_V1.1.0.bin" << "" << true;
        // A name without a model prefix is written without a question.
        QTest::newRow("name without a model") << "image.bin" << "" << true;
        QTest::newRow("other model, cancelled") << "KX-3_V1.1.0.bin" << "Cancel" << false;
        // Escape closes the question without confirming, the same as Cancel.
        QTest::newRow("other model, closed") << "ZRT-20_V2.0.bin" << "Escape" << false;
        QTest::newRow("other model, confirmed") << "KX-3_V1.1.0.bin" << "OK" << true;
        // The file name is shown as written in the question, markup and all.
        QTest::newRow("markup in the name") << "<b>image.bin" << "" << true;
    }
    void otherModelsImageAsksFirst()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, answer);
        QFETCH(bool, erased);
        const QByteArray image = testImage(130, 8);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(image, fileName));
        QStringList titles;
        bool defaultIsCancel = false;
        bool markup = false;
        // Called for each modal window: it records the title, notes any rich-text box, answers
        // "Other Model" as the row says, and gives every other box OK or closes it.
        ModalWatcher boxes([&](QWidget* modal) {
            titles << modal->windowTitle();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box)
                markup = markup || box->textFormat() == Qt::RichText
                         || (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text()));
            if (box && modal->windowTitle() == "Other Model") {
                // The default button is read before answering, to prove that Enter would cancel.
                defaultIsCancel = box->defaultButton() == box->button(QMessageBox::Cancel);
                if (answer == "Escape") {
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
                box->button(answer == "OK" ? QMessageBox::Ok : QMessageBox::Cancel)->click();
                return;
            }
            // Boxes without an OK button, such as a file chooser, are closed instead.
            if (box && box->button(QMessageBox::Ok))
                box->button(QMessageBox::Ok)->click();
            else
                modal->close();
        });
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        if (erased) {
            QTRY_COMPARE_WITH_TIMEOUT(dialog()->state, upgrade_dialog::FinishedSuccess, 3000);
            QCOMPARE(bench.device->receivedImage(), image);
        } else {
            // Waits 200 ms, then checks that no erase command was ever written.
            QTest::qWait(200);
            QCOMPARE(dialog()->state, upgrade_dialog::Connected);
            QVERIFY(!bench.device->received().contains(upgrade_dialog::kEraseCmd));
        }
        if (answer.isEmpty()) {
            QVERIFY(!titles.contains("Other Model"));
        } else {
            // The model question must come first, before the go-ahead box.
            QCOMPARE(titles.first(), QString("Other Model"));
            QVERIFY(defaultIsCancel);
        }
        QVERIFY(!markup);
    }

    // Text from the bootloader goes into the log as written: markup in it is shown, not
    // rendered.
    void deviceTextShownLiterally_data()
    {
        QTest::addColumn<QByteArray>("version"); // the six bytes of the version frame
        QTest::newRow("bold tag") << QByteArray("V<b>12");
        QTest::newRow("image tag") << QByteArray("V<img>");
        QTest::newRow("entity") << QByteArray("V&amp;");
    }
    void deviceTextShownLiterally()
    {
        QFETCH(QByteArray, version);
        // Set before connecting, so the bytes arrive as the reply to the version request.
        bench.device->setVersionText(version);
        // A version that is no number counts as older: the offer names it, as written.
        ModalWatcher offer("Cancel");
        QVERIFY(bench.connectDialog(false));
        // The version's bytes are read as Latin-1, one character per byte.
        QTRY_COMPARE(dialog()->currentFirmware, QString::fromLatin1(version));
        const QString shown = "Current Firmware: " + QString::fromLatin1(version);
        QVERIFY2(bench.logText().contains(shown), qPrintable(bench.logText()));
        QVERIFY(bench.logText().contains("Product Model: ZRT-10"));
        // Nothing of it became an embedded object.
        QVERIFY(!bench.child<QTextBrowser>("textBrowser")->toHtml().contains("<img"));
        QVERIFY(offer.waitHandled());
        QCOMPARE(offer.title(), QString("Update Available"));
        // The offer names the device as model, underscore, version, the version exactly as it was
        // sent.
        QVERIFY(offer.text().contains("Current: ZRT-10_" + QString::fromLatin1(version) + "\n"));
        QVERIFY(!offer.textIsMarkup());
    }

    // A device unplugged while connected leaves the dialog unconnected: "Upgrade" then
    // asks for a connection, and connecting again after the replug is a new connection.
    void deviceLostWhileConnected()
    {
        QVERIFY(bench.connectDialog());
        // The device hangs up from its side; the dialog only learns of it through the port
        // closing.
        bench.device->hangUp();
        QTRY_VERIFY(!bench.port()->isOpen());
        QTRY_COMPARE(dialog()->state, upgrade_dialog::Idle);
        QCOMPARE(bench.connectButton()->text(), QString("Connect"));
        QVERIFY(dialog()->comboBox->isEnabled());
        {
            ModalWatcher boxes("OK");
            QTest::mouseClick(bench.startButton(), Qt::LeftButton);
            QVERIFY(boxes.waitHandled());
            QCOMPARE(boxes.text(), QString("Please connect the device first."));
        }

        QVERIFY(bench.device->start());
        bench.device->setMode(PedalSimulator::Mode::Bootloader);
        bench.listBootloader();
        // Refreshed by hand, so the replugged port is listed without waiting for the timer.
        dialog()->refreshDeviceList();
        QTest::mouseClick(bench.connectButton(), Qt::LeftButton);
        QCOMPARE(dialog()->state, upgrade_dialog::Connected);
        QCOMPARE(bench.connectButton()->text(), QString("Disconnect"));
        QVERIFY(!dialog()->comboBox->isEnabled());
        // The log is kept across the lost connection, so the message now appears twice, once for
        // each connection.
        QCOMPARE(bench.logText().count("Connected. Requesting device info..."), 2);
    }

    // Bytes that arrive while no acknowledgement is awaited are not kept for the search.
    void bytesOutsideTheWaitAreNotStored()
    {
        QVERIFY(bench.connectDialog());
        // Connected but waiting for nothing: the acknowledgement bytes are dropped.
        dialog()->onUpgradeRxBytes(upgrade_dialog::kChunkAck);
        QVERIFY(dialog()->ackBuffer.isEmpty());
        // Even while the procedure is sending, bytes are kept only while waitingForAck is set.
        dialog()->upgrade->state = FirmwareUpgrade::Sending; // the procedure holds the state
        dialog()->waitingForAck = false;
        dialog()->onUpgradeRxBytes(upgrade_dialog::kChunkAck);
        QVERIFY(dialog()->ackBuffer.isEmpty());
        // Restores the procedure's state so that cleanup finds it connected.
        dialog()->upgrade->state = FirmwareUpgrade::Connected;
    }

    // The erase removed the old firmware: an image that is gone by then is a failure.
    void imageGoneAfterEraseIsAFailure()
    {
        // The 300 ms erase delay leaves time to clear the image while the dialog is still Erasing.
        bench.device->setEraseDelay(300);
        QVERIFY(bench.connectDialog());
        QVERIFY(bench.chooseFile(testImage(100)));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QTest::mouseClick(bench.startButton(), Qt::LeftButton);
        // OK on the go-ahead is answered inside the click, so the erase has already begun when the
        // click returns.
        QCOMPARE(dialog()->state, upgrade_dialog::Erasing);
        dialog()->firmware.clear();
        // Exactly two boxes: the go-ahead, then the failure; the dialog then returns to Idle.
        QTRY_COMPARE(boxes.titles(), (QStringList{"Start Upgrade", "Upgrade Failed"}));
        QCOMPARE(dialog()->state, upgrade_dialog::Idle);
        // No block of the image reached the device.
        QCOMPARE(bench.device->blocksReceived(), 0);
    }
};

// Builds the application object and runs every private slot of the class as a test; the moc
// include supplies the Q_OBJECT code of this class, which is declared in this .cpp file.
QTEST_MAIN(TestUpgradeDialog)
#include "tst_upgrade_dialog.moc"
