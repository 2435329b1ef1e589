// Connecting to and disconnecting from the controller (members of Widget).
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
#include "engine/protocol/model_features.h"
#include "engine/upgrade/bootloader_commands.h"

#include <QStandardItemModel>
#include <QTimer>

void Widget::on_connectButton_clicked()
{
    if (serialPort->isOpen())
        disconnectDevice();
    else
        connectDevice();
    updateDeviceState();
}

// What Disconnect does; an unplugged controller gets the same, so nothing of it
// (model, live rows, queued live frames, model-specific controls) stays behind.
void Widget::disconnectDevice()
{
    if (serialPort->isOpen()) {
        serialPort->clear(QSerialPort::AllDirections);
        serialPort->close();
    }
    dropQueuedPedalFrames();

    deviceModel = QStringLiteral("xx");
    deviceVersion = QStringLiteral("xx");
    connectedPortText.clear();
    refreshSwitchLongPressAvailability();

    clearLiveTables();
    switch_clearstatus();
    switch_status_kx1();
    setAdvancedControlsVisible(false);
}

void Widget::connectDevice()
{
    const QString portName = ui->comboBox_ComDevices->currentData(Qt::UserRole).toString();
    if (serialPort->open(portName, 115200)) {
        // Nothing of an earlier connection carries over, also when it ended by an unplug.
        firmwareCheckStarted = false;
        deviceModel = QStringLiteral("xx");
        deviceVersion = QStringLiteral("xx");
        serialPort->deviceCaps = -1;
        pedalFrameQueue.clear();
        pedalIgnoreCounter = 0;
        // The listed product names the model before its identity reply does, so that a
        // record read at once finds the model's trigger modes.
        connectedPortText = ui->comboBox_ComDevices->currentText();
        refreshSwitchLongPressAvailability();
        forgetUpgradeDevice();
        serialPort->upgradeForwarding = false;

        serialPort->write(Protocol::MsgHandshadeAsk::frame());

        // The delayed requests belong to the window; a disconnect in between lets
        // them fail on the closed port.
        QTimer::singleShot(500, this, [this] {
            serialPort->write(Protocol::queryShort(ui->Pedal_Number->currentIndex(),
                                                   ui->Message_Number->currentIndex()));
        });
        QTimer::singleShot(600, this, [this] {
            const qint64 written = serialPort->write(Bootloader::identityQuery());
            serialPort->flush();
            if (written < 0)
                qCDebug(lcSerial) << "identity query failed:" << serialPort->errorString();
            else
                qCDebug(lcSerial) << "identity query written:" << written << "bytes";
        });
    }
    adaptToDeviceModel(ui->comboBox_ComDevices->currentText());
}

void Widget::adaptToDeviceModel(const QString& portText)
{
    // These models offer the Tempo event; the lists are rebuilt for every connection.
    switch_clearstatus();
    if (ModelFeatures::offersTempo(portText))
        switch_status();
    else
        switch_status_kx1();
    const bool advanced = ModelFeatures::offersCurve(portText);
    setAdvancedControlsVisible(advanced);
}

void Widget::clearLiveTables()
{
    for (QStandardItemModel* model : {exTableModel, swTableModel, htTableModel})
        model->removeRows(0, model->rowCount());
}
