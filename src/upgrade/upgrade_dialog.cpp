/*
 * Dialog that lets the user pick a bootloader port, connect, choose a local or downloaded image
 * and run the upgrade. The erase and block transfer themselves are done by FirmwareUpgrade. The
 * dialog forwards SerialPort's version, model, erase and receive signals into that procedure and
 * shows its state, progress and log reports. Its public members named like the procedure's data
 * are references into it, so `firmware` here is the procedure's image. A timer refreshes the port
 * list, listing described ports directly and undescribed ones once BootloaderProber has identified
 * them. A run goes Connect, then load or download an image, then approveImage, then start; after a
 * failure the image is kept for a retry.
 */
#include "upgrade/upgrade_dialog.h"
#include "ui_upgrade_dialog.h"

#include "app/combo_popup_fixer.h"
#include "engine/logging.h"
#include "app/non_popup_combobox_style.h"
#include "device/serialport.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/firmware_image_check.h"
#include "engine/upgrade/port_probe.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

const QByteArray upgrade_dialog::kVersionCmd = Bootloader::identityQuery();
const QByteArray upgrade_dialog::kEraseCmd = Bootloader::eraseCommand();
const QByteArray upgrade_dialog::kChunkAck = Bootloader::chunkAck();
const QByteArray upgrade_dialog::kChunkAckAlt = Bootloader::alternativeChunkAck();

namespace {

// Set on the whole dialog, so it cascades to its group box titles and to comboBox and its popup
// list.
const char* const kDialogStyleSheet = R"(
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top center;
    padding: 0 5px;
    color: #A68D44;
    font-size: 10pt;
}
QComboBox {
    background-color: #2A2A2A;
    color: #FFFFFF;
    border: 1px solid #666666;
    padding: 4px;
}
QComboBox:focus {
    border: 2px solid #574d46;
    background-color: #333333;
}
QComboBox::drop-down {
    background: transparent;
    border: none;
}
QComboBox QAbstractItemView {
    background-color: #2A2A2A;
    color: #FFFFFF;
    selection-background-color: #A68D44;
    selection-color: #000000;
}
)";

} // namespace

upgrade_dialog::upgrade_dialog(QWidget* parent, SerialPort* port)
    : QDialog(parent), ui(new Ui::upgrade_dialog), port(port)
{
    ui->setupUi(this);
    comboBox = ui->comboBox;
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* comboStyle = new NonPopupComboBoxStyle;
    // Parented to the dialog so the style is deleted with it.
    comboStyle->setParent(this);
    comboBox->setStyle(comboStyle);
    comboBox->installEventFilter(new ComboPopupFixer(this));
    comboBox->setFixedHeight(24);
    comboBox->setMaxVisibleItems(comboBox->count());
    setStyleSheet(QString::fromLatin1(kDialogStyleSheet));

    refreshTimer = new QTimer(this);

    // The port's receive path feeds the procedure; the erase and acknowledgement
    // time-outs are its own.
    upgrade->setDevice(port);
    // The dialog never assigns `state` itself; it learns each state from this signal in
    // onUpgradeState.
    connect(upgrade, &FirmwareUpgrade::stateChanged, this, &upgrade_dialog::onUpgradeState);
    connect(upgrade, &FirmwareUpgrade::progressChanged, this, &upgrade_dialog::setProgress);
    connect(upgrade, &FirmwareUpgrade::logLine, this, &upgrade_dialog::onUpgradeLog);
    connect(upgrade, &FirmwareUpgrade::finished, this, &upgrade_dialog::onUpgradeFinished);
    connect(firmwareSource, &FirmwareSource::logLine, this, &upgrade_dialog::onUpgradeLog);
    connect(prober, &BootloaderProber::identified, this, &upgrade_dialog::updateComboBoxDisplayName);

    // The port's decoded bootloader replies reach the procedure only through these dialog slots.
    connect(port, &SerialPort::send_vesion, this, &upgrade_dialog::rec_version);
    connect(port, &SerialPort::send_MTD, this, &upgrade_dialog::rec_mtd);
    connect(port, &SerialPort::send_erase, this, &upgrade_dialog::rec_erase_flag);
    connect(port, &QSerialPort::errorOccurred, this, &upgrade_dialog::handleSerialError);
    connect(port, &SerialPort::rxBytes, this, &upgrade_dialog::onUpgradeRxBytes);
    connect(refreshTimer, &QTimer::timeout, this, &upgrade_dialog::refreshDeviceList);
    // Both the dialog and the procedure react to port errors; the dialog's handler was connected
    // first.
    connect(port, &QSerialPort::errorOccurred, upgrade, &FirmwareUpgrade::portError);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &QDialog::close);

    ui->progressBar->setValue(0);
    ui->pushButton->setText(tr("Connect"));
    setWindowTitle(tr("Firmware Upgrade"));
    ui->textBrowser_2->setText(
        tr("Please refer to the product manual to put the device into firmware upgrade mode before connecting."));
    // Keeps running while the dialog is hidden, so the list stays current for the automatic
    // upgrade's scan.
    refreshTimer->start(kRefreshIntervalMs);
}

