// libFuzzer harness for the serial receive parser, structure-aware. The fuzz input
// is a string of choices: it picks well-formed controller units (replies, live frames,
// bootloader and text lines) and the sizes of the reads the stream is cut into. The
// harness checks the parser's promise on every such stream: exactly the frames sent,
// in order, none invented, the lines handed on whole, nothing held at the end.
//
// The same input, read as raw bytes in reads of its own choosing, then checks that
// arbitrary traffic keeps the parser bounded and every package well-formed.
#include "fuzz_support.h"

#include "engine/device/receive_framing.h"
#include "support/frame_stream.h"

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& stream)
{
    FuzzSupport::fail("fuzz_receive", what, stream);
}

// Hands out the input's bytes as choices; once they run out, every choice is 0.
class Choices
{
public:
    Choices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    quint32 operator()(quint32 bound)
    {
        if (bound <= 1)
            return 0;
        quint32 value = 0;
        for (quint32 range = 1; range < bound && m_pos < m_size; range <<= 8)
            value = (value << 8) | m_data[m_pos++];
        return value % bound;
    }
    bool exhausted() const { return m_pos >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

bool wellFormed(const Protocol::MsgPackage& p)
{
    const QByteArray& f = p.frame;
    if (p.cmdType == Protocol::PedalData)
        return f.size() == 4 && ReceiveFraming::isEventStatus(quint8(f.at(1))) && quint8(f.at(2)) < 0x80
               && quint8(f.at(3)) < 0x80;
    static const QByteArray header = QByteArray::fromHex("F000215E");
    return f.size() >= 6 && f.startsWith(header) && quint8(f.at(f.size() - 1)) == 0xF7;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 1. Well-formed units chosen by the input, cut where the input says.
    {
        Choices choices(data, size);
        QByteArray stream;
        stream.reserve(int(size) * 2);
        FrameStream::Expected expected;
        expected.packages.reserve(int(size)); // each unit takes at least one choice
        while (!choices.exhausted() && stream.size() < 2048)
            FrameStream::appendUnit(choices, stream, expected);
        // The read sizes come from the stream's own bytes, so every cut point is reachable.
        int cut = 0;
        const auto reads = [&stream, &cut](quint32 bound) {
            return quint32(quint8(stream.at(cut++ % stream.size()))) % bound;
        };
        ReceiveFraming::StreamParser parser;
        bool bounded = false;
        const FrameStream::Expected got = FrameStream::parseInReads(reads, stream, 64, parser, &bounded);
        if (!FrameStream::samePackages(got.packages, expected.packages))
            fail("the frames out differ from the frames in", stream);
        if (got.text != expected.text)
            fail("the lines out differ from the lines in", stream);
        if (got.capability != expected.capability)
            fail("wrong capability", stream);
        if (!bounded || !parser.pending().isEmpty() || !parser.heldText().isEmpty())
            fail("bytes held after a complete stream", stream);
    }

    // 2. The raw input as traffic: bounded, and every package well-formed.
    if (size > 0) {
        const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
        ReceiveFraming::StreamParser parser;
        std::size_t pos = 0;
        for (std::size_t read = 0; pos < size; ++read) {
            const std::size_t length = std::min<std::size_t>(std::size_t(data[read % size] % 32) + 1, size - pos);
            const ReceiveFraming::ReadResult r =
                parser.feed(QByteArray::fromRawData(raw.constData() + pos, int(length)));
            pos += length;
            for (const Protocol::MsgPackage& p : r.packages) {
                if (!wellFormed(p))
                    fail("a malformed package", raw);
            }
            if (parser.pending().size() > ReceiveFraming::maxPendingLength
                || parser.heldText().size() > ReceiveFraming::maxTextLength)
                fail("the parser grew beyond one unit", raw);
        }
    }
    return 0;
}
