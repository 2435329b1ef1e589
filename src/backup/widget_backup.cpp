// Whole-controller backup and restore (members of Widget). Every slot is read or written
// through the paced exchange, one request at a time, while a progress dialog runs.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/backup/backup_file.h"
#include "engine/backup/backup_helpers.h"
#include "device/serialport.h"
#include "engine/protocol/paced_exchange.h"
#include "engine/session/controller_session.h"
#include "engine/protocol/record_words.h"
#include "upgrade/upgrade_dialog.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <memory>

using BackupHelpers::fileSafe;
using BackupHelpers::withoutBrand;
using Protocol::MsgSetPandelAsk;

namespace {

// What became of each slot of a restore, named for the summary.
struct RestoreReport {
    // Each list holds the slot names, some followed by a reason, that share one outcome line of
    // the restore summary.
    QStringList verified, differing, unconfirmed, failed, notWritten;
    QStringList uncertain; // sent, then cancelled before the controller answered

    // Copied from the run's portLost flag; it adds the disconnection line at the top of the
    // summary.
    bool vanished = false;
    bool cancelled = false;
};

// Modal to the window from the run's first moment, so nothing else is sent meanwhile.
// The caller destroys it before the summary: a hidden dialog would still show itself
// once its minimum duration has passed, over the summary.
std::unique_ptr<QProgressDialog> openProgress(QWidget* window, const QString& label, const QString& cancel,
                                              const QString& title, int total)
{
    auto progress = std::make_unique<QProgressDialog>(label, cancel, 0, total, window);
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::WindowModal);
    // A minimum duration of zero shows the dialog at once instead of after its default delay.
    progress->setMinimumDuration(0);
    // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
    // dialog; only the caller's reset of the pointer ends it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->show();
    return progress;
}

QString runningText()
{
    // Shared refusal text for the checks against a running exchange or a busy session.
    return Widget::tr("A backup or restore is running. Wait until it has finished, then try again.");
}

QString slotList(const QStringList& names)
{
    return names.join(QStringLiteral("; "));
}

} // namespace

// --- Construction ---

void Widget::setupBackup()
{
    // The session is built on the existing serial port and parented to the widget, which owns its
    // lifetime.
    session = new ControllerSession(serialPort, this);
    connect(session->exchange(), &PacedExchange::idle, this, [this] {
        // std::exchange clears the flag as it reads it, so a set record is verified once, at the
        // next idle, and a later idle without a new write does nothing.
        if (std::exchange(setReadBackWaiting, false))
            verifySetRecord();
    });

    // File menu: after the preset entries, before Exit.
    QMenu* fileMenu = actionExit->associatedWidgets().isEmpty()
                          ? nullptr
                          : qobject_cast<QMenu*>(actionExit->associatedWidgets().constFirst());
    actionBackUpController = new QAction(tr("Back Up Controller…"), this);
    actionRestoreController = new QAction(tr("Restore Controller…"), this);
    actionRestoreSnapshot = new QAction(tr("Restore Snapshot…"), this);
    // If Exit sits in no menu, the three actions are still created and connected but appear in no
    // menu.
    if (fileMenu) {
        // insertSeparator returns the separator placed before Exit; inserting before that
        // separator gives the order: new actions, separator, Exit.
        QAction* separator = fileMenu->insertSeparator(actionExit);
        fileMenu->insertActions(separator, {actionBackUpController, actionRestoreController, actionRestoreSnapshot});
    }
    connect(actionBackUpController, &QAction::triggered, this, &Widget::backUpController);
    connect(actionRestoreController, &QAction::triggered, this, &Widget::restoreController);
    connect(actionRestoreSnapshot, &QAction::triggered, this, &Widget::restoreSnapshot);

    setupSnapshots();
}

bool Widget::connectedInApplicationMode() const
{
    // A non-empty pedal list is required as well, because its count is taken as the jack count for
    // backup and restore.
    return serialPort->isOpen() && !serialPort->upgradeForwarding && ui->Pedal_Number->count() > 0;
}

// The identity reply names the model. While an automatic upgrade is about to start, that
// identity is set aside (offeredDevice…); before the reply comes, the listed product does,
// after the brand word.
QString Widget::backupModelName() const
{
    // Any value other than "xx" is a model reported by the controller and is used as it stands.
    if (deviceModel != QLatin1String("xx"))
        return deviceModel;
    if (!autoUpgradeImage.isEmpty() && !offeredDeviceModel.isEmpty())
        return offeredDeviceModel;
    return withoutBrand(ui->comboBox_ComDevices->currentText(), serialPort->productPattern());
}

