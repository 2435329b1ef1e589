// The controller as text: the words of a slot line, every record byte surviving a round
// trip, the files refused with the line at fault, single-field changes for `set`, and
// setups compared field by field.
#include "engine/backup/setup_diff.h"
#include "engine/backup/setup_text.h"
#include "engine/protocol/record_codec.h"
#include "storage/read_only_folder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Registers the backup type with Qt's meta-type system, so that diff_data can put whole setups
// into QTest data columns and diff can QFETCH them.
Q_DECLARE_METATYPE(BackupFile::Backup)

using Protocol::MsgSetPandelAsk;
using B = Protocol::MsgSetPandelAsk;

namespace {

// A record as a query reply carries it, from bytes 6 to 22 in hex.
MsgSetPandelAsk record(const char* content)
{
    // Builds a full frame from a fixed six-byte prefix followed by the caller's hex. The caller's
    // first byte lands at index 6. In the tables below, index 6 is the jack counted from 0, index
    // 7 is the slot counted from 0 and index 8 is the pedal type, so "01 04 01" reads as jack 2
    // slot 5, type expression.
    QByteArray bytes = QByteArray::fromHex("F0 00 21 5E 10 04") + QByteArray::fromHex(content);
    // Pads with zeros up to the record size, so a short content such as "02 01" stands for a
    // record whose other bytes are all zero. readsHandMadeText relies on this when it checks an
    // empty slot line.
    bytes.append(QByteArray(B::size - bytes.size(), '\0'));
    // The last byte is set after the padding and overwrites the zero put there. Every record built
    // here therefore ends with the end marker that applyField checks is kept.
    bytes[B::End] = char(0xF7);
    return MsgSetPandelAsk::fromFrame(bytes);
}

QByteArray hex(const MsgSetPandelAsk& r)
{
    // Space-separated hex makes a failed QCOMPARE print readable bytes, and comparing two such
    // strings compares the records byte for byte. Each byte takes three characters except the
    // last, so the first six bytes fill the first 17 characters.
    return r.toByteArray().toHex(' ');
}

BackupFile::Backup setup(const QString& model, int jacks, const QVector<BackupFile::Slot>& entries)
{
    // Sets only the header fields a text file carries. Firmware is fixed and the date and note
    // keep their defaults, so model, jacks and slots are the only things that vary between the
    // setups built with this.
    BackupFile::Backup b;
    b.model = model;
    b.firmware = QStringLiteral("V1.0.3");
    b.jacks = jacks;
    b.entries = entries;
    return b;
}

BackupFile::Slot slotOf(int pedal, int message, MsgSetPandelAsk r)
{
    // Writes the jack and slot into the record's own bytes as well as into the Slot, so that an
    // entry's position and its record's bytes agree.
    r[B::Pedal] = quint8(pedal);
    r[B::Message] = quint8(message);
    return {pedal, message, r};
}

// Record bytes as a fuzzy controller might hold them: often the values the fields know,
// often their edges and markers, sometimes anything.
quint8 someByte(QRandomGenerator& random, std::initializer_list<int> likely)
{
    // One draw in ten picks the kind of byte: 0 to 4 take a listed value, 5 to 7 any value below
    // 128, 8 an edge value and 9 any byte. That gives five, three, one and one tenths. A value
    // listed twice, such as 1 in the pedal type list, is drawn twice as often as one listed once.
    const int pick = random.bounded(10);
    if (pick < 5)
        return quint8(*(likely.begin() + random.bounded(int(likely.size()))));
    if (pick < 8)
        return quint8(random.bounded(128));
    // The edges come in neighbouring pairs such as 0x3F/0x40, 0x7F/0x80, 100/101 and 0xFE/0xFF, so
    // a field sees values on both sides of each of these boundaries.
    static const int edges[] = {0, 1, 0x3F, 0x40, 0x7F, 0x80, 0x81, 100, 101, 0xF4, 0xFE, 0xFF};
    if (pick < 9)
        return quint8(edges[random.bounded(int(std::size(edges)))]);
    return quint8(random.bounded(256));
}

MsgSetPandelAsk randomRecord(QRandomGenerator& random, int pedal, int message)
{
    MsgSetPandelAsk r = record("");
    r[B::Pedal] = quint8(pedal);
    r[B::Message] = quint8(message);
    // Types 1, 2 and 3 are listed twice and 4 and 9 once. Unknown codes therefore come up too, and
    // they must survive the round trip as bare numbers, like type=9 in the slot line table.
    r[B::PedalType] = someByte(random, {0, 1, 2, 3, 1, 2, 3, 4, 9});
    // Stored channels 0 to 15 read as channel=1 to 16. The value 16, and anything larger drawn at
    // random, has no channel word and must be kept as a byteN word, as the "channel beyond 16" row
    // shows for 0xC8.
    r[B::Channel] = someByte(random, {0, 9, 15, 16});
    r[B::Event] = someByte(random, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    r[B::Mode] = someByte(random, {0, 1, 2, 3, 4, 5, 6});
    // In the tables a stored 0x32 reads as gain=0 and 0x28 as gain=-10, so 0, 50 and 100 are the
    // two ends and the middle of the signed -50 to 50 range.
    r[B::Gain] = someByte(random, {0, 50, 100});
    r[B::Curve] = someByte(random, {0, 50, 100});
    r[B::Reach] = someByte(random, {0, 50, 100});
    for (B::Byte b : {B::Data1, B::Data2, B::Data3, B::Data4})
        r[b] = someByte(random, {0, 0, 1, 0x7F, 0x80});
    // Trigger low, press and release; in the hi-hat row these are bytes 17, 18 and 19.
    for (B::Byte b : {B::TriggerLow, B::PressNote, B::ReleaseNote})
        r[b] = someByte(random, {0, 0, 60, 127});
    // The high trigger byte is drawn on its own. In the pitch bend row it is byte 22, and 0x12
    // there with 0x34 in byte 17 gives trigger = 0x12*256 + 0x34 = 4660.
    r[B::TriggerHigh] = someByte(random, {0, 0, 0x3F, 0x40});
    // Tempo's own bytes now and then.
    if (random.bounded(4) == 0) {
        // In one record out of four, data 3 and 4 get exactly the pair the tempo event writes:
        // 0x01 and 0xF4, or zeros on the jack with index 3, as tempoBytesFollowTheJack checks. The
        // round trip thus also meets this pair whatever event byte was drawn.
        r[B::Data3] = pedal == 3 ? 0 : 0x01;
        r[B::Data4] = pedal == 3 ? 0 : 0xF4;
    }
    return r;
}

QString sampleText()
{
    // The sample leaves out the trigger, press and release words that write adds, and has a
    // comment and a blank line. It names only three slots, so reading it exercises defaults and
    // sparse files. readsHandMadeText gives the records it must yield.
    return QStringLiteral("# a hand-made setup\n"
                          "model = ZRT-10\n"
                          "firmware = V1.0.3\n"
                          "jacks = 3\n"
                          "\n"
                          "jack 2 slot 5: type=expression event=CC channel=1 controller=11 min=0 max=127 gain=0 curve=3\n"
                          "jack 3 slot 1: type=switch event=NOTE channel=10 note=36 min=0 max=127 mode=Toggle\n"
                          "jack 3 slot 2: empty\n");
}

} // namespace

// Each private slot is one test, and each _data slot fills a table whose rows its namesake runs
// once apiece. The temporary folder is shared by the file tests and is removed together with the
// object.
class TestSetupText : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // --- Words of a slot line ---

