// The automatic snapshots of the controller's store, taken before actions that change it
// (members of Widget), and the offer of the one taken before a firmware upgrade.
#include "app/widget.h"
#include "ui_widget.h"

#include "app/logging.h"
#include "backup/backup_file.h"
#include "backup/backup_helpers.h"
#include "device/serialport.h"
#include "protocol/paced_exchange.h"
#include "upgrade/upgrade_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr int kSnapshotsKept = 20;

QString snapshotFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots");
}

// Newest first.
QStringList snapshotFiles()
{
    QDir folder(snapshotFolder());
    return folder.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name | QDir::Reversed);
}

} // namespace

void Widget::setupSnapshots()
{
    // After a successful upgrade the controller restarts; the next connection to it in
    // application mode is offered the snapshot taken before the upgrade.
    connect(upgradeDialog, &upgrade_dialog::upgradeStateChanged, this, [this](upgrade_dialog::UpgradeState state) {
        if (state == upgrade_dialog::FinishedSuccess && !upgradeSnapshotPath.isEmpty())
            offerUpgradeSnapshot = true;
    });
    connect(serialPort, &SerialPort::pedalMidiDataSignal, this, [this](const Protocol::MsgPackage& package) {
        if (!offerUpgradeSnapshot || package.cmdType != Protocol::HandshakeReply || package.frame.size() < 7)
            return;
        const int jacks = quint8(package.frame.at(5));
        if (jacks < 1 || jacks > 9)
            return;
        offerUpgradeSnapshot = false;
        const QString path = std::exchange(upgradeSnapshotPath, QString());
        // After the receive path and the connection's own requests are done.
        QTimer::singleShot(1000, this, [this, path] {
            if (!connectedInApplicationMode())
                return;
            const auto answer = QMessageBox::question(
                this, tr("Restore Snapshot"),
                tr("The firmware upgrade is complete. An upgrade may reset the controller's configuration.\n"
                   "Restore the configuration saved before the upgrade (%1)?")
                    .arg(QFileInfo(path).fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::Yes)
                restoreFromFile(path);
        });
    });
}

void Widget::restoreSnapshot()
{
    const QStringList files = snapshotFiles();
    if (files.isEmpty()) {
        QMessageBox::information(this, tr("Restore Snapshot"),
                                 tr("There are no snapshots yet. One is taken before every Factory Reset, "
                                    "Delete and firmware upgrade."));
        return;
    }
    QStringList items;
    for (const QString& name : files) {
        QSettings file(QDir(snapshotFolder()).filePath(name), QSettings::IniFormat);
        const QDateTime date = QDateTime::fromString(file.value(QStringLiteral("Backup/Date")).toString(), Qt::ISODate);
        const QString text = tr("%1 — %2 — %3")
                                 .arg(date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                      file.value(QStringLiteral("Backup/Model")).toString(),
                                      file.value(QStringLiteral("Backup/Note")).toString());
        // Two snapshots within one second read alike; the choice must still name one file.
        QString item = text;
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
    restoreFromFile(QDir(snapshotFolder()).filePath(files.at(items.indexOf(chosen))));
}

bool Widget::takeSafetySnapshot(const QString& action, bool beforeUpgrade)
{
    if (beforeUpgrade)
        upgradeSnapshotPath.clear();
    if (!connectedInApplicationMode() || (pacedExchange && pacedExchange->busy()))
        return true;
    BackupFile::Backup backup;
    QString error;
    if (readWholeController(&backup, tr("Saving a snapshot of the controller before %1…").arg(action), &error)) {
        backup.note = tr("before %1").arg(action);
        QDir().mkpath(snapshotFolder());
        const QString name = QStringLiteral("%1_%2.ini")
                                 .arg(backup.date.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")),
                                      BackupHelpers::fileSafe(backup.model));
        const QString path = QDir(snapshotFolder()).filePath(name);
        if (BackupFile::write(path, backup, &error)) {
            qCDebug(lcProtocol).noquote() << "snapshot saved:" << path;
            const QStringList files = snapshotFiles();
            for (int i = kSnapshotsKept; i < files.size(); ++i)
                QFile::remove(QDir(snapshotFolder()).filePath(files.at(i)));
            if (beforeUpgrade)
                upgradeSnapshotPath = path;
            return true;
        }
    }
    const auto answer = QMessageBox::warning(
        this, tr("Snapshot"),
        tr("No snapshot of the controller could be saved before %1:\n%2\nGo on without a snapshot?")
            .arg(action, error),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Ok;
}