upgrade_dialog::~upgrade_dialog()
{
    // Only ui is deleted by hand; the procedure, source, prober, timer and combo style are
    // children of the dialog.
    delete ui;
}

void upgrade_dialog::show_page()
{
    show();
    // Refreshes right away instead of waiting for the next timer tick; the dialog is already
    // visible, so undescribed ports can be probed on this pass.
    refreshDeviceList();
}

void upgrade_dialog::clean_text()
{
    ui->textBrowser->clear();
}

void upgrade_dialog::log(const QString& html)
{
    // Appended as HTML: callers either escape the text or pass their own markup.
    ui->textBrowser->append(html);
}

void upgrade_dialog::logPlain(const QString& text)
{
    // Device and server text may hold '<' and '&': shown as written, never as markup.
    log(QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped()));
}

void upgrade_dialog::onUpgradeLog(FirmwareUpgrade::LogKind kind, const QString& text)
{
    using Kind = FirmwareUpgrade::LogKind;
    // Note text is taken as markup as it stands; every other kind is escaped before it is wrapped
    // in colour.
    switch (kind) {
    case Kind::Note:
        log(text);
        break;
    case Kind::Outside:
        logPlain(text);
        break;
    case Kind::Success:
        log(QStringLiteral("<font color=\"green\">%1</font>").arg(text.toHtmlEscaped()));
        break;
    case Kind::Error:
        log(QStringLiteral("<font color=\"red\">%1</font>").arg(text.toHtmlEscaped()));
        break;
    case Kind::Critical:
        log(QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text.toHtmlEscaped()));
        break;
    }
}

void upgrade_dialog::setProgress(int percent)
{
    ui->progressBar->setValue(percent);
    // Re-emitted so other windows can follow the transfer.
    emit progressChanged(percent);
}

void upgrade_dialog::raiseLater()
{
    // Deferred to the next pass of the event loop, so it runs after the file dialog has returned;
    // a dialog hidden meanwhile is left alone.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
}

// --- state machine (FirmwareUpgrade's, shown here) ---

void upgrade_dialog::setUpgradeState(UpgradeState s)
{
    // The two enums share their values, so the cast keeps the meaning.
    upgrade->setState(FirmwareUpgrade::State(s));
}

void upgrade_dialog::onUpgradeState(FirmwareUpgrade::State s)
{
    state = UpgradeState(s);
    // Tells the port whether a flash write is under way, following the procedure's own busy().
    port->flashing = upgrade->busy();
    // Emitted before the buttons change.
    emit upgradeStateChanged(state);

    switch (s) {
    case FirmwareUpgrade::Idle:
        ui->pushButton->setEnabled(true);
        ui->pushButton->setText(tr("Connect"));
        comboBox->setEnabled(true);
        break;
    case FirmwareUpgrade::Connected:
        // The button stays enabled so it can serve as Disconnect.
        ui->pushButton->setText(tr("Disconnect"));
        comboBox->setEnabled(false);
        break;
    case FirmwareUpgrade::Erasing:
    case FirmwareUpgrade::Sending:
        ui->pushButton->setEnabled(false);
        comboBox->setEnabled(false);
        break;
    case FirmwareUpgrade::FinishedSuccess:
    // Controls are left as they are; the procedure moves on to Idle, which enables them again.
    case FirmwareUpgrade::FinishedFailed:
        break;
    }
}

