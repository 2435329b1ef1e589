// The automatic snapshots of the controller's store, taken before actions that change it
// (members of Widget), and the offer of the one taken before a firmware upgrade.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/backup/backup_file.h"
#include "engine/backup/backup_helpers.h"
#include "engine/backup/snapshot_rules.h"
#include "engine/backup/snapshot_store.h"
#include "engine/session/controller_session.h"
#include "engine/device/device_enumerator.h"
#include "device/serialport.h"
#include "engine/protocol/paced_exchange.h"
#include "engine/protocol/record_words.h"
#include "upgrade/upgrade_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

using Protocol::MsgSetPandelAsk;

namespace {

// Upper bound for waitForPacedExchange's nested event loop: an exchange still busy after 15000 ms
// makes the snapshot fail with an error instead of reading over it.
constexpr int kExchangeWaitMs = 15000; // a read-back with all its retries ends well before

// Returns the trimmed serial number of the listing whose port name equals portName; an empty name
// or a port the enumerator does not list gives an empty string.
QString serialNumberOf(const QString& portName)
{
    if (portName.isEmpty())
        return QString();
    for (const SerialPortListing& listing : DeviceEnumerator::instance().serialPorts())
        if (listing.portName == portName)
            return listing.serialNumber.trimmed();
    return QString();
}

} // namespace

void Widget::setupSnapshots()
{
    // After a successful upgrade the controller restarts; the next connection to that same
    // controller in application mode is offered the snapshot taken before the upgrade.
    connect(upgradeDialog, &upgrade_dialog::upgradeStateChanged, this,
            [this](upgrade_dialog::UpgradeState state) { onUpgradeStateForSnapshot(state); });
    // The dialog takes the port from the window's connection: read the store while it can be.
    connect(upgradeDialog, &upgrade_dialog::aboutToTakePort, this,
            [this](bool* goOn) { *goOn = takeSafetySnapshot(tr("the firmware upgrade"), true); });
    // Only a HandshakeReply of at least 7 bytes whose byte 5, read as the jack count, lies from 1
    // to 9 counts as the controller answering in application mode; with no snapshot pending every
    // frame is ignored.
    connect(serialPort, &SerialPort::pedalMidiDataSignal, this, [this](const Protocol::MsgPackage& package) {
        if (upgradeSnapshotPath.isEmpty() || package.cmdType != Protocol::HandshakeReply || package.frame.size() < 7)
            return;
        // quint8 makes the byte unsigned, so 0xFF reads 255 and fails the range check rather than
        // turning negative.
        const int jacks = quint8(package.frame.at(5));
        if (jacks < 1 || jacks > 9)
            return;
        // Only a FinishedSuccess state sets offerUpgradeSnapshot. The offer is delayed one second,
        // and offerSnapshotAfterUpgrade checks the flag and the connection again because either
        // may change in that second.
        if (!offerUpgradeSnapshot) {
            // A controller in application mode again before any upgrade finished: its
            // store may change from here on, so the snapshot no longer shows it as it
            // will be when an upgrade begins.
            forgetUpgradeSnapshot();
            return;
        }
        // After the receive path and the connection's own requests (identity) are done.
        QTimer::singleShot(1000, this, &Widget::offerSnapshotAfterUpgrade);
    });
}

// Clears all four members of the pending record, which also makes an offer already scheduled
// return at once; no snapshot file is touched.
void Widget::forgetUpgradeSnapshot()
{
    upgradeSnapshotPath.clear();
    upgradeSnapshotUnit = SnapshotRules::Unit();
    upgradeSnapshotTaken = QDateTime();
    offerUpgradeSnapshot = false;
}

// Builds the unit from the main window's connection: model and firmware from the backup helpers,
// the port from the port list's user data, that port's serial number, and the jack count as the
// number of pedal list entries.
SnapshotRules::Unit Widget::connectedUnit() const
{
    SnapshotRules::Unit unit;
    unit.model = backupModelName();
    unit.firmware = backupFirmwareVersion();
    unit.port = ui->comboBox_ComDevices->currentData(Qt::UserRole).toString();
    unit.serial = serialNumberOf(unit.port);
    unit.jacks = ui->Pedal_Number->count();
    return unit;
}

