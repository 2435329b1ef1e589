// Records in words, and the field-by-field comparison built on it.
#include "engine/protocol/frames.h"
#include "engine/protocol/record_words.h"

#include <QTest>

using Protocol::MsgSetPandelAsk;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaced hex strings of the
// rows parse as one byte per pair.
MsgSetPandelAsk record(const char* hex)
{
    return MsgSetPandelAsk::fromFrame(QByteArray::fromHex(hex));
}

// Each field becomes one "name: value" line, so the expected lines in the rows must match that
// exact spelling, separator included.
QStringList words(const MsgSetPandelAsk& r)
{
    QStringList lines;
    for (const RecordWords::Field& f : RecordWords::describe(r))
        lines << f.name + QStringLiteral(": ") + f.value;
    return lines;
}

} // namespace

class TestRecordWords : public QObject
{
    Q_OBJECT

private slots:
    void describe_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Pedal and message bytes read back one-based: bytes 02 05 in the first row show as "Pedal
        // number: 3" and "Message number: 6".
        QTest::addColumn<QStringList>("expected"); // lines that must be there, after pedal and message
        // Gain and curve show their byte minus 50: 0x46 (70) is "+20" and 0x1E (30) is "-20";
        // first value 0x64 (100) above second 0x14 (20) is the inverted range.
        QTest::newRow("expression CC inverted")
            << QByteArray("F0 00 21 5E 10 03 02 05 01 03 00 07 00 64 14 00 46 40 24 26 1E 00 00 F7")
            << QStringList{"Pedal number: 3",     "Message number: 6",       "Pedal type: Expression",
                           "MIDI channel: 4",     "Event: Continuous Controllers (CC)", "Controller: 7 (Volume)",
                           "First value: 100",    "Second value: 20",        "Gain: +20",
                           "Curve: -20",          "Trigger level: 64",       "Press note: 36 (C1)",
                           "Release note: 38 (D1)"};
        // The values join 7-bit bytes: (0x75 << 7) | 0x18 = 14976 + 24 = 15000 and (0x07 << 7) |
        // 0x68 = 1000, while trigger byte 0x2C with high byte 01 at position 22 gives 256 + 44 =
        // 300.
        QTest::newRow("expression Pitch Bend, 16-bit trigger")
            << QByteArray("F0 00 21 5E 10 03 00 03 01 01 03 75 07 18 68 00 32 2C 00 00 32 00 01 F7")
            << QStringList{"Event: Pitch Bend", "First value: 15000", "Second value: 1000", "Trigger level: 300"};
        // The second program byte 0x80 is read as the long press, not as a program number.
        QTest::newRow("switch PC long press")
            << QByteArray("F0 00 21 5E 10 03 00 00 02 00 01 05 80 00 00 05 00 00 00 00 00 00 00 F7")
            << QStringList{"Pedal type: Switch", "Trigger mode: LongPress", "First program: 5",
                           "Second program: long press"};
        QTest::newRow("switch NOTE Single")
            << QByteArray("F0 00 21 5E 10 03 00 00 02 00 02 3C 00 64 00 00 00 00 00 00 00 00 00 F7")
            << QStringList{"Trigger mode: Single", "Note: 60 (C3)", "First value: 100", "Second value: none (Single)"};
        // This row's trigger byte is 00 and is expected to read "off".
        QTest::newRow("hi-hat NOTE")
            << QByteArray("F0 00 21 5E 10 03 08 0F 03 09 02 2A 00 00 7F 00 32 00 00 00 32 00 00 F7")
            << QStringList{"Pedal number: 9", "Message number: 16", "Pedal type: Hi-Hat", "Note: 42 (F#1)",
                           "Trigger level: off"};
        QTest::newRow("empty slot") << QByteArray("F0 00 21 5E 10 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7")
                                    << QStringList{"Pedal type: empty"};
        QTest::newRow("unknown type") << QByteArray("F0 00 21 5E 10 04 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7")
                                      << QStringList{"Pedal type: unknown (7)"};
        QTest::newRow("unknown event") << QByteArray("F0 00 21 5E 10 04 00 00 01 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 F7")
                                       << QStringList{"Event: unknown (12)"};
    }
    // Only containment is checked, so extra lines and their order never fail a row.
    void describe()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const QStringList shown = words(record(bytes.constData()));
        for (const QString& line : expected)
            QVERIFY2(shown.contains(line), qPrintable(line + QStringLiteral(" missing from: ") + shown.join(" | ")));
    }

    // Each written record is the `cc` frame, and every row's stored record is compared against it.
    void diff_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("differences"); // "name: written -> stored"
        const QByteArray cc = "F0 00 21 5E 10 03 02 05 01 03 00 07 00 64 14 00 46 40 24 26 1E 00 00 F7";
        // The stored record differs only in command byte 5 (03 against 04) and reach byte 21 (00
        // against 0x37), and must still report no difference.
        QTest::newRow("equal; command bytes and reach are not compared")
            << cc << QByteArray("F0 00 21 5E 10 04 02 05 01 03 00 07 00 64 14 00 46 40 24 26 1E 37 00 F7")
            << QStringList();
        QTest::newRow("gain and controller")
            << cc << QByteArray("F0 00 21 5E 10 04 02 05 01 03 00 0B 00 64 14 00 32 40 24 26 1E 00 00 F7")
            << QStringList{"Controller: 7 (Volume) -> 11 (Expression)", "Gain: +20 -> 0"};
        QTest::newRow("another pedal type")
            << cc << QByteArray("F0 00 21 5E 10 04 02 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7")
            << QStringList{"Pedal type: Expression -> empty", "MIDI channel: 4 -> (none)"};
        // Byte 12 is the d2 byte, which an expression CC record shows in no field, so it is
        // expected in raw hex form.
        QTest::newRow("a byte no field shows")
            << cc << QByteArray("F0 00 21 5E 10 04 02 05 01 03 00 07 09 64 14 00 46 40 24 26 1E 00 00 F7")
            << QStringList{"Byte 12: 0x00 -> 0x09"};
    }
    void diff()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, differences);
        QStringList got;
        for (const RecordWords::Difference& d :
             RecordWords::diff(record(written.constData()), record(stored.constData())))
            got << QStringLiteral("%1: %2 -> %3").arg(d.name, d.written, d.stored);
        for (const QString& line : differences)
            QVERIFY2(got.contains(line), qPrintable(line + QStringLiteral(" missing from: ") + got.join(" | ")));
        // An empty list demands an empty result, and other rows demand the exact count, except
        // "another pedal type", where only the listed lines are required.
        if (differences.isEmpty())
            QCOMPARE(got, QStringList());
        else if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "another pedal type")
            QCOMPARE(got.size(), differences.size());
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestRecordWords)
#include "tst_record_words.moc"
