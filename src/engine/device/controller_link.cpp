/*
 * Opens and configures the serial port, then turns each readyRead into a call of the stream
 * parser. A single-shot quiet timer lets the parser finish a reply whose end can only be told by
 * silence. deliver() joins both paths: it hands bootloader text to the recognisers and showdata,
 * records the capability, and gives the frames first to the package taker and then to
 * pedalMidiDataSignal. Opening and closing both drop what was received.
 */
#include "engine/device/controller_link.h"

#include "engine/logging.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/bootloader_recognisers.h"

#include <QTimer>

ControllerLink::ControllerLink(QString pattern, QObject* parent) : QSerialPort(parent), pattern(std::move(pattern))
{
    // Registering the type lets MsgPackage signals cross queued connections.
    qRegisterMetaType<Protocol::MsgPackage>("Protocol::MsgPackage");

    quietTimer = new QTimer(this);
    quietTimer->setSingleShot(true);
    quietTimer->setInterval(ReceiveFraming::shortFormQuietMs);
    // When the line stays quiet for shortFormQuietMs, settle() parses the held bytes as if nothing
    // follows them.
    connect(quietTimer, &QTimer::timeout, this, [this] { deliver(receiveParser.settle()); });
    connect(this, &QSerialPort::readyRead, this, &ControllerLink::readDataSlot);
}

ControllerLink::OpenResult ControllerLink::openPort(const QString& nameOrPath, int rate)
{
    // Bytes left from an earlier port would otherwise be joined to the first bytes of the new one.
    dropReceived();
    OpenResult result;
    // An empty name means nothing was listed to choose, so the advice explains the empty list and
    // the port is left untouched.
    if (nameOrPath.isEmpty()) {
        result.advice = ConnectionDoctor::diagnoseEmptyList(ConnectionDoctor::gatherFacts(pattern));
        return result;
    }
    setPortName(nameOrPath);
    setBaudRate(rate, QSerialPort::AllDirections);
    setDataBits(QSerialPort::Data8);
    setParity(QSerialPort::NoParity);
    setStopBits(QSerialPort::OneStop);
    if (QSerialPort::open(QIODevice::ReadWrite)) {
        result.ok = true;
        return result;
    }
    // The error text is taken right after the failed open, before the fact gathering that builds
    // the advice.
    result.systemError = errorString();
    qCDebug(lcSerial) << "Cannot open" << nameOrPath << result.systemError;
    result.advice = ConnectionDoctor::diagnoseOpenFailure(
        ConnectionDoctor::gatherFacts(pattern, nameOrPath, result.systemError));
    return result;
}

qint64 ControllerLink::writeData(const char* data, qint64 len)
{
    // Reporting comes before the real write, so txBytes fires even when that write fails. The
    // version request in deal_updata passes here too.
    emit txBytes(QByteArray(data, int(len)));
    return QSerialPort::writeData(data, len);
}

void ControllerLink::dropReceived()
{
    receiveParser.reset();
    undelivered.clear();
    quietTimer->stop();
}

void ControllerLink::close()
{
    dropReceived();
    QSerialPort::close();
}

void ControllerLink::readDataSlot()
{
    // An empty read is not reported and does not touch the parser or the timer.
    const QByteArray chunk = readAll();
    if (chunk.isEmpty())
        return;
    emit rxBytes(chunk);

    deliver(receiveParser.feed(chunk));
}

void ControllerLink::deliver(ReceiveFraming::ReadResult result)
{
    // Each result restarts or stops the quiet timer, so the timer only runs while the held bytes
    // could be completed by silence.
    if (receiveParser.awaitsQuiet())
        quietTimer->start();
    else
        quietTimer->stop();

    // Bootloader text is handled before the frames of the same read are delivered.
    if (!result.bootloaderText.isEmpty()) {
        deal_updata(result.bootloaderText);
        deal_erase(result.bootloaderText);
        emit showdata(result.bootloaderText);
    }
    if (result.capability >= 0)
        deviceCaps = result.capability;

    // Packages are queued first. A nested call made while the loop below runs only appends, so
    // delivery keeps stream order.
    undelivered += result.packages;
    if (delivering)
        return; // the outer call delivers them after the ones before
    delivering = true;
    // size() is read on every pass, so packages appended by a re-entrant call during an emit are
    // delivered by this same loop.
    for (int i = 0; i < undelivered.size(); ++i) {
        // The package is copied because a nested append may reallocate undelivered while the
        // package is in use.
        const Protocol::MsgPackage package = undelivered.at(i);
        // The taker sees each frame first; a frame it accepts is not emitted.
        if (packageTaker && packageTaker(package))
            continue;
        emit pedalMidiDataSignal(package);
    }
    undelivered.clear();
    delivering = false;
}

// The bootloader recognisers of the receive path. After a read they see the bootloader
// lines it completed (and any other bytes between frames), before the frames of that
// read are delivered.

void ControllerLink::deal_updata(QByteArray buffer)
{
    using BootloaderRecognisers::UpdataResult;
    const UpdataResult found = BootloaderRecognisers::recogniseUpdata(buffer);
    switch (found.kind) {
    case UpdataResult::Nothing:
        return;
    case UpdataResult::Version:
        qCDebug(lcUpgrade) << "version frame:" << found.text;
        emit versionText(found.text);
        if (upgradeForwarding)
            emit send_vesion(found.text);
        return;
    case UpdataResult::Model:
        break;
    }

    qCDebug(lcUpgrade) << "model reply:" << found.text;
    emit modelLine(found.text);
    if (upgradeForwarding)
        emit send_MTD(found.text);

    // While flashing, a late model line only updates the signals; no version request goes out.
    if (flashing) {
        qCDebug(lcUpgrade) << "no version request while flashing";
        return;
    }
    // The version frame is expected next; the application firmware and the
    // bootloader both answer this request.
    const qint64 written = write(Bootloader::versionRequest());
    // flush() pushes the request onto the line at once instead of waiting for the event loop.
    flush(); // on the line before the handler returns
    if (written < 0)
        qCDebug(lcUpgrade) << "version request failed:" << errorString();
    else
        qCDebug(lcUpgrade) << "version request written:" << written << "bytes";
}

void ControllerLink::deal_erase(QByteArray buffer)
{
    switch (BootloaderRecognisers::recogniseErase(buffer)) {
    case BootloaderRecognisers::EraseResult::EraseDone:
        emit send_erase(true);
        break;
    case BootloaderRecognisers::EraseResult::LogOnly:
        qCDebug(lcUpgrade).noquote() << "bootloader reply:" << buffer.toHex(' ');
        break;
    case BootloaderRecognisers::EraseResult::Nothing:
        break;
    }
}
