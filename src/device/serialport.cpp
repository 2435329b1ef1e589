#include "device/serialport.h"

#include "app/common.h"
#include "engine/logging.h"
#include "engine/device/connection_doctor.h"
#include "engine/device/device_enumerator.h"
#include "engine/device/list_devices.h"
#include "engine/device/receive_framing.h"

#include <QComboBox>
#include <QHash>
#include <QStringList>
#include <QTimer>

SerialPort::SerialPort(QComboBox* box, QString pattern, QObject* parent)
    : QSerialPort(parent), comboBox(box), pattern(std::move(pattern))
{
    qRegisterMetaType<Protocol::MsgPackage>("Protocol::MsgPackage");

    portScanTimer = new QTimer(this);
    quietTimer = new QTimer(this);
    quietTimer->setSingleShot(true);
    quietTimer->setInterval(ReceiveFraming::shortFormQuietMs);
    connect(quietTimer, &QTimer::timeout, this, [this] { deliver(receiveParser.settle()); });
    initPort(); // the list is filled before the window is shown
    connect(this, &QSerialPort::readyRead, this, &SerialPort::readDataSlot);
    connect(portScanTimer, &QTimer::timeout, this, &SerialPort::initPort);
    portScanTimer->start(1000);
}

void SerialPort::initPort()
{
    rescan(false);
}

void SerialPort::initPort2()
{
    rescan(true);
}

void SerialPort::rescan(bool logPorts)
{
    if (!comboBox)
        return;

    const DeviceTable table = ListDevices(pattern.toUtf8().constData());
    const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();

    // The controllers present now, in enumeration order: port name and product string.
    QList<QPair<QString, QString>> present;
    QHash<QString, int> productCount;
    for (const SerialPortListing& port : ports) {
        if (logPorts) {
            qCDebug(lcSerial).noquote() << "VID:" << port.vendorId << ", PID:" << port.productId
                                        << ", description:" << port.description
                                        << ", locate:" << port.systemLocation
                                        << ", number:" << port.serialNumber
                                        << ", manufacturer:" << port.manufacturer;
        }
        const auto key = qMakePair(port.productId, port.vendorId);
        if (!table.contains(key))
            continue;
        present.append({port.portName, table.value(key)});
        ++productCount[table.value(key)];
    }

    // Items are identified by port: existing items keep their place, vanished ports go,
    // new ones are appended. The text starts with the product string; controllers that
    // share one are told apart by their port.
    QHash<QString, QString> textOfPort;
    for (const auto& entry : qAsConst(present)) {
        const QString& product = entry.second;
        textOfPort.insert(entry.first, productCount.value(product) > 1
                                           ? tr("%1 (%2)").arg(product, entry.first)
                                           : product);
    }
    for (int i = comboBox->count() - 1; i >= 0; --i) {
        if (!textOfPort.contains(comboBox->itemData(i, Qt::UserRole).toString()))
            comboBox->removeItem(i);
    }
    for (const auto& entry : qAsConst(present)) {
        const QString& text = textOfPort.value(entry.first);
        const int index = comboBox->findData(entry.first, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            comboBox->addItem(text, entry.first);
        else if (comboBox->itemText(index) != text)
            comboBox->setItemText(index, text);
    }
    // With a placeholder text the box selects nothing on its own; a listed controller is
    // the one Connect should take.
    if (comboBox->currentIndex() < 0 && comboBox->count() > 0)
        comboBox->setCurrentIndex(0);
}

bool SerialPort::open(QString name, int rate)
{
    receiveParser.reset();
    undelivered.clear();
    quietTimer->stop();
    if (name.isEmpty()) {
        Common::showMsgBox(tr("port name error, please choose right com!"), nullptr, tr("OK"), tr("Cancel"),
                           QString(), ConnectionDoctor::diagnoseEmptyList(ConnectionDoctor::gatherFacts(pattern)).text());
        return false;
    }
    setPortName(name);
    setBaudRate(rate, QSerialPort::AllDirections);
    if (QSerialPort::open(QIODevice::ReadWrite))
        return true;
    qCDebug(lcSerial) << "Cannot open" << name << errorString();
    Common::showNotice(tr("Device error"), ConnectionDoctor::diagnoseOpenFailure(
                                               ConnectionDoctor::gatherFacts(pattern, name, errorString()))
                                               .text());
    return false;
}

qint64 SerialPort::writeData(const char* data, qint64 len)
{
    emit txBytes(QByteArray(data, int(len)));
    return QSerialPort::writeData(data, len);
}

void SerialPort::close()
{
    receiveParser.reset();
    undelivered.clear();
    quietTimer->stop();
    QSerialPort::close();
}

void SerialPort::readDataSlot()
{
    const QByteArray chunk = readAll();
    if (chunk.isEmpty())
        return;
    emit rxBytes(chunk);

    deliver(receiveParser.feed(chunk));
}

void SerialPort::deliver(ReceiveFraming::ReadResult result)
{
    if (receiveParser.awaitsQuiet())
        quietTimer->start();
    else
        quietTimer->stop();

    if (!result.bootloaderText.isEmpty()) {
        deal_updata(result.bootloaderText);
        deal_erase(result.bootloaderText);
        emit showdata(result.bootloaderText);
    }
    if (result.capability >= 0)
        deviceCaps = result.capability;

    undelivered += result.packages;
    if (delivering)
        return; // the outer call delivers them after the ones before
    delivering = true;
    for (int i = 0; i < undelivered.size(); ++i) {
        const Protocol::MsgPackage package = undelivered.at(i);
        emit pedalMidiDataSignal(package);
    }
    undelivered.clear();
    delivering = false;
}
