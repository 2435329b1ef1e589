#pragma once

#include "engine/protocol/msg_package.h"

#include <QByteArray>
#include <QVector>

// The controller sends three kinds of traffic over one port: our SysEx replies
// (F0 00 21 5E ... F7), 4-byte live MIDI event frames, and bootloader lines
// (AA CC N payload CR LF). StreamParser walks the byte stream once, classifying each
// byte as part of one of them or as other bytes (junk, or plain text lines of a
// bootloader); SerialPort::readDataSlot feeds it every read.
namespace ReceiveFraming {

// Status bytes of live events: channel messages 0x80..0xEF and the real-time
// messages clock, start, continue and stop.
bool isEventStatus(quint8 status);

// The longest unit the parser may wait for: a bootloader line with 255 payload bytes
// in its alternative form (one extra 00 after the length byte).
constexpr int maxPendingLength = 3 + 1 + 255 + 2;
// Other bytes are held until a line end, at most this many.
constexpr int maxTextLength = 256;
// A query reply comes in 24 bytes, or in 23 from older firmware. 23 bytes ending in F7
// are told apart only by the next byte: when the line then stays quiet this long, they
// are the short form. Far below the 1000 ms a paced request waits for its reply.
constexpr int shortFormQuietMs = 30;

// What one read produced, in the order the receive path reports it.
struct ReadResult
{
    // Bootloader lines completed by this read, and the other bytes (text lines, junk)
    // between frames, in stream order: what the bootloader recognisers look at.
    QByteArray bootloaderText;
    // Live frames and replies completed by this read, in stream order.
    QVector<Protocol::MsgPackage> packages;
    // Value of the last capability report among the packages, -1 when none.
    int capability = -1;
};

class StreamParser
{
public:
    // Parses one read. Bytes of a unit that is not complete yet are kept and parsed
    // with the next read.
    ReadResult feed(const QByteArray& chunk);
    // The line has been quiet since the last read: a held reply that is complete in its
    // shorter form (a 23-byte query reply) is taken as that. Anything else stays held.
    ReadResult settle();
    // Whether the held bytes are such a reply, which settle() would complete.
    bool awaitsQuiet() const;
    // Forgets everything held (a new connection).
    void reset();

    // Bytes of an incomplete unit held for the next read (never more than maxPendingLength).
    const QByteArray& pending() const { return m_pending; }
    // Other bytes held until their line ends (never more than maxTextLength).
    const QByteArray& heldText() const { return m_text; }

private:
    ReadResult parse(const QByteArray& data, bool quiet);
    void flushText(ReadResult& out);

    QByteArray m_pending;
    QByteArray m_text;
};

} // namespace ReceiveFraming
