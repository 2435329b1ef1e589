// The serial monitor dialog in the real window: opened with the keyboard while its
// button stays hidden, logging the traffic with the controller, Pause, Auto-scroll,
// Clear, error lines and the line limit.
#include "app/widget.h"
#include "device/serialport.h"
#include "monitor/hexdump.h"
#include "support/fake_device_enumerator.h"
#include "engine/upgrade/download_server.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include "support/modal_watcher.h"
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

#include <memory>

// QtTest cases that open the Serial Monitor dialog in a real Widget. Most drive it by emitting the
// SerialPort's rxBytes, txBytes and errorOccurred signals directly; one connects to a simulated
// pedal instead.
class TestSerialMonitor : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test in init() and dropped after the window in cleanup().
    std::unique_ptr<FakeDeviceEnumerator> bus;
    std::unique_ptr<Widget> window;

    SerialPort* port() { return window->findChild<SerialPort*>(); }
    // Found by window title among the window's dialogs. It is null until the first opening builds
    // the dialog.
    QDialog* dialog()
    {
        const QList<QDialog*> dialogs = window->findChildren<QDialog*>();
        for (QDialog* d : dialogs) {
            if (d->windowTitle() == QLatin1String("Serial Monitor"))
                return d;
        }
        return nullptr;
    }
    // Calls dialog() without a null check, so it is used only after open().
    QPlainTextEdit* log() { return dialog()->findChild<QPlainTextEdit*>(); }
    // An empty log yields one empty string. Text without a trailing newline yields exactly one
    // entry per block.
    QStringList lines() { return log()->toPlainText().split('\n'); }
    QCheckBox* checkBox(const QString& text)
    {
        const QList<QCheckBox*> boxes = dialog()->findChildren<QCheckBox*>();
        for (QCheckBox* b : boxes) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // The first QLabel in the dialog is taken as the port label.
    QLabel* portLabel() { return dialog()->findChild<QLabel*>(); }

    void open()
    {
        // The Ctrl+Shift+M shortcut reaches the window only while it is active.
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(dialog());
        // QTRY allows the dialog to finish showing after the key event returns.
        QTRY_VERIFY(dialog()->isVisible());
    }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        // Update and firmware checks go nowhere: nothing on this port answers.
        DownloadServer::setBaseAddressForTesting(QStringLiteral("https://127.0.0.1:9"));
    }

    // A fresh enumerator and window per test, so no log, dialog or port state carries over.
    void init()
    {
        bus = std::make_unique<FakeDeviceEnumerator>();
        window = std::make_unique<Widget>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
    }

    void cleanup()
    {
        // The window is destroyed before the enumerator, the reverse of the order of creation.
        window.reset();
        bus.reset();
    }

    void opensFromTheKeyboardWithTheButtonHidden()
    {
        QVERIFY(!dialog()); // built on first opening
        open();
        QVERIFY(window->findChild<QPushButton*>("pushButton_4")->isHidden());
        QCOMPARE(dialog()->size(), QSize(900, 600));
        QVERIFY(!dialog()->isModal());
        QCOMPARE(portLabel()->text(), QString("Port: N/A (Closed)"));
        QVERIFY(!checkBox("Pause")->isChecked());
        QVERIFY(checkBox("Auto-scroll")->isChecked());
        QVERIFY(log()->isReadOnly());
        QCOMPARE(log()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(log()->maximumBlockCount(), SerialDump::maxLogLines);
        QVERIFY(log()->toPlainText().isEmpty());
    }

    // Connecting logs the handshake sent and the reply received, as dump blocks.
    void logsTheTrafficWithTheController()
    {
        PedalSimulator device;
        QVERIFY(device.start());
        // Registers the simulator's slave device with the fake enumerator, so initPort() can find
        // it before Connect is clicked.
        bus->plug("Quorvane ZRT-30", 0x1209, 0x7001, device.slavePath());
        port()->initPort();
        open();
        QTest::mouseClick(window->findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        QVERIFY(port()->isOpen());

        // Header format: bracketed time with milliseconds, the direction, two spaces, then the
        // byte count.
        const QRegularExpression header(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] (TX >>>|RX <<<)  (\d+) bytes$)");
        QTRY_VERIFY(log()->toPlainText().contains("RX <<<"));
        const QStringList all = lines();
        QVERIFY(header.match(all.at(0)).hasMatch());
        QVERIFY(all.at(0).contains("TX >>>  7 bytes"));
        // Dump line format: two-space indent, hex bytes padded to a fixed width, then a character
        // column between bars.
        QCOMPARE(all.at(1), QString("  F0 00 21 5E 01 01 F7                             |..!^...|"));
        QCOMPARE(all.at(2), QString());

        // Each received block: header, its dump lines, an empty line.
        bool sawReply = false;
        for (int i = 0; i < all.size(); ++i) {
            const auto m = header.match(all.at(i));
            if (!m.hasMatch() || m.captured(1) != "RX <<<")
                continue;
            const int count = m.captured(2).toInt();
            // Sixteen bytes per dump line, rounded up: 7 bytes give 1 line, 17 give 2.
            const int dumpLines = (count + 15) / 16;
            // All of the block's dump lines must exist. The trailing empty line may be missing
            // only at the very end, where all.value() returns an empty string.
            QVERIFY(i + dumpLines + 1 < all.size() + 1);
            for (int d = 1; d <= dumpLines; ++d)
                QVERIFY2(all.at(i + d).startsWith("  ") && all.at(i + d).endsWith('|'), qPrintable(all.at(i + d)));
            QCOMPARE(all.value(i + dumpLines + 1), QString());
            // At least one reply block must begin with the same four bytes as the handshake.
            sawReply = sawReply || all.at(i + 1).startsWith("  F0 00 21 5E");
        }
        QVERIFY(sawReply);

        // The label is refreshed when the monitor is opened again.
        QCOMPARE(portLabel()->text(), QString("Port: N/A (Closed)"));
        open();
        QCOMPARE(portLabel()->text(), QString("Port: %1 (Open)").arg(port()->portName()));
    }

    void pauseDropsWhatPasses()
    {
        open();
        // Emitting the signal directly tests logging without a device. The block for "one" gives
        // the baseline count.
        emit port()->rxBytes(QByteArray("one"));
        const int before = log()->blockCount();
        checkBox("Pause")->setChecked(true);
        emit port()->rxBytes(QByteArray("two"));
        emit port()->txBytes(QByteArray("three"));
        emit port()->errorOccurred(QSerialPort::ReadError);
        // While paused, received, sent and error traffic are all dropped.
        QCOMPARE(log()->blockCount(), before);
        checkBox("Pause")->setChecked(false);
        // Unpausing does not replay what was dropped.
        QCOMPARE(log()->blockCount(), before);
        QVERIFY(!log()->toPlainText().contains("|two|"));
        emit port()->txBytes(QByteArray("four"));
        QTRY_VERIFY(lines().contains("  66 6F 75 72                                      |four|"));
    }

    void errorLinesFollowTheBlocks()
    {
        open();
        // NoError is not logged at all.
        emit port()->errorOccurred(QSerialPort::NoError); // not an error
        QVERIFY(log()->toPlainText().isEmpty());
        emit port()->errorOccurred(QSerialPort::WriteError);
        const QStringList all = lines();
        // The error makes one line, with no header block and no trailing empty line.
        QCOMPARE(all.size(), 1);
        QVERIFY2(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] ERR: .+$)").match(all.at(0)).hasMatch(),
                 qPrintable(all.at(0)));
        // The line ends with the port's own error text.
        QVERIFY(all.at(0).endsWith(port()->errorString()));
    }

    void nothingIsLoggedWhileHidden()
    {
        open();
        dialog()->close();
        QVERIFY(!dialog()->isVisible());
        // Data that arrives while the dialog is hidden is not kept for later display.
        emit port()->rxBytes(QByteArray("hidden"));
        open();
        QVERIFY(log()->toPlainText().isEmpty());
    }

    void reopeningKeepsLogAndSize()
    {
        open();
        dialog()->resize(700, 400);
        emit port()->rxBytes(QByteArray("kept"));
        dialog()->close();
        open();
        // Closing hides the dialog rather than destroying it, so both its size and its text
        // survive.
        QCOMPARE(dialog()->size(), QSize(700, 400));
        QVERIFY(log()->toPlainText().contains("|kept|"));
    }

    void clearEmptiesTheLog()
    {
        open();
        emit port()->rxBytes(QByteArray("x"));
        // The first QPushButton child is taken to be Clear; the text check confirms it.
        QPushButton* clear = dialog()->findChild<QPushButton*>();
        QCOMPARE(clear->text(), QString("Clear"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(log()->toPlainText().isEmpty());
    }

    // Auto-scroll follows the end, but not while the user reads further up or
    // selects text; back at the end, it follows again.
    void autoScrollPausesWhileTheUserReadsOrSelects()
    {
        open();
        QScrollBar* bar = log()->verticalScrollBar();
        // 1600 bytes make 100 dump lines, more than the view shows, so the scroll bar gets a
        // range.
        emit port()->rxBytes(QByteArray(16 * 100, 'a'));
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(10); // the user scrolls up
        emit port()->rxBytes(QByteArray(16 * 100, 'b'));
        QTRY_VERIFY(log()->toPlainText().contains("|bbbb"));
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum()); // back at the end
        QTextCursor cursor = log()->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(20, QTextCursor::KeepAnchor);
        log()->setTextCursor(cursor); // selecting while data flows
        emit port()->rxBytes(QByteArray(16 * 100, 'c'));
        QTRY_VERIFY(log()->toPlainText().contains("|cccc"));
        // While text is selected, the view keeps its position and the 20-character selection stays
        // intact.
        QVERIFY(bar->value() < bar->maximum());
        QCOMPARE(log()->textCursor().selectionEnd() - log()->textCursor().selectionStart(), 20);

        // With no selection again and the view back at the bottom, following the end resumes.
        log()->setTextCursor(QTextCursor(log()->document()));
        bar->setValue(bar->maximum());
        emit port()->rxBytes(QByteArray(16 * 100, 'd'));
        QTRY_VERIFY(log()->toPlainText().contains("|dddd"));
        QCOMPARE(bar->value(), bar->maximum());

        checkBox("Auto-scroll")->setChecked(false);
        bar->setValue(0);
        emit port()->rxBytes(QByteArray(16 * 100, 'e'));
        QTRY_VERIFY(log()->toPlainText().contains("|eeee"));
        // With Auto-scroll off, the position stays wherever the user left it.
        QCOMPARE(bar->value(), 0);
    }

    // Save Log writes every line of the session, also those the view has dropped.
    void saveLogWritesTheWholeSession()
    {
        open();
        // Each value of up to 4 bytes makes a header, one dump line and an empty line: 6000 lines
        // in all. That is more than the view keeps, so block 0 drops out of the view.
        for (int n = 0; n < 2000; ++n)
            emit port()->rxBytes(QByteArray::number(n)); // 3 lines each
        QTRY_VERIFY(log()->toPlainText().contains("|1999|"));
        QVERIFY(!log()->toPlainText().contains("|0|"));

        QTemporaryDir dir;
        const QString path = dir.filePath("session.log");
        QPushButton* save = nullptr;
        for (QPushButton* b : dialog()->findChildren<QPushButton*>()) {
            if (b->text() == QString::fromUtf8("Save Log…"))
                save = b;
        }
        QVERIFY(save);
        ModalWatcher watcher([&](QWidget* w) { ModalWatcher::chooseFile(qobject_cast<QFileDialog*>(w), path); });
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(watcher.seen());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList saved = QString::fromUtf8(file.readAll()).split('\n');
        // 6000 lines, each ending in a newline, split into 6001 entries, the last of them empty.
        QCOMPARE(saved.size(), 2000 * 3 + 1);
        QCOMPARE(saved.at(1), QString("  30                                               |0|"));
        QVERIFY(saved.at(3 * 1999).endsWith("RX <<<  4 bytes"));
        QCOMPARE(saved.at(3 * 1999 + 1), QString("  31 39 39 39                                      |1999|"));
        // The view's tail is the file's tail.
        QVERIFY(saved.join('\n').endsWith(log()->toPlainText() + '\n'));

        // Clear starts a new session.
        QTest::mouseClick(dialog()->findChild<QPushButton*>(), Qt::LeftButton);
        // Traffic after Clear is the only content the next save may hold.
        emit port()->rxBytes(QByteArray("new"));
        const QString path2 = dir.filePath("fresh.log");
        ModalWatcher again([&](QWidget* w) { ModalWatcher::chooseFile(qobject_cast<QFileDialog*>(w), path2); });
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(again.seen());
        QFile second(path2);
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray fresh = second.readAll();
        QVERIFY(fresh.contains("|new|"));
        QVERIFY(!fresh.contains("|1999|"));
    }

    void keepsAtMost5000Lines()
    {
        open();
        for (int n = 0; n < 2000; ++n)
            emit port()->rxBytes(QByteArray::number(n)); // 3 lines each
        QTRY_VERIFY(log()->toPlainText().contains("|1999|"));
        // After 6000 lines of traffic, the block count stays at the limit while the newest block
        // remains.
        QCOMPARE(log()->blockCount(), SerialDump::maxLogLines);
        QVERIFY(log()->toPlainText().contains("|1999|"));
        QVERIFY(!log()->toPlainText().contains("|0|"));
    }
};

QTEST_MAIN(TestSerialMonitor)
#include "tst_serial_monitor.moc"
