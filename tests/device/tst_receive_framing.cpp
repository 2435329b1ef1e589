// The receive path: one byte stream in, live events, bootloader text and SysEx
// replies out — first as the pure unit, then through the real SerialPort on a pty.
#include "engine/device/receive_framing.h"
#include "device/serialport.h"
#include "support/frame_stream.h"
#include "support/pty_pair.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using ReceiveFraming::ReadResult;

namespace {

// QByteArray::fromHex skips the spaces between byte pairs.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Renders a package as cmdType, a colon and its bytes in lower-case hex separated by spaces, the
// form the data rows use. Kind 0 is a handshake reply, 2 a query reply and 4 a live event, as
// serialPortDeliversInOrder confirms through Protocol.
QString describe(const Protocol::MsgPackage& package)
{
    return QStringLiteral("%1:%2").arg(package.cmdType).arg(QString::fromLatin1(package.frame.toHex(' ')));
}

const char* const handshake4 = "F0 00 21 5E 01 04 F7";
const char* const setOk = "F0 00 21 5E 00 03 00 00 F7";
// The 24-byte form; some rows change byte 17 or byte 22 before using it.
const char* const queryReply =
    "F0 00 21 5E 10 04 00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 00 F7";
// The same record from older firmware: no byte 22.
const char* const shortQueryReply =
    "F0 00 21 5E 10 04 00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 F7";
// Stands in a list of reads for the line going quiet after the read before.
const QByteArray quiet;

} // namespace

