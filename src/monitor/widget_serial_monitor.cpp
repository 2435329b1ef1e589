// The serial monitor: a dialog that logs every block of bytes written to and read
// from the controller's port, and the port's errors (members of Widget). Its button
// pushButton_4 stays hidden; Ctrl+Shift+M (Cmd+Shift+M on macOS) opens it.
#include "app/widget.h"
#include "ui_widget.h"

#include "device/serialport.h"
#include "engine/logging.h"
#include "monitor/hexdump.h"

#include <QCheckBox>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTime>
#include <QVBoxLayout>

void Widget::installSerialMonitorShortcut()
{
    // Qt::CTRL stands for the Command key on macOS, so this one sequence gives Cmd+Shift+M there.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this);
    // Window context: the key works while the window holding this widget is active, not only when
    // one child has focus.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &Widget::on_pushButton_4_clicked);
}

// The hidden button and the shortcut share this slot, so both build, refresh and raise the dialog
// the same way.
void Widget::on_pushButton_4_clicked()
{
    ensureSerialMonitorDialog();
    // The port label is refreshed on every opening because the port may have been opened or closed
    // while the dialog was hidden.
    updateSerialMonitorPortLabel();
    // A width under 300 is treated as a dialog not sized yet, which gets 900 by 600. A size the
    // user chose, 300 wide or more, is kept across openings.
    if (serialMonitorDialog->width() < 300)
        serialMonitorDialog->resize(900, 600);
    serialMonitorDialog->show();
    // raise and activateWindow bring an already visible dialog back to the front when it is opened
    // again.
    serialMonitorDialog->raise();
    serialMonitorDialog->activateWindow();
}

void Widget::ensureSerialMonitorDialog()
{
    // The dialog pointer is the only guard, so everything below, the port connections included, is
    // made once and each port signal appends each block once.
    if (serialMonitorDialog)
        return;

    // The labels, checkboxes, view, timer and spool file are all children of the dialog and share
    // its lifetime.
    serialMonitorDialog = new QDialog(this);
    serialMonitorDialog->setWindowTitle(tr("Serial Monitor"));
    auto* layout = new QVBoxLayout(serialMonitorDialog);

    auto* row = new QHBoxLayout;
    serialMonitorPortLabel = new QLabel(serialMonitorDialog);
    serialMonitorPause = new QCheckBox(tr("Pause"), serialMonitorDialog);
    serialMonitorAutoScroll = new QCheckBox(tr("Auto-scroll"), serialMonitorDialog);
    serialMonitorAutoScroll->setChecked(true);
    auto* clearButton = new QPushButton(tr("Clear"), serialMonitorDialog);
    auto* saveButton = new QPushButton(tr("Save Log…"), serialMonitorDialog);
    row->addWidget(serialMonitorPortLabel);
    row->addStretch();
    row->addWidget(serialMonitorPause);
    row->addWidget(serialMonitorAutoScroll);
    row->addWidget(clearButton);
    row->addWidget(saveButton);
    layout->addLayout(row);

    serialMonitorView = new QPlainTextEdit(serialMonitorDialog);
    serialMonitorView->setReadOnly(true);
    serialMonitorView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view keeps only the last SerialDump::maxLogLines lines and drops the oldest from the
    // top. The spool file keeps them all.
    serialMonitorView->setMaximumBlockCount(SerialDump::maxLogLines);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(13);
    serialMonitorView->setFont(font);
    serialMonitorView->document()->setDefaultFont(font);
    serialMonitorView->setStyleSheet(QStringLiteral("QPlainTextEdit {  padding: 10px;  background: #0F111A;  "
                                                    "color: #E6E6E6;  selection-background-color: #3B4252;}"));
    layout->addWidget(serialMonitorView);

    // Traffic is taken only from here on: bytes that pass before the dialog is first opened are
    // neither shown nor spooled.
    connect(serialPort, &SerialPort::rxBytes, this, [this](const QByteArray& data) {
        appendSerialMonitorBytes(data, false);
    });
    connect(serialPort, &SerialPort::txBytes, this, [this](const QByteArray& data) {
        appendSerialMonitorBytes(data, true);
    });
    // errorOccurred also reports NoError, which is skipped so that only real errors get a line.
    connect(serialPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError)
            appendSerialMonitorError();
    });
    connect(clearButton, &QPushButton::clicked, this, &Widget::clearSerialMonitor);
    connect(saveButton, &QPushButton::clicked, this, &Widget::saveSerialMonitorLog);

    // At line rate the port reads hundreds of blocks a second: the view takes them in
    // batches, four a second (each batch repaints the whole view as it scrolls). A block
    // after a quiet spell is shown at once.
    serialMonitorFlushTimer = new QTimer(serialMonitorDialog);
    serialMonitorFlushTimer->setSingleShot(true);
    serialMonitorFlushTimer->setInterval(250);
    connect(serialMonitorFlushTimer, &QTimer::timeout, this, &Widget::flushSerialMonitor);

    // The session is spooled to a file, so Save Log writes all of it, also what the
    // view no longer holds, without keeping it in memory.
    serialMonitorSession = new QTemporaryFile(serialMonitorDialog);
    // If no spool file opens, the view still logs, and Save Log then reports that the log could
    // not be written.
    if (!serialMonitorSession->open())
        qCWarning(lcMonitor) << "no spool file for the serial monitor:" << serialMonitorSession->errorString();
}

