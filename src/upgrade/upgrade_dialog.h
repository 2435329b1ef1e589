#pragma once

#include "engine/device/device_enumerator.h"
#include "engine/upgrade/block_transfer.h"
#include "engine/upgrade/bootloader_finder.h"
#include "engine/upgrade/firmware_source.h"
#include "engine/upgrade/firmware_upgrade.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QSerialPort>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QCloseEvent;
class QComboBox;
class QTimer;
class SerialPort;

namespace Ui {
class upgrade_dialog;
}

// Firmware upgrade dialog. It borrows the main window's serial port for a controller in
// bootloader mode; the procedure itself (erase, 64-byte blocks each released by the
// acknowledgement of the previous one) is the engine's FirmwareUpgrade, whose reports
// the dialog shows in its log, progress bar and boxes.
class upgrade_dialog : public QDialog
{
    Q_OBJECT

public:
    // The values of FirmwareUpgrade::State.
    enum UpgradeState {
        Idle = FirmwareUpgrade::Idle,
        Connected = FirmwareUpgrade::Connected,
        Erasing = FirmwareUpgrade::Erasing,
        Sending = FirmwareUpgrade::Sending,
        FinishedSuccess = FirmwareUpgrade::FinishedSuccess,
        FinishedFailed = FirmwareUpgrade::FinishedFailed // transient: reported, then Idle
    };
    Q_ENUM(UpgradeState)

    // What a probe of an undescribed port found out.
    using PortProbeCacheEntry = BootloaderProber::Entry;

    // Bootloader frames, built once.
    static const QByteArray kVersionCmd; // AA CC 02 00 01 0D 0A
    static const QByteArray kEraseCmd;   // AA CC 02 00 02 0D 0A, answered by "ERASE END"
    static const QByteArray kChunkAck;   // AA CC 02 36 34 0D 0A, block received
    static const QByteArray kChunkAckAlt; // AA CC 02 00 36 34 0D 0A, accepted like kChunkAck

    static constexpr int kBlockSize = BlockTransfer::kBlockSize;
    static constexpr int kBlockPauseMs = FirmwareUpgrade::kBlockPauseMs; // after an acknowledgement
    static constexpr int kEraseTimeoutMs = FirmwareUpgrade::kEraseTimeoutMs;
    static constexpr int kAckTimeoutMs = FirmwareUpgrade::kAckTimeoutMs;
    static constexpr int kRefreshIntervalMs = 1500;
    static constexpr int kProbeWindowMs = BootloaderProber::kProbeWindowMs;
    static constexpr int kProbeIntervalSecs = BootloaderProber::kProbeIntervalSecs;
    static constexpr int kMaxProbesInFlight = BootloaderProber::kMaxProbesInFlight;
    static constexpr int kFinalizeDelayMs = FirmwareUpgrade::kFinalizeDelayMs;

    upgrade_dialog(QWidget* parent, SerialPort* port);
    ~upgrade_dialog() override;

    // Shows the dialog, then refreshes the device list once.
    void show_page();
    // Empties the upgrade log.
    void clean_text();

    void setUpgradeState(UpgradeState s);
    void startSendingFirmware();
    void cleanupAfterUpgrade();

    // Firmware sources.
    bool validateFirmware(const QByteArray& data, const QString& expectedMd5);
    void checkForOnlineUpdate();
    // GET through the one download path (FirmwareSource), retried after a failure; onData
    // gets the whole body.
    void performNetworkRequest(const QUrl& url, std::function<void(const QByteArray&)> onData,
                               int retriesLeft);
    // The same GET with its own reaction once the last retry failed.
    void performNetworkRequest(const QUrl& url, std::function<void(const QByteArray&)> onData, int retriesLeft,
                               std::function<void()> onGiveUp);
    void downloadFirmware(const QString& url, const QString& releaseName);

    // The controller's flash is being erased or written: nothing else may use the port,
    // and quitting would leave the controller without working firmware.
    bool upgradeBusy() const { return upgrade->busy(); }
    // Probes of undescribed ports also run while the dialog is hidden (the automatic
    // upgrade's scan); otherwise only while it is visible.
    void setScanning(bool scanning) { this->scanning = scanning; }
    // Starts the transfer of the kept image again after a failure.
    void retryUpgrade();

