#pragma once

#include "engine/device/receive_framing.h"
#include "engine/protocol/msg_package.h"

#include <QByteArray>
#include <QPointer>
#include <QSerialPort>
#include <QString>

class QComboBox;
class QTimer;

// The device link: keeps the port list of the main window current and carries
// the serial connection to the controller.
class SerialPort : public QSerialPort
{
    Q_OBJECT

public:
    SerialPort(QComboBox* box, QString pattern, QObject* parent = nullptr);

    // Opens the named port at the given rate for both directions, 8N1, reading and
    // writing. Tells the user when there is no port name or the port cannot be opened.
    bool open(QString name, int rate);
    void deal_updata(QByteArray buffer);
    void deal_erase(QByteArray buffer);
    using QSerialPort::open;
    // The brand word every listed controller's product string starts with.
    QString productPattern() const { return pattern; }

    // Same rescan as initPort(), logging every available serial port first.
    void initPort2();

    // The receive stream parser; it holds the start of a unit that a read cut off.
    ReceiveFraming::StreamParser receiveParser;
    int deviceCaps = -1;         // capability value reported by the controller, -1 when none
    bool upgradeForwarding = false; // the upgrade dialog holds the port
    // Set while the bootloader erases or receives an image: then nothing but image
    // blocks may reach it, so a late model line brings no version request.
    bool flashing = false;

signals:
    void pedalMidiDataSignal(Protocol::MsgPackage package);
    void send_vesion(QString version);
    void send_MTD(QString MTD);
    void send_erase(bool eraseflag);
    void showdata(QByteArray data);
    void rxBytes(QByteArray data);
    void txBytes(QByteArray data);

public slots:
    // One rescan of the port list: add newly attached controllers, drop vanished ones.
    void initPort();
    // Runs on every readyRead: reports the raw bytes, hands bootloader lines to the
    // recognisers and showdata, then emits every complete frame in stream order.
    void readDataSlot();

public:
    // Closing drops what was received but not delivered yet.
    void close() override;

protected:
    // Every write passes here and is reported on txBytes first.
    qint64 writeData(const char* data, qint64 len) override;

private:

    void rescan(bool logPorts);
    // Hands on what one read (or the quiet after one) completed.
    void deliver(ReceiveFraming::ReadResult result);

    QPointer<QComboBox> comboBox;
    QString pattern;
    QTimer* portScanTimer = nullptr;
    // Runs while the parser holds a reply that the line's quiet would complete.
    QTimer* quietTimer = nullptr;
    // Packages not delivered yet. A receiver that spins the event loop (a message
    // box) may re-enter readDataSlot; later packages then wait here, in order.
    QVector<Protocol::MsgPackage> undelivered;
    bool delivering = false;
};
