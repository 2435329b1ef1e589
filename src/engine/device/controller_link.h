#pragma once

#include "engine/device/connection_doctor.h"
#include "engine/device/receive_framing.h"
#include "engine/protocol/msg_package.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QVector>

#include <functional>

class QTimer;

// The serial line to one controller: opens a port (a name from the port list or a device
// path), cuts the received stream into frames and delivers them in order, recognises the
// bootloader's lines and reports every byte in both directions. It knows no window.
class ControllerLink : public QSerialPort
{
    Q_OBJECT

public:
    explicit ControllerLink(QString pattern = QStringLiteral("Quorvane"), QObject* parent = nullptr);

    // The outcome of openPort(): on failure, why and what to do about it.
    struct OpenResult {
        bool ok = false;
        ConnectionDoctor::Advice advice;
        QString systemError; // what the serial port reported
    };
    // Opens a port name ("ttyACM0") or a device path ("/dev/pts/3") at the given rate for
    // both directions, 8N1, reading and writing. What was received before is dropped.
    OpenResult openPort(const QString& nameOrPath, int rate = 115200);

    // The brand word every listed controller's product string starts with.
    QString productPattern() const { return pattern; }

    // Offered every complete frame before it is emitted; a package it takes (returns true
    // for) goes no further. The session uses it for the replies of its running operation.
    using PackageTaker = std::function<bool(const Protocol::MsgPackage&)>;
    void setPackageTaker(PackageTaker taker) { packageTaker = std::move(taker); }

    void deal_updata(QByteArray buffer);
    void deal_erase(QByteArray buffer);

    // The receive stream parser; it holds the start of a unit that a read cut off.
    ReceiveFraming::StreamParser receiveParser;
    int deviceCaps = -1;            // capability value reported by the controller, -1 when none
    bool upgradeForwarding = false; // the upgrade dialog holds the port
    // Set while the bootloader erases or receives an image: then nothing but image
    // blocks may reach it, so a late model line brings no version request.
    bool flashing = false;

    // Closing drops what was received but not delivered yet.
    void close() override;

signals:
    void pedalMidiDataSignal(Protocol::MsgPackage package);
    void send_vesion(QString version); // only while upgradeForwarding
    void send_MTD(QString MTD);        // only while upgradeForwarding
    void send_erase(bool eraseflag);
    void showdata(QByteArray data);
    void rxBytes(QByteArray data);
    void txBytes(QByteArray data);
    // The controller's model line ("ZRT-10") and version text ("V1.0.3"), whoever holds the port.
    void modelLine(QString model);
    void versionText(QString version);

public slots:
    // Runs on every readyRead: reports the raw bytes, hands bootloader lines to the
    // recognisers and showdata, then emits every complete frame in stream order.
    void readDataSlot();

protected:
    // Every write passes here and is reported on txBytes first.
    qint64 writeData(const char* data, qint64 len) override;

private:
    // Hands on what one read (or the quiet after one) completed.
    void deliver(ReceiveFraming::ReadResult result);
    void dropReceived();

    QString pattern;
    PackageTaker packageTaker;
    // Runs while the parser holds a reply that the line's quiet would complete.
    QTimer* quietTimer = nullptr;
    // Packages not delivered yet. A receiver that spins the event loop (a message
    // box) may re-enter readDataSlot; later packages then wait here, in order.
    QVector<Protocol::MsgPackage> undelivered;
    bool delivering = false;
};
