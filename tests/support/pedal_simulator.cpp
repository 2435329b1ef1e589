/*
 * Emulates a pedal unit's serial controller on a pseudo-terminal: the application opens the slave
 * path while this object reads and writes the master. Incoming bytes are split into SysEx frames
 * (F0 to F7) and bootloader frames (AA CC, a length byte, the payload, CR LF). In application mode
 * it answers handshakes, record queries, sets and deletes from an in-memory record store; in
 * bootloader mode it identifies itself, erases, and collects image blocks, acking each one. Every
 * reply passes through reply() and enqueue() into a timed output queue that pump() drains, and
 * many settable faults alter that path.
 */
#include "support/pedal_simulator.h"

#include "support/pty_pair.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Every SysEx frame this simulator builds or recognises begins with these four bytes.
const QByteArray kSysExHeader = QByteArray::fromHex("F000215E");
constexpr quint8 kFactoryResetPedal = 0x58;

// QByteArray::at() returns a signed char; the cast lets bytes from 0x80 up compare with hex
// constants.
quint8 byteAt(const QByteArray& bytes, int index)
{
    return quint8(bytes.at(index));
}

// Example: sysEx({0x00, 0x05, 0x00}) gives the four header bytes, those three bytes and F7, eight
// bytes in all.
QByteArray sysEx(std::initializer_list<quint8> body)
{
    QByteArray frame = kSysExHeader;
    for (quint8 b : body)
        frame.append(char(b));
    frame.append(char(0xF7));
    return frame;
}

// Length of a request the controller knows, from its command bytes 4 and 5; 0 when
// the bytes say nothing (the frame then ends at the next F7). Fixed lengths matter:
// a set record may carry F7 as data (trigger level bytes 17 and 22).
int knownSysExLength(const QByteArray& rx)
{
    // Callers have at least six bytes, because parseSysEx() waits for them.
    const quint8 b4 = byteAt(rx, 4), b5 = byteAt(rx, 5);
    if (b4 == 0x01 && b5 == 0x01)
        return 7;
    // This request comes in two sizes: F7 at byte 8 marks the 9-byte form, anything else the
    // 10-byte form; -1 means byte 8 has not arrived yet.
    if (b4 == 0x04 && b5 == 0x04) {
        if (rx.size() < 9)
            return -1;
        return byteAt(rx, 8) == 0xF7 ? 9 : 10;
    }
    if (b4 == 0x10 && b5 == 0x03)
        return PedalSimulator::kRecordSize;
    if (b4 == 0x03 && b5 == 0x05)
        return 8;
    return 0;
}

} // namespace

// The live timer repeats every 10 ms; the other timers are single-shot. The store gets its default
// records before any line exists.
PedalSimulator::PedalSimulator(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_outTimer.setSingleShot(true);
    m_outTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outTimer, &QTimer::timeout, this, &PedalSimulator::pump);
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        if (!m_blockBuffer.isEmpty())
            finishBlock(std::exchange(m_blockBuffer, {}));
    });
    m_eraseTimer.setSingleShot(true);
    connect(&m_eraseTimer, &QTimer::timeout, this, &PedalSimulator::finishErase);
    m_liveTimer.setTimerType(Qt::PreciseTimer);
    m_liveTimer.setInterval(10);
    connect(&m_liveTimer, &QTimer::timeout, this, &PedalSimulator::liveTick);
    resetStore();
}

PedalSimulator::~PedalSimulator()
{
    closePty();
}

bool PedalSimulator::start()
{
    closePty();
    return openPty();
}

bool PedalSimulator::isRunning() const
{
    return m_pty && m_pty->masterFd() >= 0;
}

QString PedalSimulator::slavePath() const
{
    return m_pty ? m_pty->slavePath() : QString();
}