// Describes the controller the upgrade dialog targets, falling back to the combo box text while
// the dialog has no productModel; the jack count stays at the Unit default.
SnapshotRules::Unit Widget::upgradeDialogUnit() const
{
    SnapshotRules::Unit unit;
    unit.model = upgradeDialog->productModel.isEmpty() ? upgradeDialog->comboBox->currentText()
                                                        : upgradeDialog->productModel;
    unit.firmware = upgradeDialog->currentFirmware;
    unit.port = upgradeDialog->comboBox->currentData(Qt::UserRole).toString();
    unit.serial = serialNumberOf(unit.port);
    return unit;
}

// At Erasing the pending snapshot is checked against the unit being upgraded; at FinishedSuccess
// it is marked for the offer; other states and an empty record change nothing.
void Widget::onUpgradeStateForSnapshot(int state)
{
    if (upgradeSnapshotPath.isEmpty())
        return;
    if (state == upgrade_dialog::Erasing) {
        // A snapshot belongs to the upgrade it was taken for, of the controller it was read from.
        const SnapshotRules::Unit target = upgradeDialogUnit();
        // offerUpgradeSnapshot already true at Erasing means an earlier upgrade finished after the
        // snapshot was read, so it predates that one and is dropped, as it is for a unit that
        // cannot be the one read from.
        if (offerUpgradeSnapshot || !SnapshotRules::mayBeUnit(upgradeSnapshotUnit, target)) {
            qCDebug(lcProtocol).noquote() << "snapshot" << upgradeSnapshotPath << "of"
                                          << SnapshotRules::describe(upgradeSnapshotUnit)
                                          << "is not for the upgrade of" << SnapshotRules::describe(target);
            forgetUpgradeSnapshot();
        }
    } else if (state == upgrade_dialog::FinishedSuccess) {
        offerUpgradeSnapshot = true;
    }
}

// Runs one second after a handshake. Returning without forgetting when there is no
// application-mode connection or the unit differs keeps the record pending, so a later handshake
// from the right controller still gets the offer.
void Widget::offerSnapshotAfterUpgrade()
{
    if (!offerUpgradeSnapshot || !connectedInApplicationMode())
        return;
    const SnapshotRules::Unit now = connectedUnit();
    if (!SnapshotRules::sameUnit(upgradeSnapshotUnit, now)) {
        // Kept for the controller it came from.
        qCDebug(lcProtocol).noquote() << "upgrade snapshot of" << SnapshotRules::describe(upgradeSnapshotUnit)
                                      << "not offered to" << SnapshotRules::describe(now);
        return;
    }
    const QString path = upgradeSnapshotPath;
    const SnapshotRules::Unit unit = upgradeSnapshotUnit;
    const QDateTime taken = upgradeSnapshotTaken;
    // Copies come first because forgetting clears the members; forgetting before the dialog makes
    // the offer one-time, and a handshake arriving while the box runs its own event loop finds no
    // path and schedules nothing.
    forgetUpgradeSnapshot();
    QMessageBox box(QMessageBox::Question, tr("Restore Snapshot"),
                    tr("The firmware upgrade is complete. An upgrade may reset the controller's configuration.\n"
                       "Restore the configuration saved before the upgrade (%1)?")
                        .arg(QFileInfo(path).fileName())
                        + QLatin1Char('\n')
                        + tr("It was saved from the %1 on %2.")
                              .arg(SnapshotRules::describe(unit),
                                   taken.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No as default, so Enter alone does not overwrite the upgraded controller's configuration.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        restoreFromFile(path);
}

// The connection is checked only after the choice, so the list can be browsed with no controller
// attached.
void Widget::restoreSnapshot()
{
    const QVector<SnapshotStore::Listing> files = SnapshotStore::list();
    if (files.isEmpty()) {
        QMessageBox::information(this, tr("Restore Snapshot"),
                                 tr("There are no snapshots yet. One is taken before every Factory Reset, "
                                    "Delete and firmware upgrade."));
        return;
    }
    QStringList items;
    for (const SnapshotStore::Listing& file : files) {
        const QString text = tr("%1 — %2 — %3")
                                 .arg(file.date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                      file.model, file.note);
        // Two snapshots within one second read alike; the choice must still name one file.
        QString item = text;
        // Example: three labels all reading X become X, X (2) and X (3); the third tries X and X
        // (2), both taken, and stops at n = 3. Unique labels let indexOf below find exactly one
        // file.
        for (int n = 2; items.contains(item); ++n)
            item = tr("%1 (%2)").arg(text).arg(n);
        items << item;
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, tr("Restore Snapshot"), tr("Snapshot to restore:"), items,
                                                 0, false, &ok);
    if (!ok || chosen.isEmpty())
        return;
    if (!connectedInApplicationMode()) {
        QMessageBox::warning(this, tr("Restore Snapshot"),
                             tr("No controller is connected. Connect the controller first, then restore it."));
        return;
    }
    // items was filled in the same order as files, one entry each, so the chosen label's index is
    // the file's index.
    restoreFromFile(SnapshotStore::pathOf(files.at(items.indexOf(chosen)).fileName));
}

// Returns true at once with no session, no exchange, or an idle one. Otherwise a nested event loop
// polls busy() every 20 ms and quits when it clears or after kExchangeWaitMs; error is written
// only on the false path.
bool Widget::waitForPacedExchange(QString* error)
{
    PacedExchange* pacedExchange = session ? session->exchange() : nullptr;
    if (!pacedExchange || !pacedExchange->busy())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!pacedExchange->busy())
            loop.quit();
    });
    QTimer::singleShot(kExchangeWaitMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    if (!pacedExchange->busy())
        return true;
    *error = tr("The controller is still busy with an earlier request.");
    return false;
}

