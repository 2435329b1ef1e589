/*
 * Drives a controller's bootloader through identify, erase, block-by-block send and finish, as a
 * state machine. setState() does each transition's work, and fail() is the only way into
 * FinishedFailed. Device input comes in through readDevice() (Reading::Itself) or through slots
 * the owner calls. received() matches acknowledgements, and the parsed bootloader text drives
 * modelLine(), versionText() and eraseDone(). Two single-shot timers guard the erase and each
 * acknowledgement. Their slots, and the delayed block sends, check the current state first, so a
 * stale timeout or callback after a transition does nothing.
 */
#include "engine/upgrade/firmware_upgrade.h"

#include "engine/logging.h"
#include "engine/upgrade/block_transfer.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/bootloader_recognisers.h"

#include <QIODevice>
#include <QTimer>

namespace {

// Written and on the line before the caller goes on.
qint64 writeNow(QIODevice* device, const QByteArray& bytes)
{
    // For a serial port the write is flushed at once. This keeps the bytes from waiting in Qt's
    // buffer while a timeout is already running.
    const qint64 written = device->write(bytes);
    if (auto* serial = qobject_cast<QSerialPort*>(device))
        serial->flush();
    return written;
}

bool refuse(QString* whyNot, const QString& reason)
{
    // Returns false so that callers can write `return refuse(...)`. whyNot may be null when the
    // caller does not want the reason.
    qCDebug(lcUpgrade) << "upgrade not started:" << reason;
    if (whyNot)
        *whyNot = reason;
    return false;
}

} // namespace

FirmwareUpgrade::FirmwareUpgrade(QObject* parent) : QObject(parent)
{
    // Both timers are children of this object and single-shot. Each start() arms one deadline, and
    // stop() disarms it on the success path.
    eraseTimer = new QTimer(this);
    eraseTimer->setSingleShot(true);
    ackTimer = new QTimer(this);
    ackTimer->setSingleShot(true);
    connect(eraseTimer, &QTimer::timeout, this, &FirmwareUpgrade::onEraseTimeout);
    connect(ackTimer, &QTimer::timeout, this, &FirmwareUpgrade::onAckTimeout);
}

void FirmwareUpgrade::setDevice(QIODevice* device, Reading reading)
{
    // Only a device read by the upgrade itself was connected to this object, so only then are its
    // connections removed before the device is replaced.
    if (m_device && m_reading == Reading::Itself)
        m_device->disconnect(this);
    m_device = device;
    m_reading = reading;
    // Partial frames from the previous device must not be joined to bytes from the new one.
    m_parser.reset();
    if (!device || reading != Reading::Itself)
        return;
    connect(device, &QIODevice::readyRead, this, &FirmwareUpgrade::readDevice);
    if (auto* serial = qobject_cast<QSerialPort*>(device))
        connect(serial, &QSerialPort::errorOccurred, this, &FirmwareUpgrade::portError);
}

void FirmwareUpgrade::connectDevice()
{
    m_parser.reset();
    if (m_device)
        writeNow(m_device, Bootloader::identityQuery());
    // The state becomes Connected even with no device set; the identity query is then simply not
    // sent.
    setState(Connected);
}

void FirmwareUpgrade::log(LogKind kind, const QString& text)
{
    emit logLine(kind, text);
}

void FirmwareUpgrade::setProgress(int percent)
{
    progress = percent;
    emit progressChanged(percent);
}

// --- state machine ---

