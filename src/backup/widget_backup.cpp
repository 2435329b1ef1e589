// Whole-controller backup and restore (members of Widget). Every slot is read or written
// through the paced exchange, one request at a time, while a progress dialog runs.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/backup/backup_file.h"
#include "engine/backup/backup_helpers.h"
#include "device/serialport.h"
#include "engine/protocol/paced_exchange.h"
#include "engine/protocol/record_codec.h"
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
    QStringList verified, differing, unconfirmed, failed, notWritten;
    QStringList uncertain; // sent, then cancelled before the controller answered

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
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->show();
    return progress;
}

QString runningText()
{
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
    pacedExchange = new PacedExchange(serialPort, this);
    connect(pacedExchange, &PacedExchange::idle, this, [this] {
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
    if (fileMenu) {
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
    return serialPort->isOpen() && !serialPort->upgradeForwarding && ui->Pedal_Number->count() > 0;
}

// The identity reply names the model. While an automatic upgrade is about to start, that
// identity is set aside (offeredDevice…); before the reply comes, the listed product does,
// after the brand word.
QString Widget::backupModelName() const
{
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
    if (!autoUpgradeImage.isEmpty() && deviceModel == QLatin1String("xx"))
        return offeredDeviceVersion;
    return QString();
}

QByteArray Widget::slotQuery(int pedal, int message, int pedalType) const
{
    if (RecordCodec::wantsLongQuery(ui->comboBox_ComDevices->currentText(), pedal, serialPort->deviceCaps))
        return Protocol::queryLong(pedal, message, pedalType);
    return Protocol::queryShort(pedal, message);
}

// --- Reading every slot ---

bool Widget::readWholeController(BackupFile::Backup* backup, const QString& label, QString* error)
{
    if (!pacedExchange->beginRun()) {
        *error = runningText();
        return false;
    }
    const int jacks = ui->Pedal_Number->count();
    const int total = jacks * BackupFile::messagesPerPedal;
    BackupFile::Backup result;
    result.model = backupModelName();
    result.firmware = backupFirmwareVersion();
    result.jacks = jacks;
    result.date = QDateTime::currentDateTime();

    auto progress = openProgress(this, label, tr("Cancel"), tr("Backup"), total);

    QEventLoop loop;
    QString failure;
    bool cancelled = false;
    // The long query names the pedal type of the jack. Each jack is asked with the type
    // the controller last reported for it in this run (the editor's type until then); a
    // slot reported with another type is asked once more with its own.
    QVector<int> jackType(jacks, ui->pendal_type_comboBox0->currentIndex());
    bool askedAgain = false;
    std::function<void()> next = [&] {
        const int index = result.entries.size();
        progress->setValue(index);
        if (cancelled || !failure.isEmpty() || index == total) {
            loop.quit();
            return;
        }
        const int pedal = index / BackupFile::messagesPerPedal, message = index % BackupFile::messagesPerPedal;
        const QByteArray query = slotQuery(pedal, message, jackType.at(pedal));
        const bool namesType = query.size() == Protocol::queryLong(0, 0, 0).size();
        pacedExchange->send({query, Protocol::QueryReply, pedal, message},
                            [&, pedal, message, namesType](bool answered, const QByteArray& reply) {
                                if (!answered) {
                                    failure = pacedExchange->aborted()
                                                  ? tr("The controller was disconnected while %1 was read.")
                                                        .arg(RecordWords::slotName(pedal, message))
                                                  : tr("The controller did not answer for %1.")
                                                        .arg(RecordWords::slotName(pedal, message));
                                } else {
                                    const MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(reply);
                                    const int type = record[MsgSetPandelAsk::PedalType];
                                    const bool otherType = type >= Protocol::ExpressionPedal &&
                                                           type <= Protocol::HiHatPedal &&
                                                           type - 1 != jackType.at(pedal);
                                    if (otherType)
                                        jackType[pedal] = type - 1;
                                    if (otherType && namesType && !askedAgain) {
                                        askedAgain = true; // the same slot, with its own type
                                    } else {
                                        askedAgain = false;
                                        result.entries.append({pedal, message, record});
                                    }
                                }
                                // The progress dialog runs the event loop when it is updated:
                                // the next request goes out after this reply's handling.
                                QTimer::singleShot(0, &loop, next);
                            });
    };
    connect(progress.get(), &QProgressDialog::canceled, &loop, [&] {
        cancelled = true;
        pacedExchange->stop();
        loop.quit();
    });
    QTimer::singleShot(0, &loop, next);
    loop.exec();
    progress.reset();
    pacedExchange->endRun();

    if (cancelled) {
        *error = tr("The backup was cancelled. Nothing was saved.");
        return false;
    }
    if (!failure.isEmpty()) {
        *error = failure + QLatin1Char('\n') + tr("Nothing was saved. Check the connection and try again.");
        return false;
    }
    *backup = result;
    return true;
}

void Widget::backUpController()
{
    if (pacedExchange->running()) {
        QMessageBox::warning(this, tr("Back Up Controller"), runningText());
        return;
    }
    if (!connectedInApplicationMode()) {
        QMessageBox::warning(this, tr("Back Up Controller"),
                             tr("No controller is connected. Connect the controller first, then back it up."));
        return;
    }
    const QString model = backupModelName();
    const QString suggested = QDir::home().filePath(
        QStringLiteral("%1-backup-%2.ini").arg(fileSafe(model), QDate::currentDate().toString(Qt::ISODate)));
    QString path = QFileDialog::getSaveFileName(this, tr("Back Up Controller"), suggested, tr("Backup (*.ini)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        path += QStringLiteral(".ini");

    BackupFile::Backup backup;
    QString error;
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
    if (pacedExchange->running()) {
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
    if (!path.isEmpty())
        restoreFromFile(path);
}

void Widget::restoreFromFile(const QString& path)
{
    BackupFile::Backup backup;
    QString error;
    if (!BackupFile::read(path, &backup, &error)) {
        QMessageBox::warning(this, tr("Restore Controller"),
                             error + QLatin1Char('\n') + tr("Nothing was written to the controller."));
        return;
    }
    const int jacks = ui->Pedal_Number->count();
    const QString model = backupModelName();
    // Files of earlier versions may name the model as listed, with the brand word.
    const QString fileModel = withoutBrand(backup.model, serialPort->productPattern());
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
        QSet<QString> slotNames;
        for (const BackupFile::Disagreement& d : qAsConst(backup.disagreements)) {
            const QString name = RecordWords::slotName(d.pedal, d.message);
            slotNames.insert(name);
            lines << tr("%1: %2 reads \"%3\", the record bytes hold \"%4\"").arg(name, d.field, d.fileValue,
                                                                                   d.recordValue);
        }
        constexpr int shown = 12;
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
    if (!pacedExchange->beginRun()) {
        QMessageBox::warning(this, tr("Restore Controller"), runningText());
        return;
    }
    // Slots of jacks the controller does not have cannot be written. A slot refused
    // because another one holds the only Tempo configuration gets a second pass after
    // the others, when that one may have been overwritten.
    struct Item {
        BackupFile::Slot slot;
        bool secondPass;
    };
    QVector<Item> toWrite;
    RestoreReport report;
    for (const BackupFile::Slot& slot : qAsConst(backup.entries)) {
        if (slot.pedal < jacks)
            toWrite.append({slot, false});
        else
            report.failed << tr("%1 (the controller has no such pedal jack)")
                                 .arg(RecordWords::slotName(slot.pedal, slot.message));
    }

    auto progress = openProgress(this, tr("Writing the controller…"), tr("Cancel"), tr("Restore"), toWrite.size());

    QEventLoop loop;
    int index = 0;
    bool setOutstanding = false; // the current slot's Set is on its way, unanswered
    std::function<void()> next;
    auto slotDone = [&] {
        ++index;
        QTimer::singleShot(0, &loop, next);
    };
    auto nameAt = [&](int i) {
        return RecordWords::slotName(toWrite.at(i).slot.pedal, toWrite.at(i).slot.message);
    };
    auto stopOnVanish = [&] {
        report.vanished = true;
        for (int i = index + 1; i < toWrite.size(); ++i)
            report.notWritten << nameAt(i);
        loop.quit();
    };
    next = [&] {
        progress->setValue(index);
        if (report.cancelled || report.vanished)
            return;
        if (index == toWrite.size()) {
            loop.quit();
            return;
        }
        const Item item = toWrite.at(index);
        const BackupFile::Slot slot = item.slot;
        const QString name = RecordWords::slotName(slot.pedal, slot.message);
        MsgSetPandelAsk request = slot.record;
        request[MsgSetPandelAsk::Length] = 0x10;
        request[MsgSetPandelAsk::Command] = 0x03;
        setOutstanding = true;
        pacedExchange->send({request.toByteArray(), Protocol::SetResult, slot.pedal, slot.message},
                            [&, item, slot, name, request](bool answered, const QByteArray& result) {
            setOutstanding = false;
            if (!answered) {
                if (pacedExchange->aborted()) {
                    report.failed << tr("%1 (the controller went away before confirming it)").arg(name);
                    stopOnVanish();
                } else {
                    report.failed << tr("%1 (no answer)").arg(name);
                    slotDone();
                }
                return;
            }
            // Older firmware answers with 8 bytes, F7 where the code would be: no code.
            const int code = result.size() > 8 ? quint8(result.at(7)) : -1;
            if (code == Protocol::SetTempoOnlyOnce && !item.secondPass) {
                toWrite.append({slot, true});
                progress->setMaximum(toWrite.size());
                slotDone();
                return;
            }
            if (code == Protocol::SetWrongPedalNumber || code == Protocol::SetWrongPedalType ||
                code == Protocol::SetTempoOnlyOnce) {
                report.failed << tr("%1 (refused: %2)").arg(name, RecordWords::setResultText(code).trimmed());
                slotDone();
                return;
            }
            // Stored, or a result without a code this program knows: what the slot holds now tells.
            const int type = request[MsgSetPandelAsk::PedalType];
            const QByteArray query = slotQuery(slot.pedal, slot.message, type >= 1 && type <= 3 ? type - 1 : 0);
            pacedExchange->send({query, Protocol::QueryReply, slot.pedal, slot.message},
                                [&, name, request](bool readBack, const QByteArray& reply) {
                if (!readBack) {
                    report.unconfirmed << name;
                    if (pacedExchange->aborted()) {
                        stopOnVanish();
                        return;
                    }
                } else {
                    const auto differences =
                        RecordWords::diff(request, MsgSetPandelAsk::fromFrame(reply), noteNamingConvention);
                    if (differences.isEmpty()) {
                        report.verified << name;
                    } else {
                        QStringList fields;
                        for (const RecordWords::Difference& d : differences)
                            fields << tr("%1 written %2, reads %3").arg(d.name, d.written, d.stored);
                        report.differing << tr("%1: %2").arg(name, fields.join(QStringLiteral(", ")));
                    }
                }
                slotDone();
            });
        });
    };
    connect(progress.get(), &QProgressDialog::canceled, &loop, [&] {
        report.cancelled = true;
        // A slot whose Set went out may be stored; one being read back is stored.
        const bool sent = pacedExchange->busy();
        pacedExchange->stop();
        int first = index;
        if (sent && index < toWrite.size()) {
            if (setOutstanding)
                report.uncertain << nameAt(index);
            else
                report.unconfirmed << nameAt(index);
            ++first;
        }
        for (int i = first; i < toWrite.size(); ++i)
            report.notWritten << nameAt(i);
        loop.quit();
    });
    QTimer::singleShot(0, &loop, next);
    loop.exec();
    progress.reset();
    pacedExchange->endRun();

    const int written = report.verified.size() + report.differing.size() + report.unconfirmed.size();
    QStringList lines;
    if (report.vanished)
        lines << tr("The controller was disconnected during the restore.");
    if (report.cancelled)
        lines << tr("The restore was cancelled.");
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
    const bool clean = written == backup.entries.size() && written == report.verified.size();
    if (clean)
        QMessageBox::information(this, tr("Restore Controller"), lines.join(QLatin1Char('\n')));
    else
        QMessageBox::warning(this, tr("Restore Controller"), lines.join(QLatin1Char('\n')));
}