void upgrade_dialog::onUpgradeFinished(bool ok)
{
    if (!ok) {
        // The image stays: the controller waits in its bootloader and can take it again.
        ui->pushButton_4->setEnabled(!firmware.isEmpty());
        // Deferred, so the modal box does not open while the procedure's signal is still being
        // delivered.
        QTimer::singleShot(0, this, &upgrade_dialog::offerRetry);
        return;
    }
    // Reported after the finishing delay; it ends this upgrade only if no new one has begun.
    QTimer::singleShot(50, this, [this] {
        // The modal box runs the event loop, during which the dialog may be deleted; the guard
        // stops any later use of it.
        QPointer<upgrade_dialog> self(this);
        QMessageBox::information(this, tr("Upgrade"), tr("Upgrade successful, please power on the device again."),
                                 QMessageBox::Ok);
        if (!self)
            return;
        if (state == FinishedSuccess)
            cleanupAfterUpgrade();
        autoupdateflag = false;
    });
}

// --- connect, identify, start ---

void upgrade_dialog::on_pushButton_clicked()
{
    // An open port is closed here. If it was not yet forwarding to the upgrade, it is the main
    // window's application connection, and a receiver of aboutToTakePort may veto the close; the
    // user then clicks again to connect.
    if (port->isOpen()) {
        bool goOn = true;
        if (!port->upgradeForwarding)
            emit aboutToTakePort(&goOn);
        if (!goOn)
            return;
        port->close();
        port->upgradeForwarding = false;
        setUpgradeState(Idle);
        return;
    }
    if (comboBox->count() == 0) {
        QMessageBox::warning(this, tr("No Device"),
                             tr("No upgrade device detected. Please check connection and mode."));
        return;
    }
    // The item data is the port name; portLocation turns it into the path to open, at 115200 baud.
    const QString name = comboBox->currentData(Qt::UserRole).toString();
    if (port->open(portLocation(name), 115200)) {
        port->upgradeForwarding = true;
        // Identification follows; the device's replies come back through rec_mtd and rec_version.
        upgrade->connectDevice();
    } else {
        QMessageBox::warning(this, tr("Error"), tr("Failed to open port: %1").arg(port->errorString()));
    }
}

void upgrade_dialog::rec_mtd(QString MTD)
{
    upgrade->modelLine(MTD);
}

void upgrade_dialog::rec_version(QString version)
{
    upgrade->versionText(version);
    if (autoupdateflag) {
        qCDebug(lcUpgrade) << "automatic upgrade running, no online check";
        return;
    }
    // An online check runs only for a manual session that has reached Connected.
    if (state == Connected)
        checkForOnlineUpdate();
}

void upgrade_dialog::on_pushButton_4_clicked()
{
    // Checks run in this order: connected, image present, image valid with no expected MD5, then
    // approveImage's content, model and user checks.
    if (state != Connected) {
        QMessageBox::warning(this, tr("Warning"), tr("Please connect the device first."));
        return;
    }
    if (firmware.isEmpty()) {
        QMessageBox::warning(this, tr("No File"), tr("Please select a firmware file first."));
        return;
    }
    if (!validateFirmware(firmware, QString())) {
        QMessageBox::critical(this, tr("Validation Failed"), tr("Firmware validation failed. Cannot proceed."));
        return;
    }
    if (!approveImage(firmwareName))
        return;
    log(tr("Starting manual upgrade..."));
    // Disabled before the start so a second click cannot start a second run.
    ui->pushButton_4->setEnabled(false);
    upgrade->start(); // clears the flags of an earlier failure; a closed port starts nothing
}