// Each step must succeed for the next to run; the store's path is returned, or an empty string
// with error set by whichever step failed.
QString Widget::saveSnapshot(const QString& action, BackupFile::Backup* backup, QString* error)
{
    if (!waitForPacedExchange(error)
        || !readWholeController(backup, tr("Saving a snapshot of the controller before %1…").arg(action), error))
        return QString();
    backup->note = tr("before %1").arg(action);
    return SnapshotStore::save(backup, error);
}

// Cancel is the default, so only an explicit Ok returns true and lets the action go on.
bool Widget::goOnWithoutSnapshot(const QString& action, const QString& error)
{
    const auto answer = QMessageBox::warning(
        this, tr("Snapshot"),
        tr("No snapshot of the controller could be saved before %1:\n%2\nGo on without a snapshot?")
            .arg(action, error),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Ok;
}

// Returns whether the action may proceed. Before an upgrade the old record is dropped first, so a
// failed or skipped snapshot leaves nothing to offer later; with no application-mode connection
// there is nothing to read and the action proceeds.
bool Widget::takeSafetySnapshot(const QString& action, bool beforeUpgrade)
{
    if (beforeUpgrade)
        forgetUpgradeSnapshot();
    if (!connectedInApplicationMode())
        return true;
    const SnapshotRules::Unit unit = connectedUnit();
    BackupFile::Backup backup;
    QString error;
    const QString path = saveSnapshot(action, &backup, &error);
    if (path.isEmpty())
        return goOnWithoutSnapshot(action, error);
    // Only a snapshot taken before an upgrade is remembered, with the unit and backup.date used
    // later in the offer.
    if (beforeUpgrade) {
        upgradeSnapshotPath = path;
        upgradeSnapshotUnit = unit;
        upgradeSnapshotTaken = backup.date;
    }
    return true;
}

bool Widget::confirmRestore(const BackupFile::Backup& backup)
{
    // The current configuration is read and saved as a snapshot before the restore, and the same
    // read is the base the plan compares the backup against.
    const QString action = tr("the restore");
    BackupFile::Backup current;
    QString error;
    const QString path = saveSnapshot(action, &current, &error);
    if (path.isEmpty())
        return goOnWithoutSnapshot(action, error);

    const SnapshotStore::RestorePlan plan = SnapshotStore::planRestore(backup, current);
    QStringList changing;
    for (const BackupFile::Slot& slot : plan.changing)
        changing << RecordWords::slotName(slot.pedal, slot.message);
    const int writable = plan.writable.size();
    // Example: 15 changing slots show the first 12 joined by semicolons, then and 3 more.
    constexpr int kNamed = 12;
    QString named = changing.mid(0, kNamed).join(QStringLiteral("; "));
    if (changing.size() > kNamed)
        named = tr("%1 and %2 more").arg(named).arg(changing.size() - kNamed);
    const QString change = changing.isEmpty()
                               ? tr("None of them holds anything else now.")
                               : tr("%1 of them hold something else now and will change: %2.")
                                     .arg(changing.size())
                                     .arg(named);
    QMessageBox box(QMessageBox::Question, tr("Restore Controller"),
                    tr("The restore writes %1 message slots of the controller. %2\n"
                       "The configuration they hold now was saved as a snapshot (%3).\n\nRestore?")
                        .arg(writable)
                        .arg(change, QFileInfo(path).fileName()),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Cancel);
    // Cancel is the default; only Ok returns true.
    return box.exec() == QMessageBox::Ok;
}
