// The automatic upgrade started from the main window's offer (members of Widget):
// the downloaded image, the enter-bootloader request, the search for the restarted
// controller among the upgrade dialog's devices (the engine's BootloaderFinder, looking
// at the dialog's list), and the dialog driven to its end.
//
// What the user sees: the "Preparing" notice while the controller restarts, then the
// upgrade dialog itself with its log and progress bar, and its own success or failure
// box; a failure of the steps before the transfer, the image download included, ends
// in an "Auto Upgrade Failed" box.
// The small progress window (Upgrade_message_Dialog) stays hidden: the upgrade dialog
// already shows the same progress, and two progress windows would compete.
#include "app/widget.h"

#include "engine/net/download.h"
#include "engine/logging.h"
#include "device/serialport.h"
#include "engine/upgrade/auto_upgrade.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/bootloader_finder.h"
#include "engine/upgrade/firmware_image_check.h"
#include "upgrade/upgrade_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

void dropTimer(QTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater(); // may be the timer whose tick is running
    timer = nullptr;
}

} // namespace

void Widget::startAutoUpgradeByName(const DownloadResult& result)
{
    QString failure;
    const QByteArray image = result.body;
    if (!result.ok)
        failure = result.error;
    else if (FirmwareImageCheck::inspect(image) != FirmwareImageCheck::Verdict::Ok)
        failure = FirmwareImageCheck::refusalText(FirmwareImageCheck::inspect(image));
    // Meanwhile the upgrade dialog may have taken the port for an upgrade of its own;
    // a restart request would reach its bootloader, or the middle of its image.
    const bool dialogHoldsPort = failure.isEmpty() && serialPort->upgradeForwarding;
    if (dialogHoldsPort)
        failure = tr("The upgrade dialog is connected to the device.");
    if (!failure.isEmpty()) {
        qCDebug(lcUpgrade).noquote() << stamp() << "automatic upgrade not started:" << failure;
        // The controller never left application mode: it keeps its identity.
        if (!dialogHoldsPort && serialPort->isOpen() && deviceModel == QLatin1String("xx")
            && deviceVersion == QLatin1String("xx")) {
            setDeviceModel(offeredDeviceModel);
            deviceVersion = offeredDeviceVersion;
        }
        // The check of this connection stays done, so the offer does not come back.
        const QString text = dialogHoldsPort ? failure + tr("\nThe device was not changed.")
                                             : tr("Firmware download failed: %1\nThe device was not changed.").arg(failure);
        QMessageBox::warning(this, tr("Auto Upgrade Failed"), text);
        return;
    }
    qCDebug(lcUpgrade).noquote() << stamp() << "image downloaded:" << image.size() << "bytes, MD5"
                                 << FirmwareImageCheck::md5Hex(image);
    beginAutomaticUpgrade(image);
}

void Widget::beginAutomaticUpgrade(const QByteArray& image)
{
    autoUpgradeImage = image;
    if (!takeSafetySnapshot(tr("the firmware upgrade"), true))
        return;
    setAutoUpgradeActive(true);

    const qint64 written = serialPort->write(Bootloader::enterBootloaderRequest());
    serialPort->flush();
    qCDebug(lcUpgrade).noquote() << stamp() << "enter-bootloader request written:" << written;

    firmwareCheckStarted = true;

    if (preparingBox)
        preparingBox->deleteLater();
    preparingBox = new QMessageBox(QMessageBox::Information, tr("Message"), tr("Preparing for the upgrade..."),
                                   QMessageBox::NoButton, this);
    preparingBox->setWindowModality(Qt::ApplicationModal);
    preparingBox->show();

    if (!bootloaderFinder) {
        bootloaderFinder = new BootloaderFinder(this);
        // The ports of the upgrade dialog's list, probed ones included, refreshed at each look.
        bootloaderFinder->setCandidates([this] {
            upgradeDialog->refreshDeviceList();
            QList<BootloaderFinder::Candidate> items;
            for (int i = 0; i < upgradeDialog->comboBox->count(); ++i)
                items.append({upgradeDialog->comboBox->itemData(i, Qt::UserRole).toString(),
                              upgradeDialog->comboBox->itemText(i)});
            return items;
        });
        connect(bootloaderFinder, &BootloaderFinder::scanStarted, this, &Widget::beginBootloaderScan);
        connect(bootloaderFinder, &BootloaderFinder::found, this, &Widget::onBootloaderFound);
        connect(bootloaderFinder, &BootloaderFinder::timedOut, this, [this] {
            failAutoUpgrade(tr("Bootloader device not found (timeout).\nPlease check: device in upgrade mode, USB "
                               "cable, driver, then try again."));
        });
    }
    stopAutoUpgradeTimers();
    bootloaderFinder->start(AutoUpgrade::modelName(autoUpgradeModelIndex), true);
}