    // Device list and probing. Ports come from DeviceEnumerator; the item data of
    // comboBox is the listing's portName.
    QString buildFallbackDisplayName(const SerialPortListing& info,
                                     const QMap<QPair<int, int>, QString>& names) const;
    void startPortProbe(const SerialPortListing& info, const QString& fallbackName);
    void updateComboBoxDisplayName(const QString& portName, const QString& displayName);
    // The path to open for a listed port name: the systemLocation of the latest
    // listing, or the name itself when the listing has none.
    QString portLocation(const QString& portName) const;

    // The device list (item text: display name, item data Qt::UserRole: port name).
    QComboBox* comboBox = nullptr;

    // The procedure (child of the dialog). The members below of the same names are its
    // working data; `state` follows its state.
    FirmwareUpgrade* const upgrade = new FirmwareUpgrade(this);
    FirmwareSource* const firmwareSource = new FirmwareSource(this); // online check and download
    BootloaderProber* const prober = new BootloaderProber(this);     // asks undescribed ports

    bool autoupdateflag = false; // driven by the automatic upgrade of the main window
    Ui::upgrade_dialog* ui = nullptr;
    SerialPort* port = nullptr; // not owned
    UpgradeState state = Idle;
    bool& failureReported = upgrade->failureReported;
    bool& deviceRemoved = upgrade->deviceRemoved;
    QString& productModel = upgrade->productModel;
    QString& currentFirmware = upgrade->currentFirmware;
    QByteArray& firmware = upgrade->firmware;
    qint64& bytesSent = upgrade->bytesSent;
    int& chunkLength = upgrade->chunkLength;
    QByteArray& currentChunk = upgrade->currentChunk;
    QTimer*& eraseTimer = upgrade->eraseTimer;
    QTimer*& ackTimer = upgrade->ackTimer;
    bool& waitingForAck = upgrade->waitingForAck;
    QByteArray& ackBuffer = upgrade->ackBuffer;
    QHash<QString, PortProbeCacheEntry>& probeCache = prober->cache;
    QSet<QString>& probesInFlight = prober->inFlight;
    QString& firmwareName = upgrade->firmwareName; // file name of the loaded image, empty for a download

signals:
    // Every change of state, emitted as the state changes (before the transition's work).
    void upgradeStateChanged(upgrade_dialog::UpgradeState state);
    // Transfer progress in percent, as shown by the progress bar.
    void progressChanged(int percent);
    // The device list was rebuilt or an item renamed.
    void deviceListChanged();
    // Connect is about to close the main window's connection to a controller in
    // application mode: the last moment its store can be read before an upgrade.
    // Setting *goOn to false leaves the connection as it is.
    void aboutToTakePort(bool* goOn);

public slots:
    void rec_version(QString version);
    void rec_mtd(QString MTD);
    void rec_erase_flag(bool flag);
    void sendNextChunk();
    void onUpgradeRxBytes(QByteArray data);
    void on_pushButton_clicked();
    void on_pushButton_3_clicked();
    void refreshDeviceList();
    void onEraseTimeout();
    void onAckTimeout();
    void on_pushButton_4_clicked();
    void handleSerialError(QSerialPort::SerialPortError error);
    // Escape closes the dialog the way the Close button does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The procedure's reports, shown.
    void onUpgradeState(FirmwareUpgrade::State s);
    void onUpgradeLog(FirmwareUpgrade::LogKind kind, const QString& text);
    void onUpgradeFinished(bool ok);
    // Image checks before anything is erased, and (unless the automatic upgrade drives the
    // dialog) the user's go-ahead with size and MD5 in view. False: nothing was started.
    bool approveImage(const QString& source);
    void offerRetry();
    void setProgress(int percent);
    void log(const QString& html);
    // A line of plain text (device or server text included), escaped for the log.
    void logPlain(const QString& text);
    void raiseLater();

    QTimer* refreshTimer = nullptr;
    bool scanning = false;
    QHash<QString, QString> locations; // port name -> system location of the last listing
};