// Lets a QList<QByteArray> be a data column.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestReceiveFraming : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the reads as they arrive (an empty one: the line went quiet), every package in emission order
    // ("kind:hex"), the bootloader text handed on, what is held, and the capability.
    void reads_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("packages");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<int>("capability");

        // An empty value for the text and held columns.
        const QByteArray none;
        // A bootloader line; every row that uses it expects it whole in the text column and never
        // as a package.
        const QByteArray versionLine = hex("AA CC 06") + "V1.0.3\r\n";
        // Two replies in one read become two packages in order.
        QTest::newRow("two replies in one read")
            << QList<QByteArray>{hex(handshake4) + hex(setOk)}
            << QStringList{"0:f0 00 21 5e 01 04 f7", "1:f0 00 21 5e 00 03 00 00 f7"} << none << none << -1;
        // The reply is cut at byte 10: the first read yields nothing, and the second yields the
        // whole reply.
        QTest::newRow("reply split over two reads")
            << QList<QByteArray>{hex(queryReply).left(10), hex(queryReply).mid(10)}
            << QStringList{QString("2:") + hex(queryReply).toHex(' ')} << none << none << -1;
        // Live events are taken four bytes at a time, so a 16-byte read gives four events.
        QTest::newRow("four live events in one read")
            << QList<QByteArray>{hex("00 B0 07 00 00 B0 07 40 10 90 3C 64 00 E0 00 40")}
            << QStringList{"4:00 b0 07 00", "4:00 b0 07 40", "4:10 90 3c 64", "4:00 e0 00 40"} << none << none
            << -1;
        QTest::newRow("real-time events")
            << QList<QByteArray>{hex("00 FA 00 00 00 FC 00 00 00 F8 00 00 00 FB 00 00")}
            << QStringList{"4:00 fa 00 00", "4:00 fc 00 00", "4:00 f8 00 00", "4:00 fb 00 00"} << none << none
            << -1;
        // The cuts fall mid-frame at different offsets, yet each event comes out once and whole.
        QTest::newRow("live frame split over three reads")
            << QList<QByteArray>{hex("00 B0 07 01 00"), hex("B0"), hex("07 02 00 B0 07 03")}
            << QStringList{"4:00 b0 07 01", "4:00 b0 07 02", "4:00 b0 07 03"} << none << none << -1;
        // The two trailing bytes of an unfinished live frame stay pending.
        QTest::newRow("start of a live frame is held")
            << QList<QByteArray>{hex("00 B0 07 01 00 B0")} << QStringList{"4:00 b0 07 01"} << none << hex("00 B0")
            << -1;
        // A Pitch Bend trigger level of 400 puts 0x90 in byte 17; the reply is one
        // package and no live event, whole or split anywhere.
        QByteArray level400 = hex(queryReply);
        level400[17] = char(0x90);
        level400[22] = char(0x01);
        QTest::newRow("query reply with a status byte inside")
            << QList<QByteArray>{level400} << QStringList{QString("2:") + level400.toHex(' ')} << none << none
            << -1;
        // The cut falls right at the byte that looks like a status byte; the reply must still come
        // out as one package.
        QTest::newRow("query reply with a status byte inside, split at it")
            << QList<QByteArray>{level400.left(17), level400.mid(17)}
            << QStringList{QString("2:") + level400.toHex(' ')} << none << none << -1;
        // After a reply the parser goes straight back to live framing.
        QTest::newRow("set result then a live event")
            << QList<QByteArray>{hex(setOk) + hex("00 B0 07 40")}
            << QStringList{"1:f0 00 21 5e 00 03 00 00 f7", "4:00 b0 07 40"} << none << none << -1;
        QTest::newRow("handshake then a live event")
            << QList<QByteArray>{hex(handshake4) + hex("00 B0 07 40")}
            << QStringList{"0:f0 00 21 5e 01 04 f7", "4:00 b0 07 40"} << none << none << -1;
        // Leading junk is handed on as text rather than lost, and the reply after it is still
        // found.
        QTest::newRow("junk before a reply")
            << QList<QByteArray>{hex("01 02 03") + hex(handshake4)} << QStringList{"0:f0 00 21 5e 01 04 f7"}
            << hex("01 02 03") << none << -1;
        // A group outside the event set is passed on as text, and framing resumes at the next four
        // bytes.
        QTest::newRow("groups outside the event class are junk")
            << QList<QByteArray>{hex("00 F9 00 00 00 B0 01 02")} << QStringList{"4:00 b0 01 02"}
            << hex("00 F9 00 00") << none << -1;
        // Besides a kind 0 package, the result carries the capability in the last column.
        QTest::newRow("capability report")
            << QList<QByteArray>{hex("F0 00 21 5E 03 F7")} << QStringList{"0:f0 00 21 5e 03 f7"} << none << none
            << 3;
        QTest::newRow("capability report then handshake")
            << QList<QByteArray>{hex("F0 00 21 5E 0F F7") + hex(handshake4)}
            << QStringList{"0:f0 00 21 5e 0f f7", "0:f0 00 21 5e 01 04 f7"} << none << none << 15;
        // A whole line produces text only, with no package.
        QTest::newRow("bootloader line gives no package")
            << QList<QByteArray>{versionLine} << QStringList() << versionLine << none << -1;
        QTest::newRow("bootloader line split over two reads")
            << QList<QByteArray>{versionLine.left(5), versionLine.mid(5)} << QStringList() << versionLine << none
            << -1;
        // A line cut between two reads has live events on both sides; the text comes out whole,
        // and the events keep their order.
        QTest::newRow("bootloader line between live events")
            << QList<QByteArray>{hex("00 B0 07 01") + versionLine.left(2), versionLine.mid(2) + hex("00 B0 07 02")}
            << QStringList{"4:00 b0 07 01", "4:00 b0 07 02"} << versionLine << none << -1;
        // An acknowledgement with the same prefix and a CR LF ending is treated as a line, and the
        // event after it is still found.
        QTest::newRow("alternative acknowledgement is a line")
            << QList<QByteArray>{hex("AA CC 02 00 36 34 0D 0A 00 B0 07 02")} << QStringList{"4:00 b0 07 02"}
            << hex("AA CC 02 00 36 34 0D 0A") << none << -1;
        // Text without the prefix, split mid-line, is gathered until the CR LF.
        QTest::newRow("plain text line split over two reads")
            << QList<QByteArray>{QByteArray("ZRT-10 B"), QByteArray("L V1.0\r\n")} << QStringList()
            << QByteArray("ZRT-10 BL V1.0\r\n") << none << -1;
        // The parser does not tell this 7-byte result from a handshake reply, so it comes out as
        // kind 0; the 8-byte form below gets kind 3.
        QTest::newRow("7-byte delete result reads as handshake")
            << QList<QByteArray>{hex("F0 00 21 5E 00 05 F7")} << QStringList{"0:f0 00 21 5e 00 05 f7"} << none
            << none << -1;
        QTest::newRow("8-byte delete result")
            << QList<QByteArray>{hex("F0 00 21 5E 00 05 00 F7")} << QStringList{"3:f0 00 21 5e 00 05 00 f7"}
            << none << none << -1;
        QTest::newRow("8-byte set result")
            << QList<QByteArray>{hex("F0 00 21 5E 00 03 00 F7")} << QStringList{"1:f0 00 21 5e 00 03 00 f7"}
            << none << none << -1;
        // The first 12 bytes of a reply are held, neither dropped nor passed on as text.
        QTest::newRow("incomplete reply waits")
            << QList<QByteArray>{hex("00 B0 07 40") + hex(queryReply).left(12)} << QStringList{"4:00 b0 07 40"}
            << none << hex(queryReply).left(12) << -1;
        // A frame of no known reply shape gives neither a package nor text.
        QTest::newRow("unknown frame shape dropped")
            << QList<QByteArray>{hex("F0 00 21 5E 10 09 01 02 03 04 F7")} << QStringList() << none
            << hex("F7") << -1; // the last byte may still begin a live frame
        // A reply start is interrupted by a new one: the broken bytes go to text, and the full
        // reply after them is parsed.
        QTest::newRow("broken frame before a reply")
            << QList<QByteArray>{hex("F0 00 21"), hex(setOk)} << QStringList{"1:f0 00 21 5e 00 03 00 00 f7"}
            << hex("F0 00 21") << none << -1;
        // A query reply cut short: once 24 bytes are in, the parser gives up on it and
        // finds the live events that followed.
        QTest::newRow("truncated query reply then live events")
            << QList<QByteArray>{hex(queryReply).left(9), hex("00 B0 07 01 00 B0 07 02 00 B0 07 03 00 B0 07 04")}
            << QStringList{"4:00 b0 07 01", "4:00 b0 07 02", "4:00 b0 07 03", "4:00 b0 07 04"}
            << hex(queryReply).left(9) << none << -1;
        QByteArray trigger247 = hex(queryReply);
        trigger247[17] = char(0xF7);
        // An F7 at byte 17 must not end the 24-byte reply early.
        QTest::newRow("query reply with F7 as trigger byte")
            << QList<QByteArray>{trigger247} << QStringList{QString("2:") + trigger247.toHex(' ')} << none << none
            << -1;
        QByteArray trigger240 = hex(queryReply);
        trigger240[17] = char(0xF0);
        // An F0 at byte 17 must not start a new reply, even when the read is cut just after it.
        QTest::newRow("query reply with F0 as trigger byte, split")
            << QList<QByteArray>{trigger240.left(18), trigger240.mid(18)}
            << QStringList{QString("2:") + trigger240.toHex(' ')} << none << none << -1;
        // Live events of message 16 start with F0; they begin no reply.
        QTest::newRow("events of message 16 over two reads")
            << QList<QByteArray>{hex("F0 B0 07 01 F0 B0 07 02 F0"), hex("B0 07 03")}
            << QStringList{"4:f0 b0 07 01", "4:f0 b0 07 02", "4:f0 b0 07 03"} << none << none << -1;
        // After a message-16 event, a real reply is still recognised.
        QTest::newRow("event of message 16 then a reply")
            << QList<QByteArray>{hex("F0 B0 07 01") + hex(setOk)}
            << QStringList{"4:f0 b0 07 01", "1:f0 00 21 5e 00 03 00 00 f7"} << none << none << -1;

        // The 23-byte query reply: the byte after it, or the quiet after it, ends it.
        const QByteArray shortReply = hex(shortQueryReply);
        const QString shortPackage = QString("2:") + shortReply.toHex(' ');
        // An empty read stands for quiet; it completes the 23-byte form.
        QTest::newRow("23-byte reply ending a read, then quiet")
            << QList<QByteArray>{shortReply, quiet} << QStringList{shortPackage} << none << none << -1;
        QTest::newRow("23-byte reply split, then quiet")
            << QList<QByteArray>{shortReply.left(9), shortReply.mid(9), quiet} << QStringList{shortPackage} << none
            << none << -1;
        // Without quiet, the 23-byte form cannot be told from the start of a 24-byte reply, so all
        // of it stays pending.
        QTest::newRow("23-byte reply ending a read is held until quiet")
            << QList<QByteArray>{shortReply} << QStringList() << none << shortReply << -1;
        // A byte arriving after the 23-byte form ends it at once.
        QTest::newRow("23-byte reply then a live event")
            << QList<QByteArray>{shortReply + hex("00 B0 07 40")} << QStringList{shortPackage, "4:00 b0 07 40"}
            << none << none << -1;
        QTest::newRow("23-byte reply, a live event in the next read")
            << QList<QByteArray>{shortReply, hex("00 B0 07 40")} << QStringList{shortPackage, "4:00 b0 07 40"}
            << none << none << -1;
        QTest::newRow("23-byte reply then a 24-byte reply")
            << QList<QByteArray>{shortReply + hex(queryReply)}
            << QStringList{shortPackage, QString("2:") + hex(queryReply).toHex(' ')} << none << none << -1;
        // Back to back, the second reply's first byte ends the first reply.
        QTest::newRow("two 23-byte replies, then quiet")
            << QList<QByteArray>{shortReply + shortReply, quiet} << QStringList{shortPackage, shortPackage} << none
            << none << -1;
        // A following bootloader line ends it as well.
        QTest::newRow("23-byte reply then a bootloader line")
            << QList<QByteArray>{shortReply, versionLine} << QStringList{shortPackage} << versionLine << none << -1;
        // A 24-byte reply whose trigger-level high byte is F7 looks like the short form
        // until its last byte: without quiet in between it stays one reply.
        QByteArray highF7 = hex(queryReply);
        highF7[22] = char(0xF7);
        // The cut falls after byte 22, where the short form would end; the last byte arrives in
        // the next read.
        QTest::newRow("24-byte reply with F7 at byte 22, cut after it")
            << QList<QByteArray>{highF7.left(23), highF7.mid(23)} << QStringList{QString("2:") + highF7.toHex(' ')}
            << none << none << -1;
        // Quiet after a full 24-byte reply changes nothing.
        QTest::newRow("24-byte reply ending a read, then quiet")
            << QList<QByteArray>{hex(queryReply), quiet} << QStringList{QString("2:") + hex(queryReply).toHex(' ')}
            << none << none << -1;
        // Quiet completes nothing else: a reply or live frame cut short keeps waiting.
        QTest::newRow("quiet keeps an incomplete reply")
            << QList<QByteArray>{hex(queryReply).left(12), quiet} << QStringList() << none
            << hex(queryReply).left(12) << -1;
        // Quiet in the middle does not split the reply.
        QTest::newRow("quiet within a reply")
            << QList<QByteArray>{hex(queryReply).left(12), quiet, hex(queryReply).mid(12)}
            << QStringList{QString("2:") + hex(queryReply).toHex(' ')} << none << none << -1;
        // 22 bytes is one short of the short form, so quiet does not complete it.
        QTest::newRow("quiet keeps a 22-byte start")
            << QList<QByteArray>{shortReply.left(22), quiet} << QStringList() << none << shortReply.left(22) << -1;
        QTest::newRow("quiet keeps a live frame's start")
            << QList<QByteArray>{hex("00 B0 07"), quiet, hex("01")} << QStringList{"4:00 b0 07 01"} << none << none
            << -1;
    }
    void reads()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, packages);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, held);
        QFETCH(int, capability);

        // Each row starts with a fresh parser, so state carries only across that row's reads.
        ReceiveFraming::StreamParser parser;
        QStringList seen;
        QByteArray seenText;
        int lastCapability = -1;
        for (const QByteArray& read : reads) {
            // An empty read calls settle instead of feed.
            const ReadResult result = read.isEmpty() ? parser.settle() : parser.feed(read);
            for (const auto& p : result.packages)
                seen << describe(p);
            seenText += result.bootloaderText;
            // A result with no report carries -1, so only real reports overwrite the last one
            // seen.
            if (result.capability >= 0)
                lastCapability = result.capability;
        }
        QCOMPARE(seen, packages);
        QCOMPARE(seenText.toHex(' '), text.toHex(' '));
        // pending() is what the parser still holds after the last read.
        QCOMPARE(parser.pending().toHex(' '), held.toHex(' '));
        QCOMPARE(lastCapability, capability);
    }

    // Any stream of well-formed frames, cut into reads anywhere, yields exactly its
    // frames in order and its bootloader lines, and nothing else.
    void wellFormedStreamsCutAnywhere_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("maxRead");
        // Six seeds, each at two read sizes: up to 8 bytes cuts most frames, and up to 300 puts
        // many frames in one read.
        for (quint32 seed = 1; seed <= 6; ++seed) {
            QTest::addRow("seed %u, reads up to 8 bytes", seed) << seed << 8;
            QTest::addRow("seed %u, reads up to 300 bytes", seed) << seed << 300;
        }
    }
    void wellFormedStreamsCutAnywhere()
    {
        QFETCH(quint32, seed);
        QFETCH(int, maxRead);
        QRandomGenerator random(seed);
        const FrameStream::Choose choose = [&random](quint32 bound) { return random.bounded(bound); };
        // Each row runs 200 streams, each of 1 to 60 units; appendUnit adds the bytes and records
        // what the parser should produce.
        for (int stream = 0; stream < 200; ++stream) {
            QByteArray bytes;
            FrameStream::Expected expected;
            for (int n = int(choose(60)) + 1; n > 0; --n)
                FrameStream::appendUnit(choose, bytes, expected);
            ReceiveFraming::StreamParser parser;
            bool bounded = false;
            // The stream is fed in reads of random size up to maxRead, and the bounded out flag
            // must come back true.
            const FrameStream::Expected got = FrameStream::parseInReads(choose, bytes, maxRead, parser, &bounded);
            if (!FrameStream::samePackages(got.packages, expected.packages) || got.text != expected.text)
                QFAIL(qPrintable(QStringLiteral("stream %1 parsed wrongly: %2").arg(stream).arg(QString::fromLatin1(bytes.toHex(' ')))));
            QCOMPARE(got.capability, expected.capability);
            QVERIFY(bounded);
            // After a well-formed stream, nothing may be left pending or as partial text.
            QVERIFY(parser.pending().isEmpty());
            QVERIFY(parser.heldText().isEmpty());
        }
    }

    // Junk never makes the parser hold more than one unit's worth of bytes.
    void junkKeepsTheParserBounded()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quillmar.serial.critical=false")); // junk is logged
        // The fixed seed makes every run feed the same bytes.
        QRandomGenerator random(7);
        ReceiveFraming::StreamParser parser;
        for (int read = 0; read < 2000; ++read) {
            // 2000 reads, each of 1 to 64 random bytes.
            QByteArray chunk(int(random.bounded(64)) + 1, Qt::Uninitialized);
            for (char& c : chunk)
                c = char(random.bounded(256));
            parser.feed(chunk);
            // Both sizes are checked after every read, so an overshoot that later shrinks still
            // fails.
            QVERIFY(parser.pending().size() <= ReceiveFraming::maxPendingLength);
            QVERIFY(parser.heldText().size() <= ReceiveFraming::maxTextLength);
        }
        // Empty rules restore the default logging.
        QLoggingCategory::setFilterRules(QString());
    }

    // The same path through the real port: what the simulator's reads produce.
    void serialPortDeliversInOrder()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        // There is no combo box; the port is used on its own.
        SerialPort port(nullptr, "Quorvane");
        QSignalSpy packages(&port, &SerialPort::pedalMidiDataSignal);
        QSignalSpy raw(&port, &SerialPort::rxBytes);
        // Three spies: decoded packages, every raw read, and completed bootloader text.
        QSignalSpy shown(&port, &SerialPort::showdata);
        QVERIFY(port.open(pty.slavePath(), 115200));
        QCOMPARE(port.baudRate(), 115200);

        const QByteArray versionLine = hex("AA CC 06") + "V1.0.3\r\n";
        // One write holds a live event, a capability report and the first 5 bytes of a line.
        const QByteArray read1 = hex("00 B0 07 40") + hex("F0 00 21 5E 06 F7") + versionLine.left(5);
        QVERIFY(pty.writeToSlave(read1));
        // The live event and the report give two packages; the partial line gives none.
        QTRY_COMPARE(packages.count(), 2);
        QCOMPARE(raw.count(), 1);
        // The raw read is reported once, with its bytes unchanged.
        QCOMPARE(raw.at(0).at(0).toByteArray(), read1);
        // The report sets deviceCaps.
        QCOMPARE(port.deviceCaps, 6);
        QCOMPARE(shown.count(), 0); // the line is not complete yet

        // The rest of the line plus a full reply: the line is shown once, whole.
        QVERIFY(pty.writeToSlave(versionLine.mid(5) + hex(queryReply)));
        QTRY_COMPARE(packages.count(), 3);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toByteArray(), versionLine);
        const auto package = [&](int i) { return packages.at(i).at(0).value<Protocol::MsgPackage>(); };
        QCOMPARE(package(0).cmdType, int(Protocol::PedalData));
        QCOMPARE(package(1).cmdType, int(Protocol::HandshakeReply));
        QCOMPARE(package(2).cmdType, int(Protocol::QueryReply));
        QCOMPARE(package(2).frame, hex(queryReply));
        QVERIFY(port.receiveParser.pending().isEmpty());

        // Opening again starts afresh; the capability is kept.
        QVERIFY(pty.writeToSlave(hex("F0 00 21")));
        // The third raw read leaves a reply start pending.
        QTRY_COMPARE(raw.count(), 3);
        QCOMPARE(port.receiveParser.pending(), hex("F0 00 21"));
        port.close();
        // Reopening clears the pending bytes, while deviceCaps keeps its value.
        QVERIFY(port.open(pty.slavePath(), 115200));
        QVERIFY(port.receiveParser.pending().isEmpty());
        QCOMPARE(port.deviceCaps, 6);
    }

    // A 23-byte reply that ends the traffic is delivered once the line stays quiet; one
    // followed by more bytes is delivered with them. Closing drops a held one.
    void serialPortDeliversShortReplyOnQuiet()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        SerialPort port(nullptr, "Quorvane");
        QSignalSpy packages(&port, &SerialPort::pedalMidiDataSignal);
        QVERIFY(port.open(pty.slavePath(), 115200));
        const auto package = [&](int i) { return packages.at(i).at(0).value<Protocol::MsgPackage>(); };

        // A 23-byte reply on its own must be delivered by the port's own quiet handling; the test
        // never calls settle.
        QVERIFY(pty.writeToSlave(hex(shortQueryReply)));
        QTRY_COMPARE(packages.count(), 1);
        QCOMPARE(package(0).cmdType, int(Protocol::QueryReply));
        QCOMPARE(package(0).frame, hex(shortQueryReply));
        QVERIFY(port.receiveParser.pending().isEmpty());

        // With a live event in the same write, both packages come out without waiting for quiet.
        QVERIFY(pty.writeToSlave(hex(shortQueryReply) + hex("00 B0 07 40")));
        QTRY_COMPARE(packages.count(), 3);
        QCOMPARE(package(1).frame, hex(shortQueryReply));
        QCOMPARE(package(2).frame, hex("00 B0 07 40"));

        // Created here, so it counts only the next read.
        QSignalSpy raw(&port, &SerialPort::rxBytes);
        QVERIFY(pty.writeToSlave(hex(shortQueryReply)));
        QTRY_COMPARE(raw.count(), 1);
        // The port is closed after the read arrives but before the quiet interval ends. Waiting
        // three intervals shows that the held reply is dropped, since the count stays at 3.
        port.close();
        QTest::qWait(3 * ReceiveFraming::shortFormQuietMs);
        QCOMPARE(packages.count(), 3);
    }

    void writesReportedOnce()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        SerialPort port(nullptr, "Quorvane");
        QSignalSpy sent(&port, &SerialPort::txBytes);
        QVERIFY(port.open(pty.slavePath(), 115200));
        port.write(hex(handshake4));
        port.write(hex("AA CC 02 00 01 0D 0A"));
        // Either the wait succeeds or nothing was left queued.
        QVERIFY(port.waitForBytesWritten(1000) || port.bytesToWrite() == 0);
        // Each write is reported once, with its own bytes.
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent.at(0).at(0).toByteArray(), hex(handshake4));
        QCOMPARE(sent.at(1).at(0).toByteArray(), hex("AA CC 02 00 01 0D 0A"));
        // The bytes reach the other end unchanged and in order.
        QCOMPARE(pty.readFromSlave(1000), hex(handshake4) + hex("AA CC 02 00 01 0D 0A"));
    }
};

// Builds the application object and runs the private slots in declaration order.
QTEST_MAIN(TestReceiveFraming)
#include "tst_receive_framing.moc"
