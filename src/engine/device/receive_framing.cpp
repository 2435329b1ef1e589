#include "engine/device/receive_framing.h"

#include "engine/logging.h"

namespace ReceiveFraming {

bool isEventStatus(quint8 status)
{
    return (status >= 0x80 && status <= 0xEF) || status == 0xF8 || status == 0xFA || status == 0xFB
           || status == 0xFC;
}

namespace {

constexpr quint8 sysexEnd = 0xF7;

enum class Unit {
    Incomplete, // the bytes so far may begin a unit: wait for more
    Other,      // the first byte begins no unit
    Live,       // a 4-byte live frame
    Reply,      // one of our SysEx replies
    Line,       // a bootloader line
};

struct Found
{
    Unit unit = Unit::Other;
    int length = 1;
    int kind = -1; // the package kind of a reply
};

Found incomplete()
{
    return {Unit::Incomplete, 0, -1};
}

Found reply(int length, int kind)
{
    return {Unit::Reply, length, kind};
}

// A live frame: a header byte (message number in the high four bits), an event
// status and two MIDI data bytes, which are below 0x80.
Found liveAt(const quint8* p, int n)
{
    if (n >= 3 && p[2] >= 0x80)
        return {};
    if (n < 4)
        return incomplete();
    if (p[3] >= 0x80)
        return {};
    return {Unit::Live, 4, Protocol::PedalData};
}

// A reply is told by its header F0 00 21 5E, its command byte 5 and the place of its
// end byte; the bytes between are not looked at, as a query reply may carry any
// value in its trigger-level bytes 17 and 22. A 7-byte frame is a handshake reply
// whatever its command byte, and the 6-byte capability report ends at byte 5.
// `quiet`: no byte follows the n bytes for now (the line went quiet after them).
Found replyAt(const quint8* p, int n, bool quiet)
{
    if (n >= 3 && p[2] != 0x21)
        return {};
    if (n >= 4 && p[3] != 0x5E)
        return {};
    if (n < 6)
        return incomplete();
    const quint8 command = p[5];
    if (command == sysexEnd)
        return reply(6, Protocol::HandshakeReply);
    if (n < 7)
        return incomplete();
    if (p[6] == sysexEnd)
        return reply(7, Protocol::HandshakeReply);
    switch (command) {
    case 0x03: // set result, 9 bytes (8 from older firmware)
        if (n < 8)
            return incomplete();
        if (p[7] == sysexEnd)
            return reply(8, Protocol::SetResult);
        if (n < 9)
            return incomplete();
        if (p[8] == sysexEnd)
            return reply(9, Protocol::SetResult);
        return {};
    case 0x05: // delete result, 8 bytes
        if (n < 8)
            return incomplete();
        if (p[7] == sysexEnd)
            return reply(8, Protocol::DeleteResult);
        return {};
    case 0x04: // query reply, 24 bytes; older firmware sends 23, without byte 22
        if (n < 24) {
            // F7 at byte 22 may be the end of the short form or a trigger-level byte of
            // the long one; only the next byte, or the quiet after it, tells.
            if (n == 23 && quiet && p[22] == sysexEnd)
                return reply(23, Protocol::QueryReply);
            return incomplete();
        }
        if (p[23] == sysexEnd)
            return reply(24, Protocol::QueryReply);
        if (p[22] == sysexEnd)
            return reply(23, Protocol::QueryReply);
        return {};
    default:
        return {};
    }
}

// AA CC N, N payload bytes, CR LF. The acknowledgement AA CC 02 00 36 34 CR LF does
// not count the 00 after its length byte; that form is a line too. AA CC that ends
// no line is read as a live frame (program change) when it is one.
Found lineAt(const quint8* p, int n)
{
    if (n < 3)
        return incomplete();
    const int length = p[2] + 5;
    if (n < length)
        return incomplete();
    if (p[length - 2] == 0x0D && p[length - 1] == 0x0A)
        return {Unit::Line, length, -1};
    if (p[3] == 0x00) {
        if (n < length + 1)
            return incomplete();
        if (p[length - 1] == 0x0D && p[length] == 0x0A)
            return {Unit::Line, length + 1, -1};
    }
    return liveAt(p, n);
}

Found unitAt(const quint8* p, int n, bool quiet)
{
    if (n < 2)
        return incomplete(); // any byte may be the header of a live frame
    if (p[0] == 0xAA && p[1] == 0xCC)
        return lineAt(p, n);
    if (p[0] == 0xF0 && p[1] == 0x00)
        return replyAt(p, n, quiet);
    if (isEventStatus(p[1]))
        return liveAt(p, n);
    return {};
}

bool isText(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if ((b < 0x20 || b > 0x7E) && b != '\r' && b != '\n' && b != '\t')
            return false;
    }
    return true;
}

bool endsInText(const QByteArray& held)
{
    if (held.isEmpty())
        return false;
    const quint8 last = quint8(held.back());
    return last == '\r' || (last >= 0x20 && last <= 0x7E);
}

} // namespace

