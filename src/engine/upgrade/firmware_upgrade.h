#pragma once

#include "engine/device/receive_framing.h"
#include "engine/upgrade/firmware_image_check.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>

class QIODevice;
class QTimer;

// The bootloader procedure: identify the controller, erase its flash, send the image in
// 64-byte blocks (each released by the acknowledgement of the one before), and wait for
// the bootloader to finish. Reports as data only: state, progress in percent, log lines
// in plain text and one finished() per attempt. Knows no window and no SerialPort: it
// writes to a QIODevice, and learns what the device says through its slots, fed by the
// owner's receive path or, with Reading::Itself, by reading the device itself.
//
// A client without a window (a command line):
//     QSerialPort port(path); port.open(...);
//     FirmwareUpgrade upgrade;
//     upgrade.setDevice(&port, FirmwareUpgrade::Reading::Itself);
//     upgrade.connectDevice();               // identity query; versionReported() follows
//     upgrade.setImage(bytes, fileName);
//     checkImage(fileName) for the refusal or model mismatch, then start();
//     progressChanged/logLine on the way, finished(ok, reason) at the end.
class FirmwareUpgrade : public QObject
{
    Q_OBJECT

public:
    enum State {
        Idle = 0,
        Connected = 1,
        Erasing = 2,
        Sending = 3,
        FinishedSuccess = 4,
        FinishedFailed = 5 // transient: reported, then Idle
    };
    Q_ENUM(State)

    // How a log line is shown: Note is fixed program text, Outside holds device or
    // server text, the others mark success, errors and the loss of the device.
    enum class LogKind { Note, Outside, Success, Error, Critical };
    Q_ENUM(LogKind)

    // Who reads the device: its owner, which calls the slots below, or the upgrade.
    enum class Reading { ByOwner, Itself };

    static constexpr int kBlockPauseMs = 30; // after an acknowledgement, before the next block
    static constexpr int kEraseTimeoutMs = 10000;
    static constexpr int kAckTimeoutMs = 3000;
    static constexpr int kFinalizeDelayMs = 5000;

    explicit FirmwareUpgrade(QObject* parent = nullptr);

    // The device commands and blocks go to (not owned).
    void setDevice(QIODevice* device, Reading reading = Reading::ByOwner);
    QIODevice* device() const { return m_device; }

    // The device was opened: asks the bootloader for its model line and counts as connected.
    void connectDevice();

    void setState(State s);
    // The flash is being erased or written: nothing else may use the port.
    bool busy() const { return state == Erasing || state == Sending; }

    void setImage(const QByteArray& image, const QString& name = QString());

    // Checks of the kept image before anything is erased. `source` is the file name the
    // image came from ("<model>_V<version>.bin" names its model), empty for none.
    struct ImageCheck
    {
        FirmwareImageCheck::Verdict verdict = FirmwareImageCheck::Verdict::Ok;
        QString refusal;     // why the image is no firmware image; empty when it is one
        QString fileModel;   // model named by the file name, empty when none
        QString deviceModel; // model of the connected bootloader, empty when unknown
        bool otherModel = false; // both known and different
        bool acceptable() const { return verdict == FirmwareImageCheck::Verdict::Ok; }
    };
    ImageCheck checkImage(const QString& source) const;

    // Logs the image's MD5; false (and a red line) when an expected digest differs.
    bool validate(const QByteArray& data, const QString& expectedMd5);

    // Erases and sends the kept image. Refused, with nothing written, unless connected
    // with an image that checkImage() accepts; the questions about model and size are
    // the client's, asked before. A device that is not open starts nothing.
    bool start(QString* whyNot = nullptr);
    // A new attempt with the kept image after a failure, on the open device.
    bool retry(QString* whyNot = nullptr);
    // Ends the attempt as failed (a download that gave up, say); `reason` is reported.
    void fail(const QString& reason, LogKind kind = LogKind::Error);
    // Stops a running erase or transfer as a failure. The controller then waits in its
    // bootloader without firmware, until another attempt.
    void cancel();
    // Back to Idle without an image: timers stopped, nothing awaited.
    void reset();

    // Transfer steps.
    void startSendingFirmware();
    void sendNextChunk();

    // The procedure's working data, open to the upgrade dialog that presents it.
    State state = Idle;
    bool failureReported = false; // this attempt's failure was reported; later ones stay silent
    bool deviceRemoved = false;   // the device was lost during an erase or transfer
    QString productModel;         // model line reported by the bootloader
    QString currentFirmware;      // version reported by the bootloader, e.g. V1.0.3
    QByteArray firmware;          // the image
    QString firmwareName;         // file the image came from, empty for a download
    qint64 bytesSent = 0;         // bytes acknowledged or in flight
    int chunkLength = 0;
    QByteArray currentChunk;      // the next block
    QTimer* eraseTimer = nullptr;
    QTimer* ackTimer = nullptr;
    bool waitingForAck = false;
    QByteArray ackBuffer;         // received while an acknowledgement is awaited
    int progress = 0;             // percent, as last reported

public slots:
    // What the device said, from the owner's receive path.
    void modelLine(const QString& model);
    void versionText(const QString& version);
    void eraseDone(bool flag);
    void received(const QByteArray& data);
    void portError(QSerialPort::SerialPortError error);
    void onEraseTimeout();
    void onAckTimeout();

signals:
    // Every change of state, emitted as the state changes (before the transition's work).
    void stateChanged(FirmwareUpgrade::State state);
    void progressChanged(int percent);
    void logLine(FirmwareUpgrade::LogKind kind, const QString& text);
    void modelReported(const QString& model);
    void versionReported(const QString& version);
    // Once per attempt: success after the finishing delay, or the failure with its reason.
    void finished(bool ok, const QString& reason);

private:
    void startErase();
    void setProgress(int percent);
    void log(LogKind kind, const QString& text);
    void readDevice();

    QPointer<QIODevice> m_device;
    Reading m_reading = Reading::ByOwner;
    ReceiveFraming::StreamParser m_parser; // Reading::Itself only
    QString m_failure;                     // reason of the failure being reported
};
