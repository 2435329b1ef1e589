#include "device/serialport.h"

#include "app/common.h"
#include "engine/logging.h"
#include "engine/device/device_enumerator.h"
#include "engine/device/discovery.h"

#include <QComboBox>
#include <QHash>
#include <QStringList>
#include <QTimer>

SerialPort::SerialPort(QComboBox* box, QString pattern, QObject* parent)
    : ControllerLink(std::move(pattern), parent), comboBox(box)
{
    portScanTimer = new QTimer(this);
    initPort(); // the list is filled before the window is shown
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

    if (logPorts) {
        for (const SerialPortListing& port : DeviceEnumerator::instance().serialPorts()) {
            qCDebug(lcSerial).noquote() << "VID:" << port.vendorId << ", PID:" << port.productId
                                        << ", description:" << port.description
                                        << ", locate:" << port.systemLocation
                                        << ", number:" << port.serialNumber
                                        << ", manufacturer:" << port.manufacturer;
        }
    }

    // The controllers present now, in enumeration order: port name and product string.
    QList<QPair<QString, QString>> present;
    QHash<QString, int> productCount;
    for (const Discovery::Controller& controller : Discovery::controllers(productPattern())) {
        present.append({controller.portName, controller.product});
        ++productCount[controller.product];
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
    const OpenResult opened = openPort(name, rate);
    if (opened.ok)
        return true;
    if (name.isEmpty())
        Common::showMsgBox(tr("port name error, please choose right com!"), nullptr, tr("OK"), tr("Cancel"),
                           QString(), opened.advice.text());
    else
        Common::showNotice(tr("Device error"), opened.advice.text());
    return false;
}