void StreamParser::reset()
{
    m_pending.clear();
    m_text.clear();
}

void StreamParser::flushText(ReadResult& out)
{
    if (m_text.isEmpty())
        return;
    if (isText(m_text))
        qCDebug(lcSerial).noquote() << "text line:" << m_text.toHex(' ');
    else
        qCCritical(lcSerial).noquote() << "malformed serial data," << m_text.size()
                                       << "bytes in no frame:" << m_text.toHex(' ');
    out.bootloaderText.append(m_text);
    m_text.clear();
}

ReadResult StreamParser::feed(const QByteArray& chunk)
{
    if (m_pending.isEmpty())
        return parse(chunk, false);
    QByteArray data = m_pending;
    data.append(chunk);
    return parse(data, false);
}

ReadResult StreamParser::settle()
{
    if (!awaitsQuiet())
        return {};
    const QByteArray data = m_pending;
    return parse(data, true);
}

bool StreamParser::awaitsQuiet() const
{
    const auto* bytes = reinterpret_cast<const quint8*>(m_pending.constData());
    return !m_pending.isEmpty() && unitAt(bytes, m_pending.size(), true).unit != Unit::Incomplete;
}

ReadResult StreamParser::parse(const QByteArray& data, bool quiet)
{
    ReadResult out;
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    const int size = data.size();
    int pos = 0;
    while (pos < size) {
        // CR LF ends a text line even where LF could begin a live frame; so does a bare
        // LF after printable text (bootloaders that end their lines with LF alone).
        const bool lineEnd = bytes[pos] == '\n' && endsInText(m_text);
        const Found found = lineEnd ? Found{} : unitAt(bytes + pos, size - pos, quiet);
        switch (found.unit) {
        case Unit::Incomplete:
            m_pending = QByteArray(data.constData() + pos, size - pos); // a copy: the chunk may be borrowed
            return out;
        case Unit::Other:
            m_text.append(char(bytes[pos]));
            if (lineEnd || m_text.size() >= maxTextLength)
                flushText(out);
            break;
        case Unit::Line:
            flushText(out);
            qCDebug(lcSerial).noquote() << "bootloader line:"
                                        << QByteArray(data.constData() + pos, found.length).toHex(' ');
            out.bootloaderText.append(data.constData() + pos, found.length);
            break;
        case Unit::Reply:
        case Unit::Live: {
            flushText(out);
            Protocol::MsgPackage package{found.kind, QByteArray(data.constData() + pos, found.length)};
            if (found.unit == Unit::Reply && found.length == 6)
                out.capability = bytes[pos + 4];
            qCDebug(lcSerial).noquote() << "Emitting pedalMidiDataSignal with package.frame:"
                                        << package.frame.toHex(' ');
            out.packages.append(std::move(package));
            break;
        }
        }
        pos += found.length;
    }
    m_pending.clear();
    return out;
}

} // namespace ReceiveFraming