QString Widget::backupFirmwareVersion() const
{
    if (deviceVersion != QLatin1String("xx"))
        return deviceVersion;
    // Without a reported version and with no pending upgrade offer, the result is empty, so the
    // file's Firmware entry may be blank.
    if (!autoUpgradeImage.isEmpty() && deviceModel == QLatin1String("xx"))
        return offeredDeviceVersion;
    return QString();
}

// --- Reading every slot ---

bool Widget::readWholeController(BackupFile::Backup* backup, const QString& label, QString* error)
{
    // Checked before the progress dialog opens, so a busy session produces only the message.
    if (session->busy()) {
        *error = runningText();
        return false;
    }
    const int jacks = ui->Pedal_Number->count();
    // Progress counts single slots, jacks × messagesPerPedal, matching the groups read expects
    // later.
    const int total = jacks * BackupFile::messagesPerPedal;
    auto progress = openProgress(this, label, tr("Cancel"), tr("Backup"), total);

    // The local event loop keeps this function blocking until the session's finish callback quits
    // it. That is why the lambdas below can capture these locals by reference.
    QEventLoop loop;
    bool complete = false, cancelled = false;
    BackupFile::Backup result;
    QString failure;
    // Cancel only asks the session to stop; the loop keeps running until the finish callback
    // arrives.
    connect(progress.get(), &QProgressDialog::canceled, &loop, [&] {
        cancelled = true;
        session->cancel();
    });
    session->setPortText(ui->comboBox_ComDevices->currentText());
    // The long query names the pedal type: the editor's type until the controller reports one.
    session->readAll(
        jacks, [&](int done, int) { progress->setValue(done); },
        [&](bool ok, const BackupFile::Backup& read, const QString& why) {
            complete = ok;
            result = read;
            failure = why;
            loop.quit();
        },
        ui->pendal_type_comboBox0->currentIndex());
    loop.exec();
    // The dialog is destroyed before any message box, so it cannot reappear over it.
    progress.reset();

    // Cancellation is checked first, so a cancelled run reports that rather than the session's
    // failure text.
    if (cancelled) {
        *error = tr("The backup was cancelled. Nothing was saved.");
        return false;
    }
    if (!complete) {
        *error = failure + QLatin1Char('\n') + tr("Nothing was saved. Check the connection and try again.");
        return false;
    }
    // Model and firmware come from the widget's identity fields, replacing whatever the session's
    // result held.
    result.model = backupModelName();
    result.firmware = backupFirmwareVersion();
    *backup = result;
    return true;
}