bool upgrade_dialog::approveImage(const QString& source)
{
    // The returned check carries the refusal text and the file's and device's model keys.
    const FirmwareUpgrade::ImageCheck check = upgrade->checkImage(source);
    if (!check.acceptable()) {
        onUpgradeLog(FirmwareUpgrade::LogKind::Error, check.refusal);
        QMessageBox::critical(this, tr("Not a Firmware Image"), check.refusal);
        return false;
    }
    if (check.otherModel) {
        QMessageBox box(QMessageBox::Warning, tr("Other Model"),
                        tr("The file %1 is named for the %2, but the connected device is a %3.\n"
                           "An image for another model can leave the device without working firmware.\n\n"
                           "Upgrade with this file anyway?")
                            .arg(QFileInfo(source).fileName(), check.fileModel, check.deviceModel),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        // Cancel is both default and Escape, so a hurried Enter does not flash another model's
        // image.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        // The modal box runs the event loop, so the device may have dropped out of Connected
        // meanwhile; the go-ahead then counts as a refusal.
        if (box.exec() != QMessageBox::Ok || state != Connected)
            return false;
    }
    if (autoupdateflag)
        return true; // accepted in the main window's offer
    // The user sees the file name, or "downloaded" for an empty source, along with the size and
    // MD5 before the flash is erased.
    QMessageBox box(QMessageBox::Question, tr("Start Upgrade"),
                    tr("Image: %1\nSize: %2 bytes\nMD5: %3\n\n"
                       "The device's flash is erased and rewritten. Do not disconnect it until the upgrade has "
                       "finished.\n\nStart the upgrade?")
                        .arg(source.isEmpty() ? tr("downloaded") : QFileInfo(source).fileName())
                        .arg(firmware.size())
                        .arg(FirmwareImageCheck::md5Hex(firmware)),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText); // a file name may hold anything, "<b>" included
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // State is checked again after the modal box, for the same reason as above.
    return box.exec() == QMessageBox::Ok && state == Connected;
}

void upgrade_dialog::offerRetry()
{
    QMessageBox box(QMessageBox::Critical, tr("Upgrade Failed"),
                    tr("Upgrade failed. Please check connection and try again."), QMessageBox::Ok, this);
    QPushButton* again = nullptr;
    // Try Again is offered only while an image is kept.
    if (!firmware.isEmpty())
        again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
    box.exec();
    if (again && box.clickedButton() == again)
        retryUpgrade();
}

void upgrade_dialog::retryUpgrade()
{
    // Nothing happens when no image is kept or a transfer is already running.
    if (firmware.isEmpty() || upgradeBusy())
        return;
    if (!port->isOpen()) {
        // The device went away and came back: open the selected bootloader port again.
        const QString name = comboBox->currentData(Qt::UserRole).toString();
        if (name.isEmpty() || !port->open(portLocation(name), 115200)) {
            QMessageBox::warning(this, tr("Error"),
                                 tr("The device cannot be reached. Connect to it and click Upgrade; the image "
                                    "is kept."));
            return;
        }
        // Set only after a successful open, as in on_pushButton_clicked.
        port->upgradeForwarding = true;
    }
    ui->pushButton_4->setEnabled(false);
    upgrade->retry();
}

// --- erase and transfer: FirmwareUpgrade's ---

void upgrade_dialog::rec_erase_flag(bool flag)
{
    // These slots only forward to FirmwareUpgrade, which owns the erase, block and acknowledgement
    // handling and its timers.
    upgrade->eraseDone(flag);
}

void upgrade_dialog::onEraseTimeout()
{
    upgrade->onEraseTimeout();
}

void upgrade_dialog::startSendingFirmware()
{
    upgrade->startSendingFirmware();
}

void upgrade_dialog::sendNextChunk()
{
    upgrade->sendNextChunk();
}

void upgrade_dialog::onUpgradeRxBytes(QByteArray data)
{
    // Raw received bytes, from which the procedure reads the block acknowledgements.
    upgrade->received(data);
}

void upgrade_dialog::onAckTimeout()
{
    upgrade->onAckTimeout();
}

// --- losing the device ---

// A vanished device reports ResourceError; a hung-up tty reads end-of-file, which the
// port reports as ReadError. Either way the port is closed.
void upgrade_dialog::handleSerialError(QSerialPort::SerialPortError error)
{
    Q_UNUSED(error) // the port's current error decides
    const QSerialPort::SerialPortError current = port->error();
    // The port's current error is used, and only while the port is still open, so a repeated
    // report after the close does nothing; the controls are restored here directly.
    if ((current == QSerialPort::ResourceError || current == QSerialPort::ReadError) && port->isOpen()) {
        qCDebug(lcUpgrade) << "device lost:" << port->errorString();
        port->close();
        port->upgradeForwarding = false;
        ui->pushButton->setEnabled(true);
        ui->pushButton->setText(tr("Connect"));
        comboBox->setEnabled(true);
    }
}

// --- end and close ---

void upgrade_dialog::cleanupAfterUpgrade()
{
    // Resets the procedure before hiding, so the next show starts from a clean state.
    upgrade->reset();
    hide();
}

void upgrade_dialog::closeEvent(QCloseEvent* event)
{
    // An erase or transfer always ends by itself within its time-outs; stopping it
    // half-way would leave the device without firmware and without a report.
    if (state == Erasing || state == Sending) {
        log(QStringLiteral("<font color=\"red\">%1</font>")
                .arg(tr("Upgrade in progress, please wait until it has finished.")));
        event->ignore();
        return;
    }
    // Reached by every close that is not refused, which resets the procedure.
    cleanupAfterUpgrade();
    QDialog::closeEvent(event);
}

void upgrade_dialog::reject()
{
    // Escape goes the same way as the Close button.
    close();
}

// --- firmware sources ---

void upgrade_dialog::on_pushButton_3_clicked()
{
    if (state != Connected) {
        QMessageBox::warning(this, tr("Warning"), tr("Please connect the device first."));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Firmware"), QString(),
                                                      tr("Bin files (*.bin);;All files (*.*)"));
    if (path.isEmpty()) {
        // A cancelled file dialog changes nothing but brings the dialog back to the front.
        raiseLater();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, tr("Error"), tr("Cannot open file."));
        return;
    }
    // The path is handed along so the procedure can name the image after its file for the model
    // check.
    upgrade->setImage(file.readAll(), path);
    file.close();
    ui->lineEdit->setText(path);
    // `firmware` refers to the image the procedure has just taken.
    log(tr("Local file loaded: %1 bytes").arg(firmware.size()));
    log(tr("Firmware MD5: %1").arg(FirmwareImageCheck::md5Hex(firmware)));
    log(QStringLiteral("<font color=\"green\">%1</font>")
            .arg(tr("File loaded successfully. Click 'Start Upgrade' to begin.")));
    // Enabled after every successful load.
    ui->pushButton_4->setEnabled(true);
    raiseLater();
}