// The controller had its time to restart; the finder looks at the ports from now on.
void Widget::beginBootloaderScan()
{
    if (preparingBox) {
        preparingBox->close();
        preparingBox->deleteLater();
        preparingBox = nullptr;
    }
    qCDebug(lcUpgrade).noquote() << stamp() << "looking for the bootloader of"
                                 << AutoUpgrade::modelName(autoUpgradeModelIndex);
    serialPort->initPort2();

    upgradeDialog->show();
    upgradeDialog->raise();
    upgradeDialog->activateWindow();
    upgradeDialog->clean_text();

    stopAutoUpgradeTimers();
    upgradeDialog->setScanning(true);
}

void Widget::onBootloaderFound(const QString& portName)
{
    QComboBox* list = upgradeDialog->comboBox;
    const int match = list->findData(portName, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    qCDebug(lcUpgrade).noquote() << stamp() << "bootloader found:" << list->itemText(match) << portName;
    upgradeDialog->setScanning(false);
    if (serialPort->isOpen()) {
        serialPort->close();
        updateDeviceState();
    }

    list->setCurrentIndex(match);
    upgradeDialog->autoupdateflag = true;
    // The transfer is the part the user must not interrupt: keep it in sight.
    upgradeDialog->show();
    upgradeDialog->raise();
    upgradeDialog->on_pushButton_clicked();
    upgradeDialog->firmware = autoUpgradeImage;
    // A download: the name of a file chosen earlier in the dialog says nothing about it.
    upgradeDialog->firmwareName.clear();
    autoUpgradeImage.clear();

    autoWaitAttempts = 0;
    autoWaitTimer = new QTimer(this);
    connect(autoWaitTimer, &QTimer::timeout, this, &Widget::autoUpgradeWaitTick);
    autoWaitTimer->start(AutoUpgrade::timing().waitTickMs);
}

void Widget::autoUpgradeWaitTick()
{
    ++autoWaitAttempts;
    const upgrade_dialog::UpgradeState state = upgradeDialog->state;
    qCDebug(lcUpgrade).noquote() << stamp() << "waiting for the connection, attempt" << autoWaitAttempts
                                 << "state" << state;
    if (state == upgrade_dialog::Idle || state == upgrade_dialog::FinishedFailed) {
        dropTimer(autoWaitTimer);
        failAutoUpgrade(tr("Connect failed: cannot enter Connected state.\nCheck device mode and whether the port "
                           "is occupied."));
        return;
    }
    if (state == upgrade_dialog::Connected) {
        dropTimer(autoWaitTimer);
        autoWatchTimer = new QTimer(this);
        connect(autoWatchTimer, &QTimer::timeout, this, &Widget::autoUpgradeWatchTick);
        autoWatchTimer->start(AutoUpgrade::timing().watchMs);
        upgradeDialog->on_pushButton_4_clicked();
        // From here the dialog's own state holds the lock.
        setAutoUpgradeActive(false);
        return;
    }
    if (autoWaitAttempts >= AutoUpgrade::timing().waitTicks) {
        dropTimer(autoWaitTimer);
        failAutoUpgrade(tr("Connect timeout: waited too long for Connected state."));
    }
}

void Widget::autoUpgradeWatchTick()
{
    const upgrade_dialog::UpgradeState state = upgradeDialog->state;
    const bool ended = state == upgrade_dialog::FinishedSuccess || state == upgrade_dialog::FinishedFailed
                       || (state == upgrade_dialog::Idle && !upgradeDialog->isVisible());
    if (!ended)
        return;
    qCDebug(lcUpgrade).noquote() << stamp() << "automatic upgrade ended in state" << state;
    dropTimer(autoWatchTimer);
    firmwareCheckStarted = false;
    // The dialog is no longer driven: a later connection of its own may check online again.
    if (state != upgrade_dialog::FinishedSuccess)
        upgradeDialog->autoupdateflag = false;
}

void Widget::failAutoUpgrade(const QString& reason)
{
    qCDebug(lcUpgrade).noquote() << stamp() << "automatic upgrade failed:" << reason;
    stopAutoUpgradeTimers();
    upgradeDialog->setScanning(false);
    // The controller may be waiting in its bootloader: the image stays in the upgrade
    // dialog, ready for a connection made by hand.
    QString text = reason;
    if (!autoUpgradeImage.isEmpty() && !upgradeDialog->upgradeBusy()) {
        upgradeDialog->firmware = autoUpgradeImage;
        upgradeDialog->firmwareName.clear();
        text += tr("\n\nThe downloaded firmware is kept in the Firmware Upgrade window: when the device is listed "
                   "there, connect to it and click Upgrade.");
    }
    autoUpgradeImage.clear();
    upgradeDialog->autoupdateflag = false;
    firmwareCheckStarted = false;
    setAutoUpgradeActive(false);
    QMessageBox::warning(this, tr("Auto Upgrade Failed"), text);
}

void Widget::setAutoUpgradeActive(bool active)
{
    if (autoUpgradeActive == active)
        return;
    autoUpgradeActive = active;
    onUpgradeActivityChanged();
}

void Widget::stopAutoUpgradeTimers()
{
    if (bootloaderFinder)
        bootloaderFinder->stop();
    dropTimer(autoWaitTimer);
    dropTimer(autoWatchTimer);
}