void Widget::updateSerialMonitorPortLabel()
{
    // There is no label to update before the dialog has been built.
    if (!serialMonitorPortLabel)
        return;
    QString name = serialPort ? serialPort->portName() : QString();
    // For example, a closed port with no name reads "Port: N/A (Closed)".
    if (name.isEmpty())
        name = tr("N/A");
    const bool open = serialPort && serialPort->isOpen();
    serialMonitorPortLabel->setText(tr("Port: %1 (%2)").arg(name, open ? tr("Open") : tr("Closed")));
}

void Widget::appendSerialMonitorBytes(const QByteArray& data, bool tx)
{
    // While the dialog is hidden or not yet built, blocks are dropped from both the view and the
    // spool file.
    if (!serialMonitorDialog || !serialMonitorDialog->isVisible() || !serialMonitorView)
        return;
    if (serialMonitorPause && serialMonitorPause->isChecked())
        return; // what passes during a pause is not kept
    // The block's lines are joined into one string, so the spool and the pending batch take the
    // whole block in one step. tx marks it as sent rather than received.
    logSerialMonitorLines(SerialDump::blockLines(QTime::currentTime(), data, tx).join(QLatin1Char('\n')));
}

void Widget::appendSerialMonitorError()
{
    if (!serialMonitorDialog || !serialMonitorDialog->isVisible() || !serialMonitorView)
        return;
    if (serialMonitorPause && serialMonitorPause->isChecked())
        return;
    // With no port object there is no error text to ask for, so a fixed text is logged.
    const QString error = serialPort ? serialPort->errorString() : tr("Unknown error");
    logSerialMonitorLines(SerialDump::errorLine(QTime::currentTime(), error));
}

void Widget::logSerialMonitorLines(const QString& lines)
{
    // The spool gets every entry at once, each call ending in a newline, however the view batches
    // its lines.
    if (serialMonitorSession && serialMonitorSession->isOpen()) {
        serialMonitorSession->write(lines.toUtf8());
        serialMonitorSession->write("\n", 1);
    }
    // Entries in a batch are joined by newlines; the first entry of an empty batch gets none, so a
    // batch never starts with a blank line.
    if (!serialMonitorPending.isEmpty())
        serialMonitorPending += QLatin1Char('\n');
    serialMonitorPending += lines;
    // With the timer idle, the batch is shown now and the timer starts; entries that arrive while
    // it runs only collect. Example: blocks at 0, 40 and 120 ms show the first at 0 ms and the
    // other two together at 250 ms, and a block at 400 ms finds the timer idle and shows at once.
    if (!serialMonitorFlushTimer->isActive()) {
        flushSerialMonitor();
        serialMonitorFlushTimer->start();
    }
}

void Widget::flushSerialMonitor()
{
    // An empty batch changes nothing, for example when the timer fires after Clear.
    if (serialMonitorPending.isEmpty() || !serialMonitorView)
        return;
    // Scrolling follows the end only while the user is at the end and selects nothing:
    // reading further up or selecting text keeps the view where it is.
    QScrollBar* bar = serialMonitorView->verticalScrollBar();
    const bool follow = serialMonitorAutoScroll && serialMonitorAutoScroll->isChecked()
                        && bar->value() == bar->maximum() && !serialMonitorView->textCursor().hasSelection();
    // follow and the old position are read before the append, because appending raises the maximum
    // and the at-the-end test would then fail.
    const int value = bar->value();
    serialMonitorView->appendPlainText(serialMonitorPending);
    serialMonitorPending.clear();
    bar->setValue(follow ? bar->maximum() : value);
}

void Widget::clearSerialMonitor()
{
    // Dropping the pending batch stops lines from before Clear from appearing when the timer next
    // fires.
    serialMonitorPending.clear();
    serialMonitorView->clear();
    if (serialMonitorSession && serialMonitorSession->isOpen()) {
        serialMonitorSession->resize(0); // a new session starts
        // Seeking back to 0 makes the next write begin the new session at the start of the emptied
        // file.
        serialMonitorSession->seek(0);
    }
}

void Widget::saveSerialMonitorLog()
{
    const QString path = QFileDialog::getSaveFileName(serialMonitorDialog, tr("Save Log"),
                                                      QStringLiteral("serial-monitor.log"),
                                                      tr("Log files (*.log *.txt);;All files (*)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the chosen file only on commit, so a
    // failed save leaves an existing file as it was.
    QSaveFile file(path);
    // flush pushes buffered spool writes to disk before the same file is read again through a
    // second handle opened by name.
    bool ok = serialMonitorSession && serialMonitorSession->isOpen() && serialMonitorSession->flush()
              && file.open(QIODevice::WriteOnly);
    if (ok) {
        QFile session(serialMonitorSession->fileName());
        ok = session.open(QIODevice::ReadOnly);
        while (ok && !session.atEnd()) {
            // The copy runs in 64 KiB pieces (1 << 16 = 65536 bytes), so a long session is never
            // held in memory whole. A short write sets ok to false and ends the loop.
            const QByteArray block = session.read(1 << 16);
            ok = file.write(block) == block.size();
        }
        // commit runs only if every piece was written; otherwise the QSaveFile is discarded
        // uncommitted.
        ok = ok && file.commit();
    }
    if (!ok)
        QMessageBox::warning(serialMonitorDialog, tr("Save Log"),
                             tr("The log could not be written to %1: %2. Choose another file.")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
}