void FirmwareUpgrade::setState(State s)
{
    if (s == state)
        return;
    state = s;
    qCDebug(lcUpgrade) << "upgrade state" << s;
    emit stateChanged(s);

    // Sending returns before the acknowledgement state is cleared, because startSendingFirmware()
    // resets that state itself and schedules the first block.
    if (s == Sending) {
        log(LogKind::Note, tr("Sending firmware..."));
        startSendingFirmware();
        return;
    }

    waitingForAck = false;
    ackBuffer.clear();
    ackTimer->stop();

    switch (s) {
    case Idle:
        setProgress(0);
        break;
    case Connected:
        log(LogKind::Note, tr("Connected. Requesting device info..."));
        break;
    case Erasing:
        log(LogKind::Note, tr("Erasing flash, please wait..."));
        setProgress(0);
        break;
    case FinishedSuccess:
        // A bar that already reached 99 or 100 is left as it is. Otherwise it jumps to 99 while
        // the bootloader finalises.
        if (progress <= 98)
            setProgress(99);
        log(LogKind::Note, tr("Finalizing, please wait..."));
        // The bootloader writes the last block and checks the image; the report waits for it.
        // The report always comes; the bar reaches 100 only if no new attempt has begun.
        QTimer::singleShot(kFinalizeDelayMs, this, [this] {
            if (state == FinishedSuccess)
                setProgress(100);
            emit finished(true, QString());
        });
        break;
    case FinishedFailed: {
        // A second failure in the same attempt (a timeout after a lost port, say) is not reported
        // again. failureReported is cleared only by start() and retry().
        if (failureReported)
            break; // already told; stays here until the next start
        failureReported = true;
        eraseTimer->stop();
        // The image stays: the controller waits in its bootloader and can take it again.
        bytesSent = 0;
        const QString reason = m_failure.isEmpty() ? tr("Upgrade failed.") : m_failure;
        // The switch to Idle happens before finished() is emitted. Listeners therefore already see
        // Idle and can call retry() from their slot.
        setState(Idle);
        emit finished(false, reason);
        break;
    }
    case Sending:
        break;
    }
}

void FirmwareUpgrade::fail(const QString& reason, LogKind kind)
{
    log(kind, reason);
    // m_failure is read by the FinishedFailed case inside setState(), so it must be set before the
    // call and cleared after it.
    m_failure = reason;
    setState(FinishedFailed);
    m_failure.clear();
}

// --- image and start ---

void FirmwareUpgrade::setImage(const QByteArray& image, const QString& name)
{
    firmware = image;
    firmwareName = name;
}

FirmwareUpgrade::ImageCheck FirmwareUpgrade::checkImage(const QString& source) const
{
    using namespace FirmwareImageCheck;
    ImageCheck check;
    check.verdict = inspect(firmware);
    check.refusal = refusalText(check.verdict);
    check.fileModel = modelKeyOfFileName(source);
    // The device model comes from the last model line the bootloader reported. It stays empty
    // before connectDevice() gets an answer, so otherModel is false then.
    check.deviceModel = modelKeyOfModelLine(productModel);
    check.otherModel = modelsDiffer(check.fileModel, check.deviceModel);
    return check;
}

bool FirmwareUpgrade::validate(const QByteArray& data, const QString& expectedMd5)
{
    const QString digest = FirmwareImageCheck::md5Hex(data);
    log(LogKind::Note, tr("Firmware MD5: %1").arg(digest));
    // An empty expected digest skips the comparison. The MD5 is then only logged, which is how
    // startSendingFirmware() calls this.
    if (!expectedMd5.isEmpty() && expectedMd5 != digest) {
        log(LogKind::Error, tr("MD5 mismatch! Expected: %1").arg(expectedMd5));
        return false;
    }
    return true;
}

bool FirmwareUpgrade::start(QString* whyNot)
{
    if (state != Connected)
        return refuse(whyNot, tr("The device is not connected."));
    if (firmware.isEmpty())
        return refuse(whyNot, tr("There is no firmware image."));
    // The image is inspected again here, so an image that checkImage() would refuse never reaches
    // the erase, even if the client skipped the check.
    const FirmwareImageCheck::Verdict verdict = FirmwareImageCheck::inspect(firmware);
    if (verdict != FirmwareImageCheck::Verdict::Ok)
        return refuse(whyNot, FirmwareImageCheck::refusalText(verdict));
    // A new attempt: earlier failures must not fail this one.
    deviceRemoved = false;
    failureReported = false;
    if (!m_device || !m_device->isOpen())
        return refuse(whyNot, tr("The device is not open."));
    // The erase is the first write to the device. Every refusal above returns before anything is
    // sent.
    startErase();
    return true;
}

bool FirmwareUpgrade::retry(QString* whyNot)
{
    if (firmware.isEmpty())
        return refuse(whyNot, tr("There is no firmware image."));
    if (busy())
        return refuse(whyNot, tr("An upgrade is running."));
    // After a failure the state is Idle, and start() accepts only Connected. Setting Connected
    // here lets the attempt pass that check.
    setState(Connected);
    deviceRemoved = false;
    failureReported = false;
    log(LogKind::Note, tr("Trying again..."));
    return start(whyNot);
}

