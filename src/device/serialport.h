#pragma once

#include "engine/device/controller_link.h"

#include <QPointer>
#include <QString>

class QComboBox;
class QTimer;

// The window's device link: the controller link of the engine, plus the port list of the
// main window kept current and the boxes that tell why a port did not open.
class SerialPort : public ControllerLink
{
    Q_OBJECT

public:
    SerialPort(QComboBox* box, QString pattern, QObject* parent = nullptr);

    // Opens the named port at the given rate for both directions, 8N1, reading and
    // writing. Tells the user when there is no port name or the port cannot be opened.
    bool open(QString name, int rate);
    using QSerialPort::open;

    // Same rescan as initPort(), logging every available serial port first.
    void initPort2();

public slots:
    // One rescan of the port list: add newly attached controllers, drop vanished ones.
    void initPort();

private:
    void rescan(bool logPorts);

    QPointer<QComboBox> comboBox;
    QTimer* portScanTimer = nullptr;
};