// If the new pair cannot be opened, false is returned and any current line stays open. If the
// extra slave descriptor cannot be opened it stays -1, which only skips the EIO write in
// closePty().
bool PedalSimulator::openPty()
{
    auto pty = std::make_unique<PtyPair>();
    if (!pty->open())
        return false;
    // Opened before the application can lock the slave (QSerialPort sets TIOCEXCL);
    // used only to leave EIO behind on hang-up.
    const int lineFd = ::open(pty->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The old pty goes only after the new one exists, so the new slave gets another name.
    attachLine(std::move(pty), lineFd);
    return true;
}

// Adopts an existing terminal descriptor instead of making a pty; with no extra line descriptor,
// no EIO write happens on hang-up.
bool PedalSimulator::startOnTty(int fd)
{
    auto line = std::make_unique<PtyPair>();
    if (!line->adopt(fd))
        return false;
    attachLine(std::move(line), -1);
    return true;
}

// Both notifiers watch the master; the write notifier stays off until pump() finds the pty full.
void PedalSimulator::attachLine(std::unique_ptr<PtyPair> line, int lineFd)
{
    closePty();
    m_pty = std::move(line);
    m_lineFd = lineFd;
    m_readNotifier = new QSocketNotifier(m_pty->masterFd(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PedalSimulator::onReadable);
    m_writeNotifier = new QSocketNotifier(m_pty->masterFd(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PedalSimulator::onWritable);
}

// Safe to call repeatedly: later calls find nothing open. Output queue, timers, partial frames and
// merge state never carry over to the next line, while the record store, mode and counters
// survive.
void PedalSimulator::closePty()
{
    // Notifiers stop before their descriptor closes; they are deleted later because this
    // may run inside the read notifier's own slot (a vanish while taking a block).
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (isRunning()) {
        m_pty->closeMaster();
        // A hung-up pty slave reads as end-of-file, and Qt 5.15's QSerialPort then reports
        // whatever errno the thread last left behind (a flood of ReadError). A write to the
        // dead line from this thread leaves EIO, the error of a vanished device, so the
        // application's next read reports ResourceError as after a real unplug.
        if (m_lineFd >= 0) {
            const char byte = 0;
            const ssize_t ignored = ::write(m_lineFd, &byte, 1);
            Q_UNUSED(ignored)
        }
    }
    if (m_lineFd >= 0) {
        ::close(m_lineFd);
        m_lineFd = -1;
    }
    m_outTimer.stop();
    m_quietTimer.stop();
    m_eraseTimer.stop();
    m_liveTimer.stop();
    m_out.clear();
    m_stalled.clear();
    m_lastDueMs = 0;
    m_rx.clear();
    m_mergeBuffer.clear();
    m_mergeHeld = 0;
    m_mergeCount = 0;
}

// Emits hungUp only when a line was open, so repeated calls signal once.
void PedalSimulator::hangUp()
{
    if (!isRunning())
        return;
    closePty();
    emit hungUp();
}

// Replaces the line with a fresh pty in bootloader mode; if no new pty opens, the old line is hung
// up instead.
void PedalSimulator::reenumerate()
{
    if (!openPty()) {
        hangUp();
        return;
    }
    setMode(Mode::Bootloader);
}

// Any mode change cancels a pending erase and drops partial image data; clearing m_erased makes
// incoming bytes parse as frames again.
void PedalSimulator::setMode(Mode mode)
{
    m_mode = mode;
    m_erased = false;
    m_eraseTimer.stop();
    m_quietTimer.stop();
    m_blockBuffer.clear();
}

// --- record store ---

QByteArray PedalSimulator::defaultRecord(int pedal, int message)
{
    // 4 header bytes, 19 body bytes and F7 make 24 bytes; bytes 4 and 5 match the command bytes a
    // query reply carries, and bytes 6 and 7 name the slot.
    return sysEx({0x10, 0x04, quint8(pedal), quint8(message), 0x01, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x7F, 0x00,
                  0x32, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00});
}

// Out-of-range indexes give an empty array; the store is one flat list indexed pedal * kMessages +
// message.
QByteArray PedalSimulator::record(int pedal, int message) const
{
    if (pedal < 0 || pedal >= kPedals || message < 0 || message >= kMessages)
        return {};
    return m_store.at(pedal * kMessages + message);
}

// Out-of-range indexes are ignored without notice.
void PedalSimulator::setRecord(int pedal, int message, const QByteArray& record)
{
    if (pedal < 0 || pedal >= kPedals || message < 0 || message >= kMessages)
        return;
    m_store[pedal * kMessages + message] = record;
}

void PedalSimulator::resetStore()
{
    m_store.resize(kPedals * kMessages);
    for (int p = 0; p < kPedals; ++p)
        for (int m = 0; m < kMessages; ++m)
            m_store[p * kMessages + m] = defaultRecord(p, m);
}

// --- receiving ---

void PedalSimulator::onReadable()
{
    if (!isRunning())
        return;
    QByteArray chunk;
    char buffer[4096];
    // Reads the nonblocking master until EAGAIN, so one notification takes everything available.
    for (;;) {
        const ssize_t n = ::read(m_pty->masterFd(), buffer, sizeof(buffer));
        if (n > 0) {
            chunk.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if ((n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) && chunk.isEmpty()) {
            // No slave left open (cannot happen while PtyPair holds one), or an adopted
            // tty was hung up; stop polling.
            m_readNotifier->setEnabled(false);
            return;
        }
        break;
    }
    if (chunk.isEmpty())
        return;
    // m_received keeps every byte ever read, image data included.
    m_received += chunk;
    // After an erase, raw chunks in bootloader mode are image data; only a chunk that
    // eraseDuringImage() accepts as a new erase is parsed as frames.
    if (m_mode == Mode::Bootloader && m_erased && !eraseDuringImage(chunk)) {
        takeImageBytes(chunk);
        return;
    }
    m_rx += chunk;
    parse();
}

void PedalSimulator::parse()
{
    while (!m_rx.isEmpty()) {
        // Once in image mode, everything left in the buffer is image data rather than frames.
        if (m_mode == Mode::Bootloader && m_erased) {
            takeImageBytes(std::exchange(m_rx, {}));
            return;
        }
        const quint8 first = byteAt(m_rx, 0);
        // Bytes that start neither frame type are dropped one at a time.
        int used = 1; // a stray byte
        if (first == 0xF0)
            used = parseSysEx();
        else if (first == 0xAA)
            used = parseBootFrame();
        if (used == 0)
            return; // incomplete, wait for more
        // A negative result skips that many bytes without handling a frame; AA followed by
        // anything but CC drops only the AA.
        if (used < 0) {
            m_rx.remove(0, -used);
            continue;
        }
        const QByteArray frame = m_rx.left(used);
        m_rx.remove(0, used);
        if (first == 0xF0)
            handleSysEx(frame);
        else if (first == 0xAA)
            handleBootCommand(frame);
    }
}

// Returns the frame length, 0 while incomplete, or -n to skip n stray bytes.
int PedalSimulator::parseSysEx()
{
    const int prefix = std::min(m_rx.size(), kSysExHeader.size());
    const bool header = m_rx.left(prefix) == kSysExHeader.left(prefix);
    // While the header matches, even partly, the frame is held until byte 5 arrives and the
    // command is known.
    if (header && m_rx.size() < 6)
        return 0;
    if (header) {
        const int length = knownSysExLength(m_rx);
        if (length < 0 || (length > 0 && m_rx.size() < length))
            return 0;
        // A known length whose last byte is not F7 falls back to scanning for the next F7, so a
        // malformed frame ends up handled as unknown instead of stalling the parser.
        if (length > 0 && byteAt(m_rx, length - 1) == 0xF7)
            return length;
    }
    // Other frames end at the first F7 after byte 0; for example F0 01 F7 gives a length of 3.
    const int end = m_rx.indexOf(char(0xF7), 1);
    return end < 0 ? 0 : end + 1;
}

// Example: AA CC 02 00 01 0D 0A has n = 2, so the frame is 2 + 5 = 7 bytes; a wrong terminator
// drops only the AA and the rest is scanned again.
int PedalSimulator::parseBootFrame()
{
    if (m_rx.size() < 2)
        return 0;
    if (byteAt(m_rx, 1) != 0xCC)
        return -1;
    if (m_rx.size() < 3)
        return 0;
    const int n = byteAt(m_rx, 2);
    if (m_rx.size() < n + 5)
        return 0;
    if (m_rx.at(n + 3) != '\r' || m_rx.at(n + 4) != '\n')
        return -1;
    return n + 5;
}

void PedalSimulator::handleSysEx(const QByteArray& frame)
{
    // The bootloader understands no SysEx at all.
    const bool known = m_mode == Mode::Application && frame.size() >= 7 && frame.startsWith(kSysExHeader);
    const quint8 b4 = known ? byteAt(frame, 4) : 0, b5 = known ? byteAt(frame, 5) : 0;

    if (known && b4 == 0x01 && b5 == 0x01 && frame.size() == 7) {
        emit requestReceived(Request::Handshake, frame);
        // The answer carries the jack count; a non-negative capability adds a second frame.
        reply(sysEx({0x01, quint8(m_jacks)}));
        if (m_capability >= 0)
            reply(sysEx({quint8(m_capability)}));
        return;
    }
    if (known && b4 == 0x04 && b5 == 0x04 && (frame.size() == 9 || frame.size() == 10)) {
        emit requestReceived(frame.size() == 9 ? Request::QueryShort : Request::QueryLong, frame);
        // The pedal type of the long form changes nothing: the stored record is the answer.
        const int p = byteAt(frame, 6), m = byteAt(frame, 7);
        // Queries are numbered from 0 in arrival order, ignored ones included; the vanish, drop
        // and misdirect settings compare against this number.
        const int nth = m_queriesSeen++;
        if (nth == m_vanishQuery) {
            hangUp();
            return;
        }
        // Out-of-range pedals or messages get no answer at all.
        if (p >= kPedals || m >= kMessages || m_ignoreQueries || m_dropQueries.contains(nth))
            return;
        // Misdirecting answers the next message number, wrapping: a query for message kMessages -
        // 1 is answered with message 0.
        const int answered = m_misdirectQueries.contains(nth) ? (m + 1) % kMessages : m;
        QByteArray answer = record(p, answered);
        // Bytes 4 to 7 are rewritten, so whatever the stored record holds reads as a query reply
        // for the slot being answered.
        answer[4] = char(0x10);
        answer[5] = char(0x04);
        answer[6] = char(p);
        answer[7] = char(answered);
        // Removing byte 22 makes the reply one byte short.
        if (m_shortQueryReply)
            answer.remove(22, 1);
        reply(answer);
        return;
    }
    if (known && b4 == 0x10 && b5 == 0x03 && frame.size() == kRecordSize) {
        m_setRequests.append(frame);
        emit requestReceived(Request::Set, frame);
        // The count is compared before it is increased, so vanishAtSet(0) hangs up on the very
        // next set.
        if (m_setsSeen++ == m_vanishSet) {
            hangUp();
            return;
        }
        const int p = byteAt(frame, 6), m = byteAt(frame, 7);
        // m_setResult forces an error code; 0 accepts the set unless the slot is out of range.
        int code = m_setResult;
        if (code == 0 && (p >= kPedals || m >= kMessages))
            code = 1; // the pedal number is wrong
        auto isTempo = [](const QByteArray& r) { return byteAt(r, 8) == 2 && byteAt(r, 10) == 8; };
        // With m_tempoOnlyOnce, a Tempo record (byte 8 is 2, byte 10 is 8) is refused with code 3
        // when another slot already holds one; rewriting the same slot is allowed.
        if (code == 0 && m_tempoOnlyOnce && isTempo(frame))
            for (int i = 0; i < kPedals * kMessages; ++i)
                if (i != p * kMessages + m && isTempo(record(i / kMessages, i % kMessages)))
                    code = 3; // only one Tempo configuration
        if (code == 0) {
            QByteArray stored = frame;
            // Only bytes after the command bytes and before the closing F7 can be altered, so the
            // stored frame still parses.
            if (m_alterByte > 5 && m_alterByte < kRecordSize - 1)
                stored[m_alterByte] = char(m_alterValue);
            setRecord(p, m, stored);
        }
        // The short form leaves out the result code byte.
        reply(m_shortSetResult ? sysEx({0x00, 0x03, 0x00}) : sysEx({0x00, 0x03, 0x00, quint8(code)}));
        return;
    }
    if (known && b4 == 0x03 && b5 == 0x05 && frame.size() == 8) {
        const int p = byteAt(frame, 6);
        // A factory reset gets no reply, unlike a delete.
        if (p == kFactoryResetPedal) {
            emit requestReceived(Request::FactoryReset, frame);
            resetStore();
            ++m_factoryResets;
            return;
        }
        emit requestReceived(Request::Delete, frame);
        // Deleting an out-of-range pedal changes nothing but still gets the confirmation.
        if (p < kPedals)
            for (int m = 0; m < kMessages; ++m)
                setRecord(p, m, defaultRecord(p, m));
        reply(sysEx({0x00, 0x05, 0x00}));
        return;
    }
    emit requestReceived(Request::Unknown, frame);
}

void PedalSimulator::handleBootCommand(const QByteArray& frame)
{
    // The payload is the frame minus its three head bytes and the closing CR LF.
    const QByteArray payload = frame.mid(3, frame.size() - 5);
    const bool boot = m_mode == Mode::Bootloader;
    if (payload == QByteArray::fromHex("0001")) {
        emit requestReceived(Request::Identity, frame);
        // The bootloader always answers Identity, optionally followed by the version; application
        // mode answers only when m_answerIdentity is set.
        if (!boot && !m_answerIdentity)
            return;
        reply(bootFrame(m_model));
        if (boot && m_versionWithModel)
            reply(bootFrame(m_version));
    } else if (payload == QByteArray::fromHex("0003")) {
        emit requestReceived(Request::VersionRequest, frame);
        reply(bootFrame(m_version));
    } else if (payload == QByteArray::fromHex("0009") && !boot) {
        emit requestReceived(Request::EnterBootloader, frame);
        if (m_reenumerate)
            reenumerate();
        else
            setMode(Mode::Bootloader);
        emit enteredBootloader();
    } else if (payload == QByteArray::fromHex("0002") && boot) {
        emit requestReceived(Request::Erase, frame);
        m_image.clear();
        m_blocks = 0;
        // An erase clears the image. A vanish hangs up halfway through the erase delay; otherwise
        // finishErase() runs after the delay, and with erase answers off the erase never
        // completes.
        if (m_vanishDuringErase)
            QTimer::singleShot(m_eraseDelayMs / 2, this, &PedalSimulator::hangUp);
        else if (m_answerErase)
            m_eraseTimer.start(m_eraseDelayMs);
    } else {
        emit requestReceived(Request::Unknown, frame);
    }
}

// --- bootloader image ---

void PedalSimulator::finishErase()
{
    m_erased = true;
    m_blockBuffer.clear();
    // Bytes that arrived during the erase become the first image bytes, taken after the ERASE END
    // reply.
    const QByteArray early = std::exchange(m_rx, {});
    switch (m_eraseEndForm) {
    case EraseEndForm::Framed:
        reply(bootFrame("ERASE END"));
        break;
    case EraseEndForm::BareCrLf:
        reply(QByteArrayLiteral("ERASE END\r\n"));
        break;
    case EraseEndForm::BareLf:
        reply(QByteArrayLiteral("ERASE END\n"));
        break;
    }
    emit eraseDone();
    if (!early.isEmpty())
        takeImageBytes(early);
}

// Full kBlockSize blocks are cut off and acked. A remainder is finished at once when the known
// image size is reached, or otherwise by the quiet timer: no new bytes within m_quietMs makes it
// the final short block.
void PedalSimulator::takeImageBytes(const QByteArray& bytes)
{
    m_blockBuffer += bytes;
    while (m_blockBuffer.size() >= kBlockSize) {
        const QByteArray block = m_blockBuffer.left(kBlockSize);
        m_blockBuffer.remove(0, kBlockSize);
        finishBlock(block);
        // finishBlock() may hang up, and nothing more can be delivered once it does.
        if (!isRunning())
            return;
    }
    if (m_blockBuffer.isEmpty()) {
        m_quietTimer.stop();
    } else if (m_expectedImageSize > 0) {
        if (m_image.size() + m_blockBuffer.size() >= m_expectedImageSize)
            finishBlock(std::exchange(m_blockBuffer, {}));
    } else {
        m_quietTimer.start(m_quietMs);
    }
}

void PedalSimulator::finishBlock(const QByteArray& block)
{
    const int index = m_blocks++;
    m_image += block;
    emit blockReceived(index, block);
    if (index == m_vanishAfterBlock) {
        hangUp();
        return;
    }
    if (m_droppedAcks.contains(index))
        return;
    // The last block is known by the total size when it is set, otherwise as any block shorter
    // than kBlockSize.
    const bool last = m_expectedImageSize > 0 ? m_image.size() >= m_expectedImageSize : block.size() < kBlockSize;
    if (m_dropLastAck && last)
        return;
    const QByteArray ack = m_altAck ? alternativeChunkAck() : chunkAck();
    const int delay = m_ackDelays.value(index, 0);
    // Split acks go straight to enqueue() in two parts with the given pause, bypassing the junk
    // and merge handling of reply(), so m_dropReplies is checked here.
    if (m_splitAcks.contains(index)) {
        if (!m_dropReplies)
            enqueue(ack, m_replyDelayMs + delay, 2, m_splitAcks.value(index));
        return;
    }
    // A doubled ack sends two copies in one write.
    reply(m_doubledAcks.contains(index) ? ack + ack : ack, delay);
}

// --- sending ---

QByteArray PedalSimulator::bootFrame(const QByteArray& payload)
{
    // Example: the payload "AB" gives AA CC 02, then 'A' and 'B', then CR LF.
    QByteArray frame = QByteArray::fromHex("AACC");
    frame.append(char(payload.size()));
    frame.append(payload);
    frame.append("\r\n");
    return frame;
}

// At least one part and no negative pause.
void PedalSimulator::setSplitReplies(int parts, int pauseMs)
{
    m_splitParts = std::max(1, parts);
    m_splitPauseMs = std::max(0, pauseMs);
}

// Holds the next count replies and sends them as one write; a count of 0 or less turns merging
// off.
void PedalSimulator::mergeNextReplies(int count)
{
    m_mergeCount = count;
    m_mergeHeld = 0;
    m_mergeBuffer.clear();
}

void PedalSimulator::reply(const QByteArray& bytes, int extraDelayMs)
{
    if (m_dropReplies || !isRunning())
        return;
    // Junk set earlier goes out once, in front of the next reply.
    QByteArray out = std::exchange(m_junk, {}) + bytes;
    if (m_mergeCount > 0) {
        m_mergeBuffer += out;
        if (++m_mergeHeld < m_mergeCount)
            return;
        out = std::exchange(m_mergeBuffer, {});
        m_mergeCount = 0;
        m_mergeHeld = 0;
    }
    enqueue(out, m_replyDelayMs + extraDelayMs, m_splitParts, m_splitPauseMs);
}

void PedalSimulator::enqueue(const QByteArray& bytes, int delayMs, int parts, int pauseMs)
{
    if (bytes.isEmpty() || !isRunning())
        return;
    // parts is capped at the byte count and the step rounds up: 10 bytes in 3 parts give pieces of
    // 4, 4 and 2.
    parts = std::min(parts, bytes.size());
    const int step = (bytes.size() + parts - 1) / parts;
    // A due time never falls below the last queued one, so entries stay in order even when a later
    // call asks for a shorter delay.
    qint64 due = std::max(m_clock.elapsed() + delayMs, m_lastDueMs);
    for (int offset = 0; offset < bytes.size(); offset += step) {
        m_out.append({bytes.mid(offset, step), due});
        m_lastDueMs = due;
        due += pauseMs;
    }
    pump();
}

// One queued entry is one write() on the master, so split parts stay apart.
void PedalSimulator::pump()
{
    // Entries are written in order once due; a full pty leaves the rest queued and turns the write
    // notifier on.
    if (!isRunning())
        return;
    const int fd = m_pty->masterFd();
    auto writeSome = [fd](QByteArray& bytes) {
        while (!bytes.isEmpty()) {
            const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
            if (n > 0) {
                bytes.remove(0, int(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return false;
            } else {
                // Any other write error drops the entry rather than retrying it.
                bytes.clear(); // the line is gone; nothing can be delivered
                return true;
            }
        }
        return true;
    };
    // Bytes left from an entry the pty could not take earlier go out before any newer entry.
    if (!m_stalled.isEmpty() && !writeSome(m_stalled)) {
        m_writeNotifier->setEnabled(true);
        return;
    }
    const qint64 now = m_clock.elapsed();
    while (!m_out.isEmpty() && m_out.first().dueMs <= now) {
        m_stalled = m_out.takeFirst().bytes;
        if (!writeSome(m_stalled)) {
            // The pty is full (the application is not reading); go on when it drains.
            m_writeNotifier->setEnabled(true);
            return;
        }
    }
    m_writeNotifier->setEnabled(false);
    // The timer is set for the next entry not yet due.
    if (!m_out.isEmpty())
        m_outTimer.start(int(std::max<qint64>(0, m_out.first().dueMs - now)));
}

void PedalSimulator::onWritable()
{
    m_writeNotifier->setEnabled(false);
    pump();
}

// --- live pedal data ---

QByteArray PedalSimulator::liveFrame(int messageNumber, quint8 status, quint8 data1, quint8 data2)
{
    // Example: message number 3 gives a first byte of 0x30; only its low four bits are kept.
    QByteArray frame(4, 0);
    frame[0] = char((messageNumber & 0x0F) << 4);
    frame[1] = char(status);
    frame[2] = char(data1);
    frame[3] = char(data2);
    return frame;
}

PedalSimulator::LiveGenerator PedalSimulator::ccSweep(int messageNumber, int channel, int controller)
{
    // channel is counted from 1: channel 1 gives status B0.
    const quint8 status = quint8(0xB0 | ((channel - 1) & 0x0F));
    return [=](quint64 n) {
        // The value rises with the step up to 127, then falls as 254 - step; for example step 130
        // gives 124.
        const int step = int(n % kSweepLength);
        const int value = step <= 127 ? step : 254 - step;
        return liveFrame(messageNumber, status, quint8(controller), quint8(value));
    };
}

void PedalSimulator::sendLiveFrame(int messageNumber, quint8 status, quint8 data1, quint8 data2)
{
    enqueue(liveFrame(messageNumber, status, data1, data2), 0, 1, 0);
}

// A rate of 0 or less, no generator, or no running line leaves the timer off, though the settings
// are still stored. A count of 0 means no limit.
void PedalSimulator::startLiveFrames(double framesPerSecond, LiveGenerator generator, quint64 count)
{
    m_liveGenerator = std::move(generator);
    m_liveRate = framesPerSecond;
    m_liveLimit = count;
    m_liveSent = 0;
    if (m_liveRate <= 0 || !m_liveGenerator || !isRunning())
        return;
    m_liveClock.start();
    m_liveTimer.start();
    liveTick();
}

void PedalSimulator::stopLiveFrames()
{
    m_liveTimer.stop();
}

void PedalSimulator::liveTick()
{
    // Frame n falls due at n / rate seconds after the start; the first goes at once.
    quint64 due = quint64(std::floor(double(m_liveClock.nsecsElapsed()) * 1e-9 * m_liveRate)) + 1;
    if (m_liveLimit > 0)
        due = std::min(due, m_liveLimit);
    QByteArray batch;
    for (; m_liveSent < due; ++m_liveSent)
        batch += m_liveGenerator(m_liveSent);
    enqueue(batch, 0, 1, 0);
    if (m_liveLimit > 0 && m_liveSent >= m_liveLimit) {
        m_liveTimer.stop();
        emit liveFramesFinished();
    }
}

void PedalSimulator::clearAckFaults()
{
    m_droppedAcks.clear();
    m_ackDelays.clear();
    m_splitAcks.clear();
    m_doubledAcks.clear();
    m_dropLastAck = false;
}

bool PedalSimulator::eraseDuringImage(const QByteArray& chunk)
{
    static const QByteArray erase = QByteArray::fromHex("AACC0200020D0A");
    // Only with m_eraseRestarts, and only for a chunk that begins with the complete erase command
    // frame; image mode then ends and the chunk is parsed, starting a new erase.
    if (!m_eraseRestarts || !chunk.startsWith(erase))
        return false;
    m_erased = false;
    m_blockBuffer.clear();
    m_quietTimer.stop();
    return true;
}

// --- paced exchange faults ---

void PedalSimulator::vanishAtQuery(int n)
{
    // n counts from the next query: 0 means the very next one. dropQueryReplyAt() and
    // misdirectQueryReplyAt() count the same way.
    m_vanishQuery = m_queriesSeen + n;
}

void PedalSimulator::vanishAtSet(int n)
{
    m_vanishSet = m_setsSeen + n;
}

void PedalSimulator::dropQueryReplyAt(int n)
{
    m_dropQueries.insert(m_queriesSeen + n);
}

void PedalSimulator::misdirectQueryReplyAt(int n)
{
    m_misdirectQueries.insert(m_queriesSeen + n);
}

// Applies to each later accepted set; an index outside 6 to kRecordSize - 2 turns it off.
void PedalSimulator::setStoreAlteration(int byte, quint8 value)
{
    m_alterByte = byte;
    m_alterValue = value;
}