void Widget::backUpController()
{
    // Only the exchange is checked here; session->busy() is checked later in readWholeController,
    // after the file dialog.
    if (session->exchange()->running()) {
        QMessageBox::warning(this, tr("Back Up Controller"), runningText());
        return;
    }
    if (!connectedInApplicationMode()) {
        QMessageBox::warning(this, tr("Back Up Controller"),
                             tr("No controller is connected. Connect the controller first, then back it up."));
        return;
    }
    const QString model = backupModelName();
    // The suggestion combines the file-safe model name, "-backup-" and today's ISO date, with
    // ".ini", in the home folder.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("%1-backup-%2.ini").arg(fileSafe(model), QDate::currentDate().toString(Qt::ISODate)));
    QString path = QFileDialog::getSaveFileName(this, tr("Back Up Controller"), suggested, tr("Backup (*.ini)"));
    if (path.isEmpty())
        return;
    // The extension test ignores case: "dump" becomes "dump.ini", while "dump.INI" stays as it is.
    if (!path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        path += QStringLiteral(".ini");

    BackupFile::Backup backup;
    QString error;
    // The whole controller is read before the file is touched, so a failed or cancelled read
    // leaves an existing file unchanged.
    if (!readWholeController(&backup, tr("Reading the controller…"), &error)) {
        QMessageBox::warning(this, tr("Back Up Controller"), error);
        return;
    }
    if (!BackupFile::write(path, backup, &error)) {
        QMessageBox::warning(this, tr("Back Up Controller"), error);
        return;
    }
    QMessageBox::information(this, tr("Back Up Controller"),
                             tr("All %1 message slots of %2 pedals were saved to %3.")
                                 .arg(backup.entries.size())
                                 .arg(backup.jacks)
                                 .arg(QDir::toNativeSeparators(path)));
}

// --- Restoring ---

void Widget::restoreController()
{
    if (session->exchange()->running()) {
        QMessageBox::warning(this, tr("Restore Controller"), runningText());
        return;
    }
    if (!connectedInApplicationMode()) {
        QMessageBox::warning(this, tr("Restore Controller"),
                             tr("No controller is connected. Connect the controller first, then restore it."));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("Restore Controller"), QDir::homePath(),
                                                      tr("Backup (*.ini)"));
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        restoreFromFile(path);
}

void Widget::restoreFromFile(const QString& path)
{
    BackupFile::Backup backup;
    QString error;
    // A file that fails any check stops the restore before anything is sent.
    if (!BackupFile::read(path, &backup, &error)) {
        QMessageBox::warning(this, tr("Restore Controller"),
                             error + QLatin1Char('\n') + tr("Nothing was written to the controller."));
        return;
    }
    const int jacks = ui->Pedal_Number->count();
    const QString model = backupModelName();
    // Files of earlier versions may name the model as listed, with the brand word.
    const QString fileModel = withoutBrand(backup.model, serialPort->productPattern());
    // Either a different model, compared without case, or a different jack count asks first, with
    // Cancel as the default button.
    if (fileModel.compare(model, Qt::CaseInsensitive) != 0 || backup.jacks != jacks) {
        const auto answer = QMessageBox::question(
            this, tr("Restore Controller"),
            tr("This backup was taken from a %1 with %2 pedal jacks; the connected controller is a %3 with %4.\n"
               "Restore it all the same?")
                .arg(backup.model)
                .arg(backup.jacks)
                .arg(model)
                .arg(jacks),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
    }
    // A hand-edited file: the record bytes are what is written, so words that say
    // otherwise are shown before anything is.
    if (!backup.disagreements.isEmpty()) {
        QStringList lines;
        // A set counts distinct slots, since one slot can have several disagreeing fields.
        QSet<QString> slotNames;
        for (const BackupFile::Disagreement& d : qAsConst(backup.disagreements)) {
            const QString name = RecordWords::slotName(d.pedal, d.message);
            slotNames.insert(name);
            lines << tr("%1: %2 reads \"%3\", the record bytes hold \"%4\"").arg(name, d.field, d.fileValue,
                                                                                   d.recordValue);
        }
        constexpr int shown = 12;
        // Long lists are cut to 12 lines plus a count: 15 disagreements show 12 lines and "… and 3
        // more".
        if (lines.size() > shown) {
            const int more = lines.size() - shown;
            lines = lines.mid(0, shown);
            lines << tr("… and %1 more").arg(more);
        }
        const auto answer = QMessageBox::warning(
            this, tr("Restore Controller"),
            tr("In this backup the readable fields of %1 message slots disagree with their record bytes:\n%2\n"
               "A restore writes the record bytes, not the readable fields. Nothing has been written yet.\n"
               "Restore the record bytes all the same?")
                .arg(slotNames.size())
                .arg(lines.join(QLatin1Char('\n'))),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
    }
    if (!confirmRestore(backup))
        return;
    // Busy is checked again after every prompt, right before writing begins.
    if (session->busy()) {
        QMessageBox::warning(this, tr("Restore Controller"), runningText());
        return;
    }
    // Slots of jacks the controller does not have cannot be written. A slot refused
    // because another one holds the only Tempo configuration gets a second pass after
    // the others (the session sees to it), when that one may have been overwritten.
    QVector<BackupFile::Slot> toWrite;
    RestoreReport report;
    for (const BackupFile::Slot& slot : qAsConst(backup.entries)) {
        // Slots of jacks beyond the controller's count are never sent. For example, a 6-jack
        // backup on 4 jacks lists pedals 5 and 6 as failed.
        if (slot.pedal < jacks)
            toWrite.append(slot);
        else
            report.failed << tr("%1 (the controller has no such pedal jack)")
                                 .arg(RecordWords::slotName(slot.pedal, slot.message));
    }

    // The maximum starts at the slots to send; the progress callback resets it from the session's
    // total.
    auto progress = openProgress(this, tr("Writing the controller…"), tr("Cancel"), tr("Restore"), toWrite.size());

    QEventLoop loop;
    Session::RunResult run;
    // Cancel only asks the session to stop; the loop waits for the finish callback either way.
    connect(progress.get(), &QProgressDialog::canceled, &loop, [this] { session->cancel(); });
    session->setPortText(ui->comboBox_ComDevices->currentText());
    session->writeSlots(
        toWrite,
        [&](int done, int total) {
            progress->setMaximum(total);
            progress->setValue(done);
        },
        [&](const Session::RunResult& result) {
            run = result;
            loop.quit();
        });
    loop.exec();
    progress.reset();

    report.cancelled = run.cancelled;
    report.vanished = run.portLost;
    for (const Session::SlotOutcome& outcome : qAsConst(run.outcomes)) {
        const QString name = RecordWords::slotName(outcome.pedal, outcome.message);
        switch (outcome.status) {
        // Both a written slot and one already holding the record count as verified.
        case Session::SlotOutcome::Written:
        case Session::SlotOutcome::Unchanged:
            report.verified << name;
            break;
        case Session::SlotOutcome::Mismatch: {
            QStringList fields;
            // Each differing field is named with the value written and the value read back, using
            // the editor's note naming convention.
            for (const RecordWords::Difference& d : RecordWords::diff(outcome.wanted, outcome.stored, noteNamingConvention))
                fields << tr("%1 written %2, reads %3").arg(d.name, d.written, d.stored);
            report.differing << tr("%1: %2").arg(name, fields.join(QStringLiteral(", ")));
            break;
        }
        case Session::SlotOutcome::Unconfirmed:
            report.unconfirmed << name;
            break;
        case Session::SlotOutcome::Interrupted:
            report.uncertain << name;
            break;
        case Session::SlotOutcome::Refused:
            // The controller's result code is turned into text and trimmed for the summary line.
            report.failed << tr("%1 (refused: %2)").arg(name, RecordWords::setResultText(outcome.resultCode).trimmed());
            break;
        case Session::SlotOutcome::NoAnswer:
            // A missing answer is worded differently when the port went away during that slot.
            report.failed << (outcome.portLost ? tr("%1 (the controller went away before confirming it)").arg(name)
                                               : tr("%1 (no answer)").arg(name));
            break;
        case Session::SlotOutcome::NotReached:
            report.notWritten << name;
            break;
        }
    }

    // Written counts verified, differing and unconfirmed slots; interrupted, failed and unreached
    // slots are left out.
    const int written = report.verified.size() + report.differing.size() + report.unconfirmed.size();
    QStringList lines;
    if (report.vanished)
        lines << tr("The controller was disconnected during the restore.");
    if (report.cancelled)
        lines << tr("The restore was cancelled.");
    // The total is every entry in the file, including slots skipped for missing jacks.
    lines << tr("Written: %1 of %2 message slots.").arg(written).arg(backup.entries.size());
    lines << tr("Verified by reading back: %1.").arg(report.verified.size());
    if (!report.differing.isEmpty())
        lines << tr("Differing after writing (%1): %2").arg(report.differing.size()).arg(slotList(report.differing));
    if (!report.unconfirmed.isEmpty())
        lines << tr("Written, but not confirmed (%1): %2")
                     .arg(report.unconfirmed.size())
                     .arg(slotList(report.unconfirmed));
    if (!report.uncertain.isEmpty())
        lines << tr("Cancelled while being written, may have changed (%1): %2")
                     .arg(report.uncertain.size())
                     .arg(slotList(report.uncertain));
    if (!report.failed.isEmpty())
        lines << tr("Failed (%1): %2").arg(report.failed.size()).arg(slotList(report.failed));
    if (!report.notWritten.isEmpty())
        lines << tr("Not written (%1): %2").arg(report.notWritten.size()).arg(slotList(report.notWritten));
    // Clean only when every entry was written and every written slot was verified. With 40
    // entries, 40 verified gives an information box; one differing slot gives a warning.
    const bool clean = written == backup.entries.size() && written == report.verified.size();
    if (clean)
        QMessageBox::information(this, tr("Restore Controller"), lines.join(QLatin1Char('\n')));
    else
        QMessageBox::warning(this, tr("Restore Controller"), lines.join(QLatin1Char('\n')));
}