bool upgrade_dialog::validateFirmware(const QByteArray& data, const QString& expectedMd5)
{
    // An empty expected MD5 is passed on the manual path.
    return upgrade->validate(data, expectedMd5);
}

void upgrade_dialog::checkForOnlineUpdate()
{
    // Copied so the box shows the version that was current when the check was asked, even if it
    // changes before the answer.
    const QString running = currentFirmware;
    firmwareSource->checkLatest(
        productModel, running,
        [this, running](const FirmwareSource::Release& release) {
            if (!release.supported) {
                log(tr("Online update not supported for this device."));
                return;
            }
            if (!release.newer) {
                log(tr("Already the latest version."));
                return;
            }
            const QString text = tr("Current: %1_%2\nNew version available: %3\n\nUpdate Content:\n%4")
                                     .arg(release.key, running, release.release,
                                          release.content.isEmpty() ? tr("No description") : release.content);
            QMessageBox box(QMessageBox::Question, tr("Update Available"), text,
                            QMessageBox::Ok | QMessageBox::Cancel, this);
            box.setTextFormat(Qt::PlainText); // version and release notes come from outside
            const int answer = box.exec();
            if (answer != QMessageBox::Ok)
                return;
            // The release name is passed along; downloadFirmware builds the approval name from it.
            downloadFirmware(release.image.toString(), release.release);
        },
        [this](const QString&) {
            // Nothing was asked of the device yet: a manual upgrade from a file stays possible.
            log(tr("Online update check failed. A local firmware file can still be used."));
        });
}

