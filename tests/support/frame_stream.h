#pragma once

// Streams of well-formed controller traffic, for the property of the receive parser:
// any such stream, cut into reads at any points, parses to exactly its frames, in
// order, and nothing else. Used by the unit test (seeded random numbers) and by the
// fuzz harness (the fuzz input chooses), so both check the same property.

#include "engine/device/receive_framing.h"

#include <QByteArray>
#include <QVector>

#include <functional>

namespace FrameStream {

// Returns a number in 0 .. bound-1. The helpers below take any callable of this
// shape; the fuzz harness passes its own so that no call goes through std::function.
using Choose = std::function<quint32(quint32 bound)>;

struct Expected
{
    QVector<Protocol::MsgPackage> packages;
    QByteArray text; // bootloader lines and text lines, in order
    int capability = -1;
};

template <typename ChooseFn>
quint8 dataByte(ChooseFn& choose)
{
    return quint8(choose(0x80));
}

template <typename ChooseFn>
QByteArray reply(ChooseFn& choose, std::initializer_list<int> body)
{
    static const QByteArray header = QByteArray::fromHex("F0 00 21 5E");
    QByteArray frame = header;
    frame.reserve(header.size() + int(body.size()) + 1);
    for (const int b : body)
        frame.append(char(b < 0 ? dataByte(choose) : b));
    frame.append(char(0xF7));
    return frame;
}

// Appends one unit to the stream and what it must yield to `expected`.
template <typename ChooseFn>
void appendUnit(ChooseFn& choose, QByteArray& stream, Expected& expected)
{
    static const quint8 realTime[] = {0xF8, 0xFA, 0xFB, 0xFC};
    const auto package = [&](int kind, const QByteArray& frame) {
        stream.append(frame);
        expected.packages.append({kind, frame});
    };
    const auto text = [&](const QByteArray& bytes) {
        stream.append(bytes);
        expected.text.append(bytes);
    };
    constexpr int D = -1; // a data byte below 0x80
    switch (choose(10)) {
    case 0:
        package(Protocol::HandshakeReply, reply(choose, {D, int(choose(10))}));
        break;
    case 1: { // capability report: any value, F7 included
        const int value = int(choose(256));
        package(Protocol::HandshakeReply, reply(choose, {value}));
        expected.capability = value;
        break;
    }
    case 2:
        package(Protocol::SetResult, reply(choose, {D, 0x03, D, int(choose(4))}));
        break;
    case 3:
        package(Protocol::SetResult, reply(choose, {D, 0x03, D}));
        break;
    case 4: { // query reply; the trigger-level bytes 17 and 22 may hold any value
        QByteArray frame = reply(choose, {0x10, 0x04, int(choose(9)), int(choose(16)), D, D, D, D, D, D,
                                          D, D, D, D, D, D, D, D, D});
        frame[17] = char(choose(256));
        frame[22] = char(choose(256));
        if (choose(4) == 0)
            frame[20] = char(0x80); // the long-press marker
        package(Protocol::QueryReply, frame);
        break;
    }
    case 5:
        package(Protocol::DeleteResult, reply(choose, {D, 0x05, D}));
        break;
    case 6:
    case 7: { // live frame; the controller leaves the header's low four bits zero
        QByteArray frame(4, 0);
        frame[0] = char(choose(16) << 4);
        frame[1] = char(choose(5) == 0 ? realTime[choose(4)] : 0x80 + choose(0x70));
        frame[2] = char(dataByte(choose));
        frame[3] = char(dataByte(choose));
        package(Protocol::PedalData, frame);
        break;
    }
    case 8: { // bootloader line, any payload
        const int length = int(choose(8) == 0 ? choose(256) : choose(12));
        QByteArray line = QByteArray::fromHex("AA CC");
        line.append(char(length));
        for (int i = 0; i < length; ++i)
            line.append(char(choose(256)));
        line.append("\r\n");
        text(line);
        break;
    }
    default:
        if (choose(2) == 0) {
            text(QByteArray::fromHex("AA CC 02 00 36 34 0D 0A")); // the alternative acknowledgement
        } else { // a plain text line, as a bootloader may send
            QByteArray line;
            for (int i = int(choose(20)); i > 0; --i)
                line.append(char(0x20 + choose(0x5F)));
            line.append("\r\n");
            text(line);
        }
        break;
    }
}

// Feeds `stream` in reads whose sizes `choose` picks (1 .. maxRead bytes) and
// collects what the parser produced.
template <typename ChooseFn>
Expected parseInReads(ChooseFn& choose, const QByteArray& stream, int maxRead,
                      ReceiveFraming::StreamParser& parser, bool* bounded = nullptr)
{
    Expected got;
    got.packages.reserve(stream.size() / 4 + 1); // no unit is shorter than a live frame
    if (bounded)
        *bounded = true;
    for (int pos = 0; pos < stream.size();) {
        const int size = std::min(int(choose(quint32(maxRead))) + 1, stream.size() - pos);
        const ReceiveFraming::ReadResult r = parser.feed(QByteArray::fromRawData(stream.constData() + pos, size));
        pos += size;
        got.packages += r.packages;
        got.text += r.bootloaderText;
        if (r.capability >= 0)
            got.capability = r.capability;
        if (bounded && (parser.pending().size() > ReceiveFraming::maxPendingLength
                        || parser.heldText().size() > ReceiveFraming::maxTextLength))
            *bounded = false;
    }
    return got;
}

inline bool samePackages(const QVector<Protocol::MsgPackage>& a, const QVector<Protocol::MsgPackage>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).cmdType != b.at(i).cmdType || a.at(i).frame != b.at(i).frame)
            return false;
    }
    return true;
}

} // namespace FrameStream
