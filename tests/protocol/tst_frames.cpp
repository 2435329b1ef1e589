// Byte layouts of the configuration dialogue with the controller.
#include "engine/protocol/frames.h"
#include "engine/upgrade/bootloader_commands.h"

#include <QTest>

using Protocol::MsgSetPandelAsk;

// Each slot compares bytes built by the protocol helpers against literal frames. No slot needs an
// event loop, which is why the test runs without a QApplication.
class TestFrames : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a frame built by a helper with the bytes it must equal. The row for the
    // factory reset as a delete of 0x58 compares two helper outputs with each other, so it checks
    // that they agree, whatever bytes both produce.
    void fixedRequests_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("handshake") << Protocol::MsgHandshadeAsk::frame() << QByteArray::fromHex("F0 00 21 5E 01 01 F7");
        QTest::newRow("factory reset") << Protocol::factoryResetFrame() << QByteArray::fromHex("F0 00 21 5E 03 05 58 F7");
        QTest::newRow("factory reset is delete of 0x58") << Protocol::deleteRequest(0x58)
                                                          << Protocol::factoryResetFrame();
        QTest::newRow("delete pedal 3") << Protocol::deleteRequest(2) << QByteArray::fromHex("F0 00 21 5E 03 05 02 F7");
        QTest::newRow("short query") << Protocol::queryShort(1, 15)
                                     << QByteArray::fromHex("F0 00 21 5E 04 04 01 0F F7");
        // A pedal index of -1 goes out as the byte FF, the value -1 takes when cut to one byte.
        QTest::newRow("short query, no pedal yet") << Protocol::queryShort(-1, 0)
                                                   << QByteArray::fromHex("F0 00 21 5E 04 04 FF 00 F7");
        // The long query uses the same command bytes 04 04 as the short one and adds a third
        // argument byte, so it is one byte longer.
        QTest::newRow("long query") << Protocol::queryLong(8, 3, 2)
                                    << QByteArray::fromHex("F0 00 21 5E 04 04 08 03 02 F7");
        // Bootloader frames use their own envelope, AA CC at the start and CR LF (0D 0A) at the
        // end, instead of the F0 … F7 frames above.
        QTest::newRow("identity query") << Bootloader::identityQuery() << QByteArray::fromHex("AA CC 02 00 01 0D 0A");
        QTest::newRow("version request") << Bootloader::versionRequest() << QByteArray::fromHex("AA CC 02 00 03 0D 0A");
        // Spaces, commas, dashes and tabs are dropped and lower-case digits are accepted, so only
        // the five hex pairs remain.
        QTest::newRow("hex text skips blanks and junk") << Protocol::fromHexText(" f0,00-21 5e\tF7 ")
                                                        << QByteArray::fromHex("F0 00 21 5E F7");
    }
    void fixedRequests()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Both sides are compared as spaced hex text so that a failing row prints readable bytes
        // instead of raw binary.
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    // Expression CC on pedal 1, message 1, channel 1, controller 11, range 0..127,
    // gain 0, curve 0, trigger off, notes 0, switch page in mode Single.
    void expressionCcSetRequest()
    {
        // The record starts with the envelope and command 10 03 already in place. Every field not
        // assigned below comes out as 00 in the expected bytes.
        MsgSetPandelAsk record = MsgSetPandelAsk::setRequest();
        record[MsgSetPandelAsk::Pedal] = 0;
        record[MsgSetPandelAsk::Message] = 0;
        record[MsgSetPandelAsk::PedalType] = Protocol::ExpressionPedal;
        record[MsgSetPandelAsk::Channel] = 0;
        // The CC name looks up to code 0 in the event table, which puts 00 at the event byte.
        record[MsgSetPandelAsk::Event] = quint8(Protocol::eventCode("Continuous Controllers (CC)"));
        record[MsgSetPandelAsk::Data1] = 11;
        record[MsgSetPandelAsk::Data3] = 0;
        record[MsgSetPandelAsk::Data4] = 127;
        record[MsgSetPandelAsk::Mode] = Protocol::Single;
        // Gain and curve are written as 0 + 50, so an editor value of 0 appears as 0x32 at bytes
        // 16 and 20 of the frame.
        record[MsgSetPandelAsk::Gain] = 0 + 50;
        record[MsgSetPandelAsk::Curve] = 0 + 50;
        record[MsgSetPandelAsk::Reach] = 0x2A;
        // 24 bytes: six-byte header, pedal through reach, trigger high, F7.
        QCOMPARE(record.toByteArray().toHex(' '),
                 QByteArray("f0 00 21 5e 10 03 00 00 01 00 00 0b 00 00 7f 00 32 00 00 00 32 2a 00 f7"));
    }

    void queryReplyRecord_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("triggerHigh");
        // Record bytes: pedal 02, message 05, type 03, channel 09, event 02, gain 3C (60) at byte
        // 16, curve 46 (70) at byte 20, trigger high 01 at byte 22.
        const QByteArray reply = QByteArray::fromHex("F0 00 21 5E 10 04 02 05 03 09 02 24 00 10 70 00 3C 05 24 26 46 00 01 F7");
        QTest::newRow("24 bytes") << reply << 1;
        // Older firmware: no byte 22, the end byte right after the reach byte.
        QTest::newRow("23 bytes") << reply.left(22) + char(0xF7) << 0;
    }
    void queryReplyRecord()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, triggerHigh);
        // fromFrame accepts both the 24-byte and the 23-byte reply. With the short form, trigger
        // high reads 0 and End still reads F7.
        const MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(frame);
        QCOMPARE(int(record[MsgSetPandelAsk::Pedal]), 2);
        QCOMPARE(int(record[MsgSetPandelAsk::Message]), 5);
        QCOMPARE(int(record[MsgSetPandelAsk::PedalType]), int(Protocol::HiHatPedal));
        QCOMPARE(int(record[MsgSetPandelAsk::Channel]), 9);
        QCOMPARE(int(record[MsgSetPandelAsk::Event]), 2);
        QCOMPARE(int(record[MsgSetPandelAsk::Gain]), 60);
        QCOMPARE(int(record[MsgSetPandelAsk::Curve]), 70);
        QCOMPARE(int(record[MsgSetPandelAsk::TriggerHigh]), triggerHigh);
        QCOMPARE(int(record[MsgSetPandelAsk::End]), 0xF7);
        // Even a 23-byte input comes back out at the full record size, because the missing
        // trigger-high byte is filled in.
        QCOMPARE(record.toByteArray().size(), MsgSetPandelAsk::size);
    }

    // A name's position in the list is its event code, so the nine names cover codes 0 to 8.
    void eventTable()
    {
        const QStringList names = Protocol::eventNames();
        QCOMPARE(names.size(), 9);
        const QMap<QString, int> codes = Protocol::eventCodesByName();
        for (int code = 0; code < names.size(); ++code)
            QCOMPARE(codes.value(names.at(code), -1), code);
        QCOMPARE(Protocol::eventCode("Program Change (PC)"), 1);
        QCOMPARE(Protocol::eventCode("Pitch Bend"), 3);
        QCOMPARE(Protocol::eventCode("Tempo"), 8);
        // An unknown name gets the same code as the CC entry, so it cannot be told apart from CC
        // once it is in a frame.
        QCOMPARE(Protocol::eventCode("Aftertouch"), 0); // unknown names are sent as 0
    }

    // rangTxtArray(a, b) lists every integer from a to b as decimal text, both ends included. It
    // returns an empty list when b is below a, and negative starts are allowed.
    void rangeTexts()
    {
        QCOMPARE(Protocol::rangTxtArray(1, 4), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(Protocol::rangTxtArray(5, 5), QStringList{"5"});
        QVERIFY(Protocol::rangTxtArray(1, 0).isEmpty());
        QCOMPARE(Protocol::rangTxtArray(-2, 1), (QStringList{"-2", "-1", "0", "1"}));
        // 0 … 16383 yields 16384 entries, the widest span used by the pitch bend pages.
        QCOMPARE(Protocol::rangTxtArray(0, 16383).last(), QStringLiteral("16383"));
    }
};

QTEST_APPLESS_MAIN(TestFrames)
#include "tst_frames.moc"