void upgrade_dialog::performNetworkRequest(const QUrl& url, std::function<void(const QByteArray&)> onData,
                                           int retriesLeft)
{
    // Default give-up reaction: a failed download ends in FinishedFailed, unless an erase or
    // transfer from a local file is running.
    performNetworkRequest(url, std::move(onData), retriesLeft, [this] {
        if (state == Erasing || state == Sending) {
            // A transfer started from a local file meanwhile; it is not this request's.
            log(tr("Download failed; the running upgrade continues."));
            return;
        }
        setUpgradeState(FinishedFailed);
    });
}

void upgrade_dialog::performNetworkRequest(const QUrl& url, std::function<void(const QByteArray&)> onData,
                                           int retriesLeft, std::function<void()> onGiveUp)
{
    // The error text is dropped; onGiveUp runs only once the retries are used up.
    firmwareSource->fetch(url, retriesLeft, std::move(onData), [onGiveUp](const QString&) { onGiveUp(); });
}

void upgrade_dialog::downloadFirmware(const QString& url, const QString& releaseName)
{
    performNetworkRequest(
        QUrl(url),
        [this, releaseName](const QByteArray& body) {
            // A download that finishes during an erase or transfer is discarded.
            if (state == Erasing || state == Sending) {
                // The image of the running transfer must not change under it.
                log(tr("Downloaded firmware ignored: an upgrade is already running."));
                return;
            }
            // Unlike a local load, no path is given, so the approval below gets a name built from
            // the release instead.
            upgrade->setImage(body);
            logPlain(tr("Downloaded new firmware: %1 (%2 bytes)").arg(releaseName).arg(body.size()));
            log(tr("Firmware MD5: %1").arg(FirmwareImageCheck::md5Hex(body)));
            // Only the device the user connected to and identified is erased.
            if (!port->isOpen() || state != Connected)
                return;
            // The ".bin" name lets the file-name model check compare the release with the
            // connected device.
            if (!approveImage(releaseName + QStringLiteral(".bin"))) {
                // Checked again without a name; an image that still fails is dropped instead of
                // kept for a retry.
                if (!upgrade->checkImage(QString()).acceptable())
                    firmware.clear(); // not worth keeping
                return;
            }
            // A new attempt: earlier failures must not fail this one (start() clears them).
            upgrade->start();
        },
        3);
}

// --- device list and probing ---

QString upgrade_dialog::buildFallbackDisplayName(const SerialPortListing& info,
                                                 const QMap<QPair<int, int>, QString>& names) const
{
    // The table is keyed by product ID first, then vendor ID; with an empty table, as
    // refreshDeviceList passes, the name always comes from PortProbe.
    const QString known = names.value(qMakePair(info.productId, info.vendorId));
    if (!known.isEmpty())
        return known;
    return PortProbe::fallbackDisplayName(info.manufacturer, info.description, info.portName);
}

QString upgrade_dialog::portLocation(const QString& portName) const
{
    const QString location = locations.value(portName);
    // For example, "ttyUSB0" listed with "/dev/ttyUSB0" opens that path; a name with no recorded
    // location is opened as it stands.
    return location.isEmpty() ? portName : location;
}