void FirmwareUpgrade::cancel()
{
    if (busy())
        fail(tr("The upgrade was cancelled; the controller waits in its bootloader for another attempt."));
}

void FirmwareUpgrade::reset()
{
    eraseTimer->stop();
    ackTimer->stop();
    waitingForAck = false;
    ackBuffer.clear();
    firmware.clear();
    bytesSent = 0;
    setState(Idle);
}

void FirmwareUpgrade::startErase()
{
    // The timeout starts before the state changes. onEraseTimeout() acts only while the state is
    // Erasing, so a late timeout after success or cancel is ignored.
    writeNow(m_device, Bootloader::eraseCommand());
    eraseTimer->start(kEraseTimeoutMs);
    setState(Erasing);
}

// --- identification and erase ---

void FirmwareUpgrade::modelLine(const QString& model)
{
    productModel = model;
    log(LogKind::Outside, tr("Product Model: %1").arg(model));
    emit modelReported(model);
}

void FirmwareUpgrade::versionText(const QString& version)
{
    currentFirmware = version;
    log(LogKind::Outside, tr("Current Firmware: %1").arg(version));
    emit versionReported(version);
}

void FirmwareUpgrade::eraseDone(bool flag)
{
    // Erase reports that arrive outside Erasing, or a repeated report after Sending began, are
    // ignored.
    if (!flag || state != Erasing)
        return;
    eraseTimer->stop();
    log(LogKind::Note, tr("Erase completed."));
    setState(Sending);
}

void FirmwareUpgrade::onEraseTimeout()
{
    if (state != Erasing)
        return;
    fail(tr("Erase timeout! Device not responding."));
}

// --- transfer ---

void FirmwareUpgrade::startSendingFirmware()
{
    if (firmware.isEmpty()) {
        // The flash is erased by now: an empty image leaves the device without firmware.
        qCDebug(lcUpgrade) << "no image to send after the erase";
        fail(tr("Firmware validation failed!"));
        return;
    }
    if (!validate(firmware, QString())) {
        fail(tr("Firmware validation failed!"));
        return;
    }
    bytesSent = 0;
    waitingForAck = false;
    ackBuffer.clear();
    ackTimer->stop();
    // blockLength() is given the image size and the offset. At offset 0 it yields the first block,
    // and later calls size each following block from bytesSent.
    chunkLength = BlockTransfer::blockLength(firmware.size(), 0);
    currentChunk = firmware.left(chunkLength);
    // The state check inside the lambda drops this send if the attempt was cancelled or failed
    // during the pause.
    QTimer::singleShot(kBlockPauseMs, Qt::PreciseTimer, this, [this] {
        if (state == Sending && !waitingForAck)
            sendNextChunk();
    });
}

void FirmwareUpgrade::sendNextChunk()
{
    if (!m_device || !m_device->isOpen() || deviceRemoved) {
        fail(tr("Error: Connection lost during sending!"));
        return;
    }
    if (waitingForAck)
        return;
    // bytesSent counts a block as soon as it is fully written, so completion is seen on the call
    // after the last block's acknowledgement. For example, with 64-byte blocks a 130-byte image
    // goes 0 → 64 → 128 → 130, and the fourth call, after the third acknowledgement, finishes.
    if (bytesSent >= firmware.size()) {
        setState(FinishedSuccess);
        return;
    }
    // After the final block, mid() past the end leaves currentChunk empty, but the size check
    // above catches that case first.
    if (currentChunk.isEmpty())
        return;

    // Only what arrives after this block is written can acknowledge it: an extra
    // acknowledgement left from the block before must not release the next one.
    ackBuffer.clear();
    const qint64 written = writeNow(m_device, currentChunk);
    if (written == currentChunk.size()) {
        bytesSent += written;
        waitingForAck = true;
        ackTimer->start(kAckTimeoutMs);
        setProgress(BlockTransfer::progressPercent(bytesSent, firmware.size()));
        chunkLength = BlockTransfer::blockLength(firmware.size(), bytesSent);
        currentChunk = firmware.mid(int(bytesSent), chunkLength);
    } else {
        qCDebug(lcUpgrade) << "short block write:" << written << "of" << currentChunk.size();
        // A partial write cannot be resumed block by block, so the attempt fails instead of
        // sending the rest.
        fail(tr("Error: Failed to send data block!"));
    }
}