    void slotLineWords_data()
    {
        QTest::addColumn<QByteArray>("content"); // bytes 6..22
        // The jack is passed apart from the record because slotLine takes it as its own argument;
        // the slot is read from the record's message byte.
        QTest::addColumn<int>("pedal");
        QTest::addColumn<QString>("line");
        // Byte 9 holds the channel counted from 0 (00 is channel=1, 09 is channel=10) and byte 11
        // the controller or note. Bytes 16 and 20 hold gain and curve offset by 50: 0x32 is gain=0
        // and 0x35 is curve=3.
        QTest::newRow("expression CC") << QByteArray("01 04 01 00 00 0B 00 00 7F 00 32 00 00 00 35 00 00") << 1
                                       << "jack 2 slot 5: type=expression event=CC channel=1 controller=11 min=0 max=127 "
                                          "gain=0 curve=3 trigger=0 press=0 release=0";
        // When the stored first value exceeds the second, the line swaps them and adds invert=yes.
        // Here bytes 13 and 14 are 0x64 and 0x14, read as min=20 max=100 invert=yes. Bytes 0x28
        // and 0x5A give gain=-10 and curve=40.
        QTest::newRow("inverted expression") << QByteArray("00 00 01 02 02 3C 00 64 14 00 28 05 30 31 5A 00 00") << 0
                                             << "jack 1 slot 1: type=expression event=NOTE channel=3 note=60 min=20 "
                                                "max=100 invert=yes gain=-10 curve=40 trigger=5 press=48 release=49";
        // The trigger is 16 bits here: low byte 17 is 0x34 and high byte 22 is 0x12, so 0x12*256 +
        // 0x34 = 4660. The max reaches 16383 instead of 127.
        QTest::newRow("pitch bend, 16-bit trigger")
            << QByteArray("00 00 01 00 03 00 7F 00 7F 00 32 34 00 00 32 00 12") << 0
            << "jack 1 slot 1: type=expression event=PitchBend channel=1 min=0 max=16383 gain=0 curve=0 trigger=4660 "
               "press=0 release=0";
        // Channel pressure has no controller or note word. Its values 0x64 and 0x0A, held in bytes
        // 11 and 12, come out as min=10 max=100 with invert=yes.
        QTest::newRow("channel pressure") << QByteArray("00 00 01 00 04 64 0A 00 00 00 32 00 00 00 32 00 00") << 0
                                          << "jack 1 slot 1: type=expression event=ChannelPressure channel=1 min=10 max=100 "
                                             "invert=yes gain=0 curve=0 trigger=0 press=0 release=0";
        // Switch lines carry no gain, curve, trigger, press or release. Byte 15 is the mode, and
        // 0x01 there reads as Toggle, a mode whose line shows max.
        QTest::newRow("switch toggle") << QByteArray("02 00 02 09 02 24 00 00 7F 01 00 00 00 00 00 00 00") << 2
                                       << "jack 3 slot 1: type=switch event=NOTE channel=10 note=36 min=0 max=127 mode=Toggle";
        // With byte 15 zero the mode is Single and no max word is written; min=5 comes from byte
        // 13.
        QTest::newRow("switch Single") << QByteArray("00 03 02 00 00 40 00 05 00 00 00 00 00 00 00 00 00") << 0
                                       << "jack 1 slot 4: type=switch event=CC channel=1 controller=64 min=5 mode=Single";
        // Byte 12 is 0x80 and byte 15 is 0x05, shown as longpress=yes and mode=LongPress. The line
        // has no max or invert, and the refusal table rejects those words next to longpress=yes.
        QTest::newRow("switch long press") << QByteArray("00 00 02 00 01 07 80 00 00 05 00 00 00 00 00 00 00") << 0
                                           << "jack 1 slot 1: type=switch event=PC channel=1 min=7 longpress=yes mode=LongPress";
        // Bytes 13 and 14 hold 0x01 and 0xF4, the pair Tempo sets on jacks other than the fourth,
        // so they produce no byteN words and the line shows no number or values.
        QTest::newRow("switch Tempo") << QByteArray("01 00 02 00 08 00 00 01 F4 00 00 00 00 00 00 00 00") << 1
                                      << "jack 2 slot 1: type=switch event=Tempo channel=1 mode=Single";
        // On the jack with index 3 the same event leaves those bytes zero, and zeros likewise
        // yield a line without byte words.
        QTest::newRow("Tempo on the fourth jack") << QByteArray("03 00 02 00 08 00 00 00 00 00 00 00 00 00 00 00 00") << 3
                                                  << "jack 4 slot 1: type=switch event=Tempo channel=1 mode=Single";
        // Hi-hat keeps gain, curve, trigger, press and release. Bytes 17, 18 and 19 give 16, 38
        // and 42.
        QTest::newRow("hi-hat") << QByteArray("00 00 03 00 00 04 00 00 7F 00 32 10 26 2A 32 00 00") << 0
                                << "jack 1 slot 1: type=hi-hat event=CC channel=1 controller=4 min=0 max=127 gain=0 "
                                   "curve=0 trigger=16 press=38 release=42";
        // With every content byte after the slot zero, the line is just "empty"; byte 7 still
        // names slot 2.
        QTest::newRow("empty") << QByteArray("00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << 0
                               << "jack 1 slot 2: empty";
        // Nonzero bytes of an empty slot have no field to speak for them, so each one is kept as a
        // byteN word numbered from the frame's first byte: 0x05 at byte 9 and 0x2A at byte 11.
        QTest::newRow("empty with leftovers") << QByteArray("00 00 00 05 00 2A 00 00 00 00 00 00 00 00 00 00 00") << 0
                                              << "jack 1 slot 1: empty byte9=0x05 byte11=0x2A";
        // An unknown type code is written as a number, and each nonzero byte after it becomes a
        // byteN word, so nothing is lost even though no field applies.
        QTest::newRow("unknown pedal type") << QByteArray("00 00 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00") << 0
                                            << "jack 1 slot 1: type=9 byte9=0x01";
        // An unknown event keeps the type and channel words, but its other nonzero bytes, 11, 16
        // and 20, turn into byteN words instead of fields.
        QTest::newRow("unknown event") << QByteArray("00 00 01 00 0C 05 00 00 00 00 32 00 00 00 32 00 00") << 0
                                       << "jack 1 slot 1: type=expression event=12 channel=1 byte11=0x05 byte16=0x32 "
                                          "byte20=0x32";
        // A channel byte of 0xC8 cannot be said as channel 1 to 16, so the channel word is dropped
        // and the byte is kept as it stands. Event 5 (Start) shows no controller, note or values.
        QTest::newRow("channel beyond 16") << QByteArray("00 00 02 C8 05 00 00 00 00 00 00 00 00 00 00 00 00") << 0
                                           << "jack 1 slot 1: type=switch event=Start mode=Single byte9=0xC8";
        // Byte 21 reads as reach=75 (0x4B), and rows where it is zero show no reach word. Byte 15,
        // the mode byte of a switch, has no field on an expression and becomes byte15=0x01.
        QTest::newRow("reach and mode byte of an expression")
            << QByteArray("00 00 01 00 00 00 00 00 7F 01 32 00 00 00 32 4B 00") << 0
            << "jack 1 slot 1: type=expression event=CC channel=1 controller=0 min=0 max=127 gain=0 curve=0 trigger=0 "
               "press=0 release=0 reach=75 byte15=0x01";
    }

    void slotLineWords()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, pedal);
        QFETCH(QString, line);
        const MsgSetPandelAsk r = record(content.constData());
        // The slot comes from the record's byte 7, so the table supplies only the jack.
        QCOMPARE(SetupText::slotLine(pedal, r[B::Message], r), line);
        // And the line reads back as that record.
        BackupFile::Backup b;
        QString error;
        // A header of 9 jacks, the highest count the reader accepts, makes room for every jack in
        // the table. Reading must rebuild exactly the record the line came from, bytes the line
        // leaves out included.
        QVERIFY2(SetupText::read(QStringLiteral("jacks = 9\n") + line, &b, &error), qPrintable(error));
        QCOMPARE(b.entries.size(), 1);
        QCOMPARE(hex(b.entries.at(0).record), hex(r));
    }

    // parse(write(x)) == x, byte for byte, for records of every kind: known and unknown
    // pedal types and events, values beyond what fields can say, markers.
    void roundTripKeepsEveryByte()
    {
        // A fixed seed makes every run draw the same records, and the failure message prints the
        // seed so that a failing record can be drawn again.
        const quint32 seed = 20261213;
        QRandomGenerator random(seed);
        for (int round = 0; round < 200; ++round) {
            // 1 to 9 jacks with all 16 slots each, so a round writes between 16 and 144 slot
            // lines.
            const int jacks = 1 + random.bounded(9);
            BackupFile::Backup written;
            written.model = QStringLiteral("Quorvane ZRT-%1").arg(round);
            written.firmware = QStringLiteral("V1.0.%1").arg(round);
            written.jacks = jacks;
            // Day, hour and millisecond change with the round, so the date must keep millisecond
            // precision in UTC to compare equal after reading.
            written.date = QDateTime(QDate(2026, 1, 1 + round % 28), QTime(round % 24, 7, 8, round), Qt::UTC);
            written.note = QStringLiteral("before Factory Reset");
            for (int p = 0; p < jacks; ++p)
                for (int m = 0; m < 16; ++m)
                    written.entries.append({p, m, randomRecord(random, p, m)});
            const QString text = SetupText::write(written);
            BackupFile::Backup read;
            QString error;
            // On failure the whole text is printed after the error, so the refused line can be
            // found in it.
            QVERIFY2(SetupText::read(text, &read, &error), qPrintable(error + QStringLiteral("\n") + text));
            QCOMPARE(read.model, written.model);
            QCOMPARE(read.firmware, written.firmware);
            QCOMPARE(read.jacks, written.jacks);
            QCOMPARE(read.date, written.date);
            QCOMPARE(read.note, written.note);
            QCOMPARE(read.entries.size(), written.entries.size());
            for (int i = 0; i < written.entries.size(); ++i) {
                const BackupFile::Slot &x = written.entries.at(i), &y = read.entries.at(i);
                QCOMPARE(y.pedal, x.pedal);
                QCOMPARE(y.message, x.message);
                // Records are compared as raw bytes instead of through QCOMPARE, so that the
                // failure can name the seed, both records and the line written for the original.
                if (y.record.bytes != x.record.bytes)
                    QFAIL(qPrintable(QStringLiteral("seed %1: %2 reads back as %3 from \"%4\"")
                                         .arg(seed)
                                         .arg(QString::fromLatin1(hex(x.record)), QString::fromLatin1(hex(y.record)),
                                              SetupText::slotLine(x.pedal, x.message, x.record))));
            }
            // The text of what was read is the text that was written.
            QCOMPARE(SetupText::write(read), text);
        }
    }

    // A record whose bytes all mean something shows no byte at all: the words say it all.
    void readableRecordsNeedNoBytes()
    {
        // 3000 records built from editor values that stay inside each field's range. Every byte of
        // such a record should be explained by a word of its line.
        QRandomGenerator random(7);
        for (int i = 0; i < 3000; ++i) {
            RecordCodec::EditorValues v;
            v.message = random.bounded(16);
            // Both type selectors take 1 to 3, so buildRecord makes an expression, a switch or a
            // hi-hat.
            v.pageType = v.selectorType = 1 + random.bounded(3);
            v.expression.page = random.bounded(4);
            // Pages 0 to 3 pair with event codes 0, 2, 3 and 4, which the slot line table shows as
            // CC, NOTE, PitchBend and ChannelPressure.
            v.expression.eventCode = QVector<int>{0, 2, 3, 4}.at(v.expression.page);
            v.expression.channel = random.bounded(16);
            v.expression.number = random.bounded(128);
            // Pitch bend values run up to 16383 and the others up to 127, the same limits the
            // refusal table shows.
            const int top = v.expression.page == RecordCodec::ExpressionPitchBend ? 16384 : 128;
            v.expression.first = random.bounded(top);
            v.expression.second = random.bounded(top);
            v.expression.invert = random.bounded(2);
            v.expression.gain = random.bounded(101);
            v.expression.curve = random.bounded(101);
            v.expression.triggerLevel = random.bounded(v.expression.page == RecordCodec::ExpressionPitchBend ? 16384 : 128);
            v.expression.pressNote = random.bounded(128);
            v.expression.releaseNote = random.bounded(128);
            v.switchPedal.page = random.bounded(6);
            // Switch pages pair with codes 0, 2, 1, 7, 6 and 5; in the tables 0 is CC, 2 NOTE, 1
            // PC and 5 Start.
            v.switchPedal.eventCode = QVector<int>{0, 2, 1, 7, 6, 5}.at(v.switchPedal.page);
            v.switchPedal.channel = random.bounded(16);
            v.switchPedal.number = random.bounded(128);
            v.switchPedal.first = random.bounded(128);
            v.switchPedal.second = random.bounded(128);
            v.switchPedal.invert = random.bounded(2);
            v.switchPedal.mode = random.bounded(6);
            // The long-press flag follows the drawn mode, so flag and mode never disagree here.
            v.switchPedal.modeIsLongPress = v.switchPedal.mode == Protocol::LongPress;
            v.switchPedal.longPressModel = true;
            v.hat.page = random.bounded(2);
            // Hi-hat pages 0 and 1 pair with codes 0 and 2, CC and NOTE.
            v.hat.eventCode = v.hat.page == 0 ? 0 : 2;
            v.hat.channel = random.bounded(16);
            v.hat.number = random.bounded(128);
            v.hat.first = random.bounded(128);
            v.hat.second = random.bounded(128);
            v.hat.gain = random.bounded(101);
            v.hat.curve = random.bounded(101);
            v.hat.triggerLevel = random.bounded(128);
            v.reach = random.bounded(101);
            const MsgSetPandelAsk r = RecordCodec::buildRecord(v);
            const QString line = SetupText::slotLine(0, v.message, r);
            // A byteN word here would be a byte of a buildRecord record that no field of the line
            // accounts for.
            QVERIFY2(!line.contains(QLatin1String("byte")), qPrintable(line));
        }
    }

    // --- Reading ---

    void readsHandMadeText()
    {
        BackupFile::Backup b;
        QString error;
        QVERIFY2(SetupText::read(sampleText(), &b, &error), qPrintable(error));
        QCOMPARE(b.model, QStringLiteral("ZRT-10"));
        QCOMPARE(b.firmware, QStringLiteral("V1.0.3"));
        QCOMPARE(b.jacks, 3);
        // Only the slots the file names, in jack and slot order.
        QCOMPARE(b.entries.size(), 3);
        // Entries hold jack and slot counted from 0, so "jack 2 slot 5" becomes (1, 4).
        QCOMPARE(std::make_pair(b.entries.at(0).pedal, b.entries.at(0).message), std::make_pair(1, 4));
        QCOMPARE(std::make_pair(b.entries.at(1).pedal, b.entries.at(1).message), std::make_pair(2, 0));
        QCOMPARE(std::make_pair(b.entries.at(2).pedal, b.entries.at(2).message), std::make_pair(2, 1));
        // The words the sample leaves out come back as zero bytes, so this record equals the one
        // that the full line in slotLineWords reads.
        QCOMPARE(hex(b.entries.at(0).record),
                 hex(record("01 04 01 00 00 0B 00 00 7F 00 32 00 00 00 35 00 00")));
        QCOMPARE(hex(b.entries.at(1).record),
                 hex(record("02 00 02 09 02 24 00 00 7F 01 00 00 00 00 00 00 00")));
        // "jack 3 slot 2: empty" yields only the jack and slot bytes; record pads the rest with
        // zeros.
        QCOMPARE(hex(b.entries.at(2).record), hex(record("02 01")));
    }

    // The same setup however it is spelt: CRLF, any case, any field order, quoted
    // full event names, defaults for fields left out.
    void spellings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("content");
        // Every row must read to this one record: channel 1, controller 11, min 0, max 127, gain
        // and curve 0, no trigger.
        const QByteArray cc = "00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 00";
        QTest::newRow("as written") << "jacks = 1\njack 1 slot 1: type=expression event=CC channel=1 controller=11 min=0 "
                                       "max=127 gain=0 curve=0 trigger=0 press=0 release=0\n"
                                    << cc;
        // Keys, header names and values match without regard to case. A leading byte order mark is
        // skipped, CRLF ends lines and a space may come before the colon.
        QTest::newRow("CRLF, BOM and case")
            << QStringLiteral("\uFEFFJACKS = 1\r\nJack 1 Slot 1 : TYPE=Expression Event=cc Controller=11\r\n") << cc;
        // Left-out fields take defaults, so an expression without event is CC on channel 1.
        // Leading, trailing and repeated spaces are ignored.
        QTest::newRow("order free, defaults")
            << "jacks=1\n  jack 1 slot 1:   controller=11 type=expression  \n# done\n" << cc;
        // Everything after # is a comment, even text that looks like another field.
        QTest::newRow("comment after the fields")
            << "jacks = 1\njack 1 slot 1: type=expression controller=11 # the volume pedal, event=\"x\"\n" << cc;
        QTest::newRow("full event name in quotes")
            << "jacks = 1\njack 1 slot 1: type=expression event=\"Continuous Controllers (CC)\" controller=11\n" << cc;
        // trigger=OFF stands for a zero trigger, and gain takes an explicit plus sign.
        QTest::newRow("trigger off, signed gain")
            << "jacks = 1\njack 1 slot 1: type=expression controller=11 trigger=OFF gain=+0\n" << cc;
        // Type and event may be given as codes: type 1 with event 0 is expression with CC.
        QTest::newRow("event by code") << "jacks = 1\njack 1 slot 1: type=1 event=0 controller=11\n" << cc;
        // A switch without a mode word is Single, which leaves byte 15 zero.
        QTest::newRow("switch without mode is Single")
            << "jacks = 1\njack 1 slot 1: type=switch event=CC controller=64 min=5\n"
            << QByteArray("00 00 02 00 00 40 00 05 00 00");
        // A byte value without 0x is read as decimal, so byte9=5 stores 0x05.
        QTest::newRow("byte in decimal") << "jacks = 1\njack 1 slot 1: empty byte9=5\n" << QByteArray("00 00 00 05");
    }

    void spellings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, content);
        BackupFile::Backup b;
        QString error;
        QVERIFY2(SetupText::read(text, &b, &error), qPrintable(error));
        QCOMPARE(b.entries.size(), 1);
        QCOMPARE(hex(b.entries.at(0).record), hex(record(content.constData())));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fragment");
        // Two jacks leave room to test a jack beyond the count without hitting the 1-to-9 limit.
        const QString head = QStringLiteral("jacks = 2\n");
        QTest::newRow("unknown key") << head + "jack 1 slot 1: type=switch colour=red" << "Line 2: unknown field colour";
        QTest::newRow("bad number") << head + "jack 1 slot 1: type=switch channel=ten" << "Line 2: channel=ten is not a number";
        // Channels are checked in the 1 to 16 the user writes, not the stored 0 to 15.
        QTest::newRow("channel out of range") << head + "jack 1 slot 1: type=switch channel=17"
                                              << "Line 2: channel=17 is out of range (1 to 16)";
        QTest::newRow("gain out of range") << head + "jack 1 slot 1: type=expression gain=51"
                                           << "gain=51 is out of range (-50 to 50)";
        // The limit depends on the event: pitch bend stops at 16383, so 16384 is refused.
        QTest::newRow("pitch bend range") << head + "jack 1 slot 1: type=expression event=PitchBend max=16384"
                                          << "max=16384 is out of range (0 to 16383)";
        QTest::newRow("min above max") << head + "jack 1 slot 1: type=hi-hat min=100 max=20" << "min=100 is above max=20";
        QTest::newRow("bad type") << head + "jack 1 slot 1: type=piano" << "type=piano is not a pedal type";
        QTest::newRow("no type") << head + "jack 1 slot 1: channel=3" << "Line 2: the slot has no type";
        QTest::newRow("bad event") << head + "jack 1 slot 1: type=switch event=Bounce" << "event=Bounce is not an event";
        QTest::newRow("bad mode") << head + "jack 1 slot 1: type=switch mode=Hold" << "mode=Hold is not a trigger mode";
        QTest::newRow("bad yes/no") << head + "jack 1 slot 1: type=hi-hat invert=maybe" << "invert=maybe is not yes or no";
        // A field is refused when the line's type and event do not use it. The error names both,
        // including event=CC, which the line gets by default.
        QTest::newRow("field of another type") << head + "jack 1 slot 1: type=expression mode=Toggle"
                                               << "mode has no meaning with type=expression event=CC";
        QTest::newRow("field of another event") << head + "jack 1 slot 1: type=switch event=CC note=36"
                                                << "note has no meaning with type=switch event=CC";
        QTest::newRow("field of an empty slot") << head + "jack 1 slot 1: empty channel=2"
                                                << "channel has no meaning with type=empty";
        // With longpress=yes, giving max or invert is an error.
        QTest::newRow("long press with max") << head + "jack 1 slot 1: type=switch mode=LongPress longpress=yes max=3"
                                             << "max and invert have no meaning with longpress=yes";
        // A byteN word may only set a byte that no field of the same line sets, so a line cannot
        // say one byte in two ways.
        QTest::newRow("byte and field for one byte") << head + "jack 1 slot 1: type=switch channel=2 byte9=0x05"
                                                     << "byte9 sets a byte that a field of the line sets already";
        // Bytes of the fixed frame prefix, such as byte 5, cannot be set at all.
        QTest::newRow("frame byte") << head + "jack 1 slot 1: empty byte5=0x03" << "byte5 cannot be given";
        QTest::newRow("bad byte value") << head + "jack 1 slot 1: empty byte9=0x100" << "byte9=0x100 is not a byte value";
        QTest::newRow("field twice") << head + "jack 1 slot 1: type=switch channel=2 channel=3" << "channel is given twice";
        // "empty" counts as giving the type, so a later type= is a duplicate.
        QTest::newRow("empty and type") << head + "jack 1 slot 1: empty type=switch" << "type is given twice";
        QTest::newRow("value missing") << head + "jack 1 slot 1: type=switch channel=" << "channel has no value";
        QTest::newRow("unclosed quote") << head + "jack 1 slot 1: type=switch event=\"Program Change"
                                        << "the value of event has no closing quote";
        QTest::newRow("bare word") << head + "jack 1 slot 1: switch" << "\"switch\" is not a field";
        QTest::newRow("slot twice") << head + "jack 1 slot 1: empty\n# again\njack 1 slot 1: empty"
                                    << "Line 4: jack 1 slot 1 is given twice (first on line 2)";
        QTest::newRow("jack beyond jacks") << head + "jack 1 slot 1: empty\njack 3 slot 1: empty"
                                           << "Line 3: jack 3 is beyond the 2 jacks the setup names";
        // The jack count comes after the slot here, yet the error still names the slot's own line.
        QTest::newRow("jack beyond jacks, header last") << "jack 3 slot 1: empty\njacks = 2"
                                                        << "Line 1: jack 3 is beyond the 2 jacks";
        QTest::newRow("no jack 10") << head + "jack 10 slot 1: empty" << "Line 2: there is no jack 10 (jacks are 1 to 9)";
        QTest::newRow("no slot 17") << head + "jack 1 slot 17: empty" << "Line 2: there is no slot 17 (slots are 1 to 16)";
        QTest::newRow("no slot 0") << head + "jack 1 slot 0: empty" << "there is no slot 0";
        QTest::newRow("garbage line") << head + "jack 1 slot 1: empty\nhello world"
                                      << "Line 3: \"hello world\" is neither a slot line, a header line nor a comment";
        QTest::newRow("slot line without colon") << head + "jack 1 slot 1 empty" << "Line 2: \"jack 1 slot 1 empty\" is neither";
        QTest::newRow("unknown header") << head + "colour = red\njack 1 slot 1: empty" << "Line 2: unknown header colour";
        QTest::newRow("header twice") << head + "jacks = 2\njack 1 slot 1: empty" << "Line 2: jacks is given twice (first on line 1)";
        QTest::newRow("bad jack count") << "jacks = 12\njack 1 slot 1: empty" << "Line 1: jacks = 12 is not a jack count";
        QTest::newRow("bad date") << head + "date = yesterday\njack 1 slot 1: empty" << "Line 2: date = yesterday is not a date";
        // Without a jacks header a file is refused; an empty text fails on this check as well.
        QTest::newRow("no jack count") << "model = ZRT-10\njack 1 slot 1: empty" << "does not say how many jacks";
        QTest::newRow("no slot") << head << "holds no slot line";
        QTest::newRow("nothing") << QString() << "does not say how many jacks";
        // A file in another format is refused at its first line.
        QTest::newRow("a backup file") << "[Backup]\nFormatVersion=1\nJacks=2\n"
                                       << "Line 1: \"[Backup]\" is neither a slot line";
    }

    void refusesBadInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, fragment);
        // The output starts from known values, so the checks below prove that a refused read
        // leaves it as it was.
        BackupFile::Backup b = setup(QStringLiteral("untouched"), 4, {});
        QString error;
        QVERIFY(!SetupText::read(text, &b, &error));
        QVERIFY2(error.contains(fragment), qPrintable(error));
        QCOMPARE(b.model, QStringLiteral("untouched"));
        QCOMPARE(b.jacks, 4);
    }

    // A header value cannot start a line of its own: a model name with a line break
    // would otherwise put a slot into the file that the controller never held.
    void headerValuesStayOnTheirLine()
    {
        // The model holds a line break followed by text shaped like a slot line, and the note
        // holds CRLF and a Unicode line separator.
        BackupFile::Backup b = setup(QStringLiteral("ZRT-10\njack 1 slot 2: empty"), 1,
                                     {slotOf(0, 0, record("00 00 02 00 05"))});
        b.note = QStringLiteral("line one\r\nline two\u2028three");
        BackupFile::Backup read;
        QString error;
        QVERIFY2(SetupText::read(SetupText::write(b), &read, &error), qPrintable(error));
        QCOMPARE(read.entries.size(), 1);
        // Each break is read back as a space, and a single entry shows that the embedded text did
        // not become a slot.
        QCOMPARE(read.model, QStringLiteral("ZRT-10 jack 1 slot 2: empty"));
        // CRLF gives two spaces and U+2028 one, so each break character is replaced one for one.
        QCOMPARE(read.note, QStringLiteral("line one  line two three"));
    }

    // --- Files ---

    void fileRoundTrip()
    {
        const QString path = dir.filePath(QStringLiteral("setup.txt"));
        BackupFile::Backup b;
        QString error;
        QVERIFY(SetupText::read(sampleText(), &b, &error));
        QVERIFY2(SetupText::writeFile(path, b, &error), qPrintable(error));
        BackupFile::Backup again;
        QVERIFY2(SetupText::readFile(path, &again, &error), qPrintable(error));
        // Comparing the written texts compares every header and slot at once;
        // roundTripKeepsEveryByte shows write reproduces a read text exactly.
        QCOMPARE(SetupText::write(again), SetupText::write(b));
    }

    void refusesFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("fragment");
        // A lone 0xE9 byte is not valid UTF-8, so the file is refused even though its other lines
        // are valid.
        QTest::newRow("not UTF-8") << QByteArray("jacks = 1\njack 1 slot 1: empty\n# caf\xE9\n") << "is not UTF-8 text";
        // The length is passed because the literal holds a NUL, where the plain char* constructor
        // would stop: 10 + 2 + 21 = 33 bytes.
        QTest::newRow("binary") << QByteArray("jacks = 1\n\0\njack 1 slot 1: empty\n", 33) << "holds binary data";
        QByteArray large = "jacks = 1\njack 1 slot 1: empty\n";
        // maxFileSize bytes of comment on top of two valid lines put the file over the limit,
        // though everything in it would still parse.
        large += QByteArray(int(SetupText::maxFileSize), '#');
        QTest::newRow("too large") << large << "too large";
        // A text error from reading is passed on after "was refused:", line number included.
        QTest::newRow("damaged line") << QByteArray("jacks = 1\njack 1 slot 1: type=switch channel=99\n")
                                      << "was refused: Line 2: channel=99 is out of range";
    }

    void refusesFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, fragment);
        // Every row writes the same file and truncates what the row before left there.
        const QString path = dir.filePath(QStringLiteral("refused.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        BackupFile::Backup b = setup(QStringLiteral("untouched"), 4, {});
        QString error;
        QVERIFY(!SetupText::readFile(path, &b, &error));
        QVERIFY2(error.contains(fragment), qPrintable(error));
        QCOMPARE(b.model, QStringLiteral("untouched"));
    }

    void missingFileIsRefused()
    {
        BackupFile::Backup b;
        QString error;
        QVERIFY(!SetupText::readFile(dir.filePath(QStringLiteral("none.txt")), &b, &error));
        QVERIFY2(error.contains(QLatin1String("cannot be read")), qPrintable(error));
    }

    // Whole file or nothing: a file that cannot be written leaves the old one as it was.
    void failedWriteKeepsTheOldFile()
    {
        // A subfolder is made so that only it, not the shared temporary folder, is made read-only.
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/setup.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
        BackupFile::Backup b;
        QString error;
        QVERIFY(SetupText::read(sampleText(), &b, &error));
        {
            // The block ends the lock's lifetime before the old file is read back. If the folder
            // could not be locked, the write might succeed, so the test is skipped.
            ReadOnlyFolder locked(folder);
            if (!locked.holds())
                QSKIP("the folder cannot be made read-only here");
            // The write must fail, and the unchanged old contents read afterwards show the file
            // was not truncated or replaced first.
            QVERIFY(!SetupText::writeFile(path, b, &error));
            QVERIFY2(error.contains(QLatin1String("could not be written")), qPrintable(error));
        }
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("old contents\n"));
    }

    // --- One field at a time (set JACK SLOT FIELD=VALUE) ---

    void applyField_data()
    {
        // The last two columns work as a pair: after is the expected line when accepted is true,
        // and a fragment of the error when it is false.
        QTest::addColumn<QByteArray>("before"); // bytes 6..22
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after"); // the line after, or the error fragment
        QTest::addColumn<bool>("accepted");
        // Expression CC on jack 2 slot 5: channel 3 (byte 9 is 2), gain 10 (0x3C), curve 3 (0x35)
        // and trigger 5.
        const QByteArray cc = "01 04 01 02 00 0B 00 00 7F 00 3C 05 00 00 35 00 00";
        const QString ccTail = QStringLiteral("gain=10 curve=3 trigger=5 press=0 release=0");
        QTest::newRow("channel") << cc << "channel" << "16" << "jack 2 slot 5: type=expression event=CC channel=16 "
                                                               "controller=11 min=0 max=127 " + ccTail << true;
        QTest::newRow("key in capitals") << cc << "MAX" << "100" << "jack 2 slot 5: type=expression event=CC channel=3 "
                                                                    "controller=11 min=0 max=100 " + ccTail << true;
        // The line keeps min=0 max=127 and gains invert=yes.
        QTest::newRow("invert") << cc << "invert" << "yes" << "jack 2 slot 5: type=expression event=CC channel=3 "
                                                              "controller=11 min=0 max=127 invert=yes " + ccTail << true;
        // Changing the event keeps byte 11, so controller=11 becomes note=11.
        QTest::newRow("CC to NOTE keeps the number") << cc << "event" << "NOTE"
                                                     << "jack 2 slot 5: type=expression event=NOTE channel=3 note=11 "
                                                        "min=0 max=127 " + ccTail << true;
        // Moving to pitch bend widens max to 16383 and drops the controller. The trigger, 5
        // before, comes out as 0.
        QTest::newRow("CC to Pitch Bend: full range") << cc << "event" << "PitchBend"
                                                      << "jack 2 slot 5: type=expression event=PitchBend channel=3 "
                                                         "min=0 max=16383 gain=10 curve=3 press=0 release=0 trigger=0"
                                                      << true;
        // Changing the type keeps channel, controller and min. The new mode is Single, so no max
        // appears, and gain, curve and the trigger words go.
        QTest::newRow("expression to switch: Single, defaults")
            << cc << "type" << "switch" << "jack 2 slot 5: type=switch event=CC channel=3 controller=11 min=0 mode=Single"
            << true;
        // From pitch bend to hi-hat the event falls back to CC, and controller, gain, curve and
        // the 16-bit trigger all reset to their defaults.
        QTest::newRow("Pitch Bend to hi-hat: CC") << QByteArray("00 00 01 00 03 00 7F 00 7F 00 32 34 00 00 32 00 12") << "type"
                                                  << "hi-hat"
                                                  << "jack 1 slot 1: type=hi-hat event=CC channel=1 controller=0 min=0 "
                                                     "max=127 gain=0 curve=0 trigger=0 press=0 release=0"
                                                  << true;
        // Setting the type it already has, in another case, changes nothing, not even the stray
        // byte 15.
        QTest::newRow("same type keeps every byte")
            << QByteArray("01 04 01 02 00 0B 00 00 7F 07 3C 05 00 00 35 00 00") << "type" << "Expression"
            << "jack 2 slot 5: type=expression event=CC channel=3 controller=11 min=0 max=127 " + ccTail + " byte15=0x07"
            << true;
        // The error lists the events the type offers.
        QTest::newRow("event the type does not offer") << cc << "event" << "Tempo"
                                                       << "event=Tempo is not an event of type=expression (CC, NOTE, "
                                                          "PitchBend, ChannelPressure)"
                                                       << false;
        // Switching to empty clears every content byte, so no byteN word is left on the line.
        QTest::newRow("to empty") << cc << "type" << "empty" << "jack 2 slot 5: empty" << true;
        // From empty, a switch starts as CC on channel 1 with controller 0, min 0 and mode Single.
        QTest::newRow("empty to switch") << QByteArray("00 00 00") << "type" << "switch"
                                         << "jack 1 slot 1: type=switch event=CC channel=1 controller=0 min=0 mode=Single"
                                         << true;
        // A Toggle switch on jack 3 slot 1: NOTE 36 on channel 10, min 5, max 100.
        const QByteArray toggle = "02 00 02 09 02 24 00 05 64 01 00 00 00 00 00 00 00";
        // Single shows no max, so the line loses max=100.
        QTest::newRow("mode Single drops max") << toggle << "mode" << "Single"
                                               << "jack 3 slot 1: type=switch event=NOTE channel=10 note=36 min=5 mode=Single"
                                               << true;
        // longpress=yes also sets the mode to LongPress and drops max.
        QTest::newRow("long press") << toggle << "longpress" << "yes"
                                    << "jack 3 slot 1: type=switch event=NOTE channel=10 note=36 min=5 longpress=yes "
                                       "mode=LongPress"
                                    << true;
        // On this jack Tempo writes 0x01 and 0xF4, which the line does not show. Channel and mode
        // survive, while note, min and max go.
        QTest::newRow("Tempo bytes follow the jack") << toggle << "event" << "Tempo"
                                                     << "jack 3 slot 1: type=switch event=Tempo channel=10 mode=Toggle" << true;
        // Giving the channel replaces the raw 0xC8, so the byte9 word disappears.
        QTest::newRow("a field replaces its byte") << QByteArray("00 00 02 C8 05") << "channel" << "2"
                                                   << "jack 1 slot 1: type=switch event=Start channel=2 mode=Single" << true;
        QTest::newRow("a byte as it is") << cc << "byte15" << "0x07"
                                         << "jack 2 slot 5: type=expression event=CC channel=3 controller=11 min=0 max=127 " +
                                                ccTail + " byte15=0x07"
                                         << true;
        // curve has the same -50 to 50 range as gain.
        QTest::newRow("out of range") << cc << "curve" << "-51" << "curve=-51 is out of range" << false;
        QTest::newRow("field of another type") << cc << "mode" << "Toggle" << "mode has no meaning" << false;
        // The jack belongs to the head of the line, not to its fields, so it cannot be set.
        QTest::newRow("unknown key") << cc << "jack" << "3" << "unknown field jack" << false;
        QTest::newRow("bad type") << cc << "type" << "drum" << "type=drum is not a pedal type" << false;
        QTest::newRow("event of an empty slot") << QByteArray("00 00 00") << "event" << "CC"
                                                << "event has no meaning with type=empty" << false;
        // 128 already fails the 0 to 127 range, before min is compared with max.
        QTest::newRow("min above max") << cc << "min" << "128" << "min=128 is out of range" << false;
    }

    void applyField()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, after);
        QFETCH(bool, accepted);
        MsgSetPandelAsk r = record(before.constData());
        const MsgSetPandelAsk original = r;
        QString error;
        QCOMPARE(SetupText::applyField(&r, key, value, &error), accepted);
        if (!accepted) {
            QVERIFY2(error.contains(after), qPrintable(error));
            // A refused change must leave every byte as it was.
            QCOMPARE(hex(r), hex(original));
            return;
        }
        const QString line = SetupText::slotLine(r[B::Pedal], r[B::Message], r);
        // Fields in line order: compare as sets so the table can list them as read best.
        QStringList got = line.split(QLatin1Char(' ')), want = after.split(QLatin1Char(' '));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
        // The frame stays a frame.
        QCOMPARE(hex(r).left(17), hex(original).left(17));
        QCOMPARE(r[B::End], quint8(0xF7));
    }

    // Several fields for one `set`: in order, all or none.
    void applyFields()
    {
        MsgSetPandelAsk r = record("01 04 01 02 00 0B 00 00 7F 00 3C 05 00 00 35 00 00");
        const MsgSetPandelAsk original = r;
        QString error;
        // channel=4 is valid but gain=99 is not, so the whole call fails.
        QVERIFY(!SetupText::applyFields(&r, {QStringLiteral("channel=4"), QStringLiteral("gain=99")}, &error));
        // The error starts with the failing argument, then gives the reason.
        QCOMPARE(error, QStringLiteral("gain=99: gain=99 is out of range (-50 to 50)"));
        // channel=4 was not kept either: the fields are all applied or none are.
        QCOMPARE(hex(r), hex(original));
        // An argument without '=' is refused with a hint at the key=value form.
        QVERIFY(!SetupText::applyFields(&r, {QStringLiteral("channel")}, &error));
        QVERIFY2(error.contains(QLatin1String("key=value")), qPrintable(error));
        // The fields apply in order, so mode and max are checked against the switch set just
        // before them. Channel 3, controller 11 and min 0 carry over from the expression.
        QVERIFY2(SetupText::applyFields(&r, {QStringLiteral("type=switch"), QStringLiteral("mode=Toggle"),
                                              QStringLiteral("max=100")},
                                        &error),
                 qPrintable(error));
        QCOMPARE(SetupText::slotLine(1, 4, r),
                 QStringLiteral("jack 2 slot 5: type=switch event=CC channel=3 controller=11 min=0 max=100 mode=Toggle"));
    }

    void tempoBytesFollowTheJack()
    {
        // Jack index 0 must get 0x01 and 0xF4 in data 3 and 4, and jack index 3 zeros. The
        // lower-case "tempo" also shows that event names match without case.
        for (int pedal : {0, 3}) {
            MsgSetPandelAsk r = record("00 00 02 00 05");
            r[B::Pedal] = quint8(pedal);
            QString error;
            QVERIFY2(SetupText::applyField(&r, QStringLiteral("event"), QStringLiteral("tempo"), &error), qPrintable(error));
            QCOMPARE(int(r[B::Data3]), pedal == 3 ? 0 : 0x01);
            QCOMPARE(int(r[B::Data4]), pedal == 3 ? 0 : 0xF4);
        }
    }

    // --- Two setups compared ---

    void diff_data()
    {
        QTest::addColumn<BackupFile::Backup>("a");
        QTest::addColumn<BackupFile::Backup>("b");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QVector<int>>("kinds");
        // A CC 11 expression; cc7 differs from it only in the controller byte.
        const MsgSetPandelAsk cc11 = record("00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 35 00 00");
        MsgSetPandelAsk cc7 = cc11;
        cc7[B::Data1] = 7;
        const MsgSetPandelAsk empty = record("00 00 00");
        MsgSetPandelAsk reach = cc11;
        // reach changes byte 21, and asSet changes a prefix byte of an empty record. The second
        // row shows neither counts as a difference.
        reach[B::Reach] = 80;
        MsgSetPandelAsk asSet = empty;
        asSet[B::Command] = 0x03;
        // The model in a has an extra leading word; the b setups that use only its last word are
        // not reported as another model.
        const auto a = setup(QStringLiteral("Quorvane ZRT-10"), 2, {slotOf(1, 4, cc11), slotOf(0, 0, empty)});

        QTest::newRow("same") << a << a << QStringList() << QVector<int>();
        QTest::newRow("reach and frame bytes are no difference")
            << a << setup(QStringLiteral("ZRT-10"), 2, {slotOf(1, 4, reach), slotOf(0, 0, asSet)}) << QStringList()
            << QVector<int>();
        // A change renders as field name, old value, arrow and new value, with a name in
        // parentheses where the value has one.
        QTest::newRow("controller") << a << setup(QStringLiteral("ZRT-10"), 2, {slotOf(1, 4, cc7), slotOf(0, 0, empty)})
                                    << QStringList{QStringLiteral("jack 2 slot 5: Controller 11 (Expression) \u2192 7 (Volume)")}
                                    << QVector<int>{int(SetupDiff::Kind::Changed)};
        // Jack 1 slot 1 exists only in a, and jack 2 slot 16 only in b. The matching jack 2 slot 5
        // gives no line.
        QTest::newRow("slots on one side")
            << a << setup(QStringLiteral("ZRT-10"), 2, {slotOf(1, 4, cc11), slotOf(1, 15, empty)})
            << QStringList{QStringLiteral("jack 1 slot 1: only in A"), QStringLiteral("jack 2 slot 16: only in B")}
            << QVector<int>{int(SetupDiff::Kind::OnlyInA), int(SetupDiff::Kind::OnlyInB)};
        // One slot difference can render several lines: emptying reports the type and the channel
        // but has a single kind, EmptyInB.
        QTest::newRow("emptied")
            << a << setup(QStringLiteral("ZRT-10"), 2, {slotOf(1, 4, empty), slotOf(0, 0, empty)})
            << QStringList{QStringLiteral("jack 2 slot 5: Pedal type Expression \u2192 empty"),
                           QStringLiteral("jack 2 slot 5: MIDI channel 1 \u2192 (none)")}
            << QVector<int>{int(SetupDiff::Kind::EmptyInB)};
        // A different model renders first, as its own line ahead of the slot lines, and adds no
        // kind.
        QTest::newRow("other model first")
            << a << setup(QStringLiteral("ZRT-20"), 2, {slotOf(1, 4, cc7), slotOf(0, 0, empty)})
            << QStringList{QStringLiteral("The setups are of different models: A is from a Quorvane ZRT-10, B from a ZRT-20."),
                           QStringLiteral("jack 2 slot 5: Controller 11 (Expression) \u2192 7 (Volume)")}
            << QVector<int>{int(SetupDiff::Kind::Changed)};
    }

    void diff()
    {
        QFETCH(BackupFile::Backup, a);
        QFETCH(BackupFile::Backup, b);
        QFETCH(QStringList, lines);
        QFETCH(QVector<int>, kinds);
        const SetupDiff::Result result = SetupDiff::compare(a, b);
        const QStringList rendered = SetupDiff::render(result, QStringLiteral("A"), QStringLiteral("B"));
        // Every expected line, in order, at the start (a slot may say more).
        for (int i = 0, at = 0; i < lines.size(); ++i) {
            // Expected lines must appear in this order, each after the previous match; other lines
            // may come between them.
            const int found = rendered.indexOf(lines.at(i), at);
            QVERIFY2(found >= 0, qPrintable(rendered.join(QLatin1Char('\n'))));
            at = found + 1;
        }
        // The first expected line must also be the first rendered, so a model line cannot merely
        // come later.
        if (!lines.isEmpty())
            QCOMPARE(rendered.first(), lines.first());
        QVector<int> gotKinds;
        for (const SetupDiff::SlotDifference& d : result.differences)
            gotKinds << int(d.kind);
        QCOMPARE(gotKinds, kinds);
        // same() and an empty rendering must both agree with whether any line is expected.
        QCOMPARE(result.same(), lines.isEmpty());
        QCOMPARE(rendered.isEmpty(), lines.isEmpty());
    }

    // Only what differs is written, in the order of the wanted setup; a slot the
    // controller does not hold as wanted is written even when it is empty there.
    void slotsToWrite()
    {
        const MsgSetPandelAsk cc11 = record("00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 35 00 00");
        MsgSetPandelAsk cc7 = cc11;
        cc7[B::Data1] = 7;
        const MsgSetPandelAsk empty = record("00 00 00");
        // current: jack 1 slots 1 and 2 hold cc11, slot 3 is empty and jack 2 slot 1 holds cc11.
        const auto current = setup(QStringLiteral("ZRT-10"), 2,
                                   {slotOf(0, 0, cc11), slotOf(0, 1, cc11), slotOf(0, 2, empty), slotOf(1, 0, cc11)});
        // wanted: jack 2 slot 1 emptied, jack 1 slot 1 unchanged, jack 1 slot 2 now cc7 and jack 2
        // slot 4 new. Jack 1 slot 3 is not named.
        const auto wanted = setup(QStringLiteral("ZRT-10"), 2,
                                  {slotOf(1, 0, empty), slotOf(0, 0, cc11), slotOf(0, 1, cc7), slotOf(1, 3, cc11)});
        const QVector<BackupFile::Slot> toWrite = SetupDiff::slotsToWrite(current, wanted);
        // (1,0) must become empty, (0,1) gets a new controller and (1,3) is missing from current.
        // (0,0) matches, and (0,2), absent from wanted, is not written.
        QCOMPARE(toWrite.size(), 3);
        QCOMPARE(std::make_pair(toWrite.at(0).pedal, toWrite.at(0).message), std::make_pair(1, 0));
        QCOMPARE(std::make_pair(toWrite.at(1).pedal, toWrite.at(1).message), std::make_pair(0, 1));
        QCOMPARE(std::make_pair(toWrite.at(2).pedal, toWrite.at(2).message), std::make_pair(1, 3));
        // The listed record is the wanted one, not the current one.
        QCOMPARE(hex(toWrite.at(1).record), hex(slotOf(0, 1, cc7).record));
        // Applying them leaves nothing to write.
        BackupFile::Backup after = current;
        // Applies each slot to a copy of current, matched by jack and slot, replacing an existing
        // entry or appending a new one.
        for (const BackupFile::Slot& s : toWrite) {
            auto it = std::find_if(after.entries.begin(), after.entries.end(),
                                   [&](const BackupFile::Slot& e) { return e.pedal == s.pedal && e.message == s.message; });
            if (it == after.entries.end())
                after.entries.append(s);
            else
                *it = s;
        }
        // Once applied, every wanted slot matches, so nothing is left to write.
        QVERIFY(SetupDiff::slotsToWrite(after, wanted).isEmpty());
    }

    // A text edited by hand and compared with the backup it came from names the edit.
    void textAgainstItsBackup()
    {
        BackupFile::Backup original;
        QString error;
        QVERIFY(SetupText::read(sampleText(), &original, &error));
        // The edit is made on write's output so the text has the form write produces; there
        // "note=36" occurs only on jack 3 slot 1.
        QString edited = SetupText::write(original);
        edited.replace(QStringLiteral("note=36"), QStringLiteral("note=38"));
        BackupFile::Backup changed;
        QVERIFY2(SetupText::read(edited, &changed, &error), qPrintable(error));
        const SetupDiff::Result result = SetupDiff::compare(original, changed);
        // Only the edited slot differs, and it renders one line with note names in parentheses.
        QCOMPARE(result.differences.size(), 1);
        QCOMPARE(SetupDiff::render(result, QStringLiteral("A"), QStringLiteral("B")),
                 QStringList{QStringLiteral("jack 3 slot 1: Note 36 (C1) \u2192 38 (D1)")});
    }
};

// Runs the tests on a core application without a GUI.
QTEST_GUILESS_MAIN(TestSetupText)
#include "tst_setup_text.moc"