void upgrade_dialog::refreshDeviceList()
{
    // Remembers the selection by port name, so it can be restored after the list is rebuilt.
    const QString prev = comboBox->currentIndex() >= 0 ? comboBox->currentData(Qt::UserRole).toString() : QString();

    QMap<QString, QString> found; // port name -> display name, ordered by port name
    QSet<QString> present;        // candidate ports, listed or not
    QHash<QString, QString> newLocations;
    const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();
    for (const SerialPortListing& info : ports) {
        qCDebug(lcUpgrade) << "port" << info.portName << info.systemLocation << "vid" << info.vendorId << "pid"
                           << info.productId << "description" << info.description << "manufacturer"
                           << info.manufacturer;
        // A non-null reason means the port cannot be a bootloader and is not even kept as present.
        const char* skipped = BootloaderProber::whyNoBootloader(info);
        if (skipped) {
            qCDebug(lcUpgrade) << "  skipped:" << skipped;
            continue;
        }
        const QString fallback = buildFallbackDisplayName(info, {});
        present.insert(info.portName);
        if (!info.systemLocation.isEmpty())
            newLocations.insert(info.portName, info.systemLocation);

        QString display;
        // A described port is listed by its description at once; an undescribed one appears only
        // after a successful probe with a model is cached.
        if (!info.description.isEmpty()) {
            display = info.description;
        } else {
            // Opening a port toggles its lines, which resets many boards: only on demand.
            if (comboBox->isEnabled() && state == Idle && (isVisible() || scanning))
                startPortProbe(info, fallback);
            const auto cached = probeCache.constFind(info.portName);
            if (cached != probeCache.constEnd() && cached->success && !cached->model.isEmpty())
                display = cached->model;
        }
        if (display.isEmpty()) {
            qCDebug(lcUpgrade) << "  not listed: not identified (yet)";
            continue;
        }
        qCDebug(lcUpgrade) << "  listed as" << display;
        found.insert(info.portName, display);
    }
    // Keep the locations of ports that are gone from the listing but still in the box.
    for (auto it = newLocations.cbegin(); it != newLocations.cend(); ++it)
        locations.insert(it.key(), it.value());

    // The list's current contents, compared as a map from port name to text. If they equal
    // `found`, nothing is rebuilt, logged or emitted.
    QMap<QString, QString> old;
    bool duplicate = false;
    for (int i = 0; i < comboBox->count(); ++i) {
        const QString name = comboBox->itemData(i, Qt::UserRole).toString();
        if (name.isEmpty())
            continue;
        // A port listed twice forces a rebuild even when the texts match.
        if (old.contains(name))
            duplicate = true;
        old.insert(name, comboBox->itemText(i));
    }
    if (old == found && !duplicate)
        return;

    {
        // Blocks the combo's signals while it is cleared and refilled.
        const QSignalBlocker blocker(comboBox);
        comboBox->clear();
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            comboBox->addItem(it.value(), it.key());
    }
    log(tr("Device list refreshed: found %1 upgrade device(s).").arg(comboBox->count()));
    emit deviceListChanged();
    if (comboBox->count() == 0)
        log(tr("No upgrade device detected.\nPlease ensure the device is in firmware upgrade mode and properly "
               "connected."));

    if (!prev.isEmpty()) {
        // The earlier port is selected again by exact name; if it is gone, the list keeps its own
        // current item.
        const int index = comboBox->findData(prev, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            comboBox->setCurrentIndex(index);
        else
            qCDebug(lcUpgrade) << "previously selected device" << prev << "is no longer available";
    } else if (comboBox->count() > 0 && comboBox->currentIndex() < 0) {
        comboBox->setCurrentIndex(0);
    }

    // Results of ports that are gone are forgotten.
    prober->keepOnly(present);
}

void upgrade_dialog::startPortProbe(const SerialPortListing& info, const QString& fallbackName)
{
    // The port the dialog holds open is never probed.
    prober->probe(info, fallbackName, port && port->isOpen() ? port->portName() : QString());
}

void upgrade_dialog::updateComboBoxDisplayName(const QString& portName, const QString& displayName)
{
    // A port missing from the list is appended at the end. Later refreshes compare by port name,
    // not position, so they keep that order.
    const int index = comboBox->findData(portName, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        comboBox->addItem(displayName, portName);
    else if (comboBox->itemText(index) != displayName)
        comboBox->setItemText(index, displayName);
    else
        return;
    emit deviceListChanged();
}