void FirmwareUpgrade::received(const QByteArray& data)
{
    if (state != Sending || !waitingForAck || data.isEmpty())
        return;
    // An acknowledgement may be split across several reads. The bytes are therefore gathered until
    // findAck() sees a complete one.
    ackBuffer += data;
    const BlockTransfer::AckMatch ack = BlockTransfer::findAck(ackBuffer);
    if (!ack.found())
        return;
    // One acknowledgement releases one block; what follows it is dropped when the next
    // block is written.
    ackBuffer.remove(0, ack.position + ack.length);
    waitingForAck = false;
    ackTimer->stop();
    QTimer::singleShot(kBlockPauseMs, Qt::PreciseTimer, this, [this] {
        if (state == Sending && !waitingForAck)
            sendNextChunk();
    });
}

void FirmwareUpgrade::onAckTimeout()
{
    if (state != Sending || !waitingForAck)
        return;
    waitingForAck = false;
    // The last block's bytes were already counted in bytesSent. Only its acknowledgement was
    // missing, so this gets its own message instead of the generic timeout.
    if (bytesSent >= firmware.size()) {
        // Without its acknowledgement nobody knows whether the last block was written.
        fail(tr("The controller did not confirm the last block; the upgrade is not complete."));
        return;
    }
    fail(tr("ACK timeout! Device not responding."));
}

// --- losing the device ---

// A vanished device reports ResourceError; a hung-up tty reads end-of-file, which the
// port reports as ReadError.
void FirmwareUpgrade::portError(QSerialPort::SerialPortError error)
{
    if (m_reading == Reading::Itself) {
        auto* serial = qobject_cast<QSerialPort*>(m_device);
        // When the upgrade reads the port itself, it uses the port's current error instead of the
        // signalled one. Closing the port on a resource or read error makes the isOpen() checks
        // below and in sendNextChunk() see the loss.
        const QSerialPort::SerialPortError current = serial ? serial->error() : error;
        if ((current == QSerialPort::ResourceError || current == QSerialPort::ReadError) && m_device->isOpen()) {
            qCDebug(lcUpgrade) << "device lost:" << m_device->errorString();
            m_device->close();
        }
    }
    const bool lost = error == QSerialPort::DeviceNotFoundError || error == QSerialPort::ResourceError
                      || error == QSerialPort::NotOpenError || error == QSerialPort::ReadError;
    // A loss while only connected has no transfer to fail. Returning to Idle makes a later start()
    // refuse until the device is connected again.
    if (lost && state == Connected && (!m_device || !m_device->isOpen())) {
        // Nothing to erase any more: a start would find no device, and connecting again
        // after the replug is a new connection.
        setState(Idle);
        return;
    }
    // Errors other than a loss, losses outside an erase or transfer, and a failure already
    // reported for this attempt end here without a second report.
    if (!lost || !busy() || failureReported)
        return;
    deviceRemoved = true;
    fail(tr("CRITICAL: Communication lost!"), LogKind::Critical);
}

// --- reading the device itself ---

void FirmwareUpgrade::readDevice()
{
    if (!m_device)
        return;
    const QByteArray chunk = m_device->readAll();
    if (chunk.isEmpty())
        return;
    // Raw bytes go to acknowledgement matching before the text parser, so a block's
    // acknowledgement is seen even when it is not a complete bootloader frame.
    received(chunk);
    const QByteArray text = m_parser.feed(chunk).bootloaderText;
    if (text.isEmpty())
        return;

    using BootloaderRecognisers::UpdataResult;
    const UpdataResult found = BootloaderRecognisers::recogniseUpdata(text);
    if (found.kind == UpdataResult::Version) {
        versionText(found.text);
    } else if (found.kind == UpdataResult::Model) {
        modelLine(found.text);
        // The version frame comes on request; never while the flash takes image blocks.
        if (!busy() && m_device && m_device->isOpen())
            writeNow(m_device, Bootloader::versionRequest());
    }
    if (BootloaderRecognisers::recogniseErase(text) == BootloaderRecognisers::EraseResult::EraseDone)
        eraseDone(true);
}
