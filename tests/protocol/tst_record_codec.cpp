// Record arithmetic without a window: the set request built from plain editor values,
// the rules that read a record back, and the choice of the query form.
#include "engine/protocol/record_codec.h"

#include <QTest>

#include <functional>

using Protocol::MsgSetPandelAsk;
using RecordCodec::EditorValues;
using RecordCodec::RangeStep;
using RecordCodec::RangeSteps;

// The declarations let QTest data columns and QFETCH carry the editor values and step lists.
Q_DECLARE_METATYPE(RecordCodec::EditorValues)
Q_DECLARE_METATYPE(RecordCodec::RangeSteps)

namespace {

// A record as the controller would send it back: command 04, then the given bytes 6..22.
MsgSetPandelAsk reply(const char* bytes6to22)
{
    // Builds a full 24-byte reply: six header bytes, the 17 record bytes 6 to 22 given as spaced
    // hex text, then F7.
    return MsgSetPandelAsk::fromFrame(QByteArray::fromHex("F0 00 21 5E 10 04") +
                                      QByteArray::fromHex(bytes6to22) + QByteArray::fromHex("F7"));
}

// Prints the steps in the order they are given. The readBack rows therefore check the order of the
// steps as well as their values. Any target that is neither Minimum nor Maximum prints as invert.
QString describe(const RangeSteps& steps)
{
    QStringList parts;
    for (const RangeStep& step : steps) {
        const char* target = step.target == RangeStep::Minimum   ? "min"
                             : step.target == RangeStep::Maximum ? "max"
                                                                 : "invert";
        parts << QStringLiteral("%1=%2").arg(QLatin1String(target)).arg(step.value);
    }
    return parts.join(QLatin1Char(' '));
}

// Min, max and invert after running the steps on a range that starts at 0 ... 127.
struct Shown {
    int min = 0, max = 127;
    int invert = -1; // -1: left as it was
};

// Applies the steps in order. A later step on the same target overwrites an earlier one, and a
// missing invert step leaves -1.
Shown run(const RangeSteps& steps)
{
    Shown shown;
    for (const RangeStep& step : steps) {
        if (step.target == RangeStep::Minimum)
            shown.min = step.value;
        else if (step.target == RangeStep::Maximum)
            shown.max = step.value;
        else
            shown.invert = step.value;
    }
    return shown;
}

// Starts from a default EditorValues, so every field a row does not touch keeps its default. Those
// defaults give the CC page, range 0 … 127, gain and curve 50.
EditorValues with(const std::function<void(EditorValues&)>& change)
{
    EditorValues v;
    change(v);
    return v;
}

} // namespace

class TestRecordCodec : public QObject
{
    Q_OBJECT

private slots:
    // Each row builds the values in place and lists the full 24-byte frame expected from
    // buildRecord.
    void buildRecord_data()
    {
        QTest::addColumn<EditorValues>("values");
        QTest::addColumn<QByteArray>("expected");
        using namespace RecordCodec;

        // Record bytes from 6: pedal, message, type, channel, event, data 1-4, mode, gain,
        // trigger low, press note, release note, curve, reach, trigger high.
        QTest::newRow("expression CC, the worked example") << with([](EditorValues& v) {
            // Only the number and reach change. Everything else comes from the defaults, which
            // reproduces the frame checked by hand in tst_frames.
            v.expression.number = 11;
            v.reach = 0x2A;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 2A 00 F7");
        QTest::newRow("expression CC inverted, every byte set") << with([](EditorValues& v) {
            v.pedal = 2;
            v.message = 5;
            // The field order is page, event, channel, number, first, second, invert, gain, curve,
            // trigger, press note, release note. Gain 70 goes out unchanged as 0x46. Because
            // invert is set, the second value 100 (0x64) is written before the first value 20
            // (0x14).
            v.expression = {ExpressionCc, 0, 3, 7, 20, 100, true, 70, 30, 64, 36, 38};
            v.reach = 83;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 02 05 01 03 00 07 00 64 14 00 46 40 24 26 1E 53 00 F7");
        QTest::newRow("expression NOTE") << with([](EditorValues& v) {
            // For NOTE, the channel 9 and event 2 bytes are set, the note number 60 (0x3C) goes to
            // data 1, and the range 10/90 goes to data 3/4.
            v.expression = {ExpressionNote, 2, 9, 60, 10, 90, false, 50, 50, 0, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 09 02 3C 00 0A 5A 00 32 00 00 00 32 00 00 F7");
        QTest::newRow("expression Pitch Bend 0 ... 16383") << with([](EditorValues& v) {
            // Pitch bend splits each 14-bit value into a high and a low 7-bit part. Data 1/3 hold
            // the first value and data 2/4 the second, so 0 gives 00/00 and 16383 gives 7F/7F.
            v.expression = {ExpressionPitchBend, 3, 0, 0, 0, 16383, false, 50, 50, 0, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 00 03 00 7F 00 7F 00 32 00 00 00 32 00 00 F7");
        // 15000 = 117 * 128 + 24, 1000 = 7 * 128 + 104; trigger 300 = 0x012C.
        QTest::newRow("expression Pitch Bend inverted, 16-bit trigger") << with([](EditorValues& v) {
            // Inverted, so 15000 is sent first: data 1 = 117, data 3 = 24. Then 1000: data 2 = 7,
            // data 4 = 104. The trigger 300 is split into a low byte 2C at byte 17 and a high byte
            // 01 at byte 22.
            v.expression = {ExpressionPitchBend, 3, 1, 0, 1000, 15000, true, 50, 50, 300, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 01 03 75 07 18 68 00 32 2C 00 00 32 00 01 F7");
        QTest::newRow("expression Channel Pressure") << with([](EditorValues& v) {
            // Channel pressure carries its range in data 1/2 (05, 78), leaves data 3/4 at 00, and
            // sends no number byte.
            v.expression = {ExpressionPressure, 4, 15, 0, 5, 120, false, 40, 60, 0, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 0F 04 05 78 00 00 00 28 00 00 00 3C 00 00 F7");
        QTest::newRow("expression Channel Pressure inverted") << with([](EditorValues& v) {
            // With invert set, the two pressure bytes swap to 78 05.
            v.expression = {ExpressionPressure, 4, 15, 0, 5, 120, true, 40, 60, 0, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 0F 04 78 05 00 00 00 28 00 00 00 3C 00 00 F7");
        // The switch page's trigger mode is no value of an expression record.
        QTest::newRow("expression record leaves the trigger mode 0")
            << with([](EditorValues& v) { v.switchPedal.mode = Protocol::Toggle; })
            << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 01 00 00 00 00 00 7F 00 32 00 00 00 32 00 00 F7");

        // Shared setup for the switch rows: pedal 1, message 15, channel 4, number 64, values 30
        // and 100, on a model with long press.
        const auto switchCc = [](EditorValues& v) {
            v.pageType = v.selectorType = Protocol::SwitchPedal;
            v.pedal = 1;
            v.message = 15;
            v.switchPedal.page = SwitchCc;
            v.switchPedal.channel = 4;
            v.switchPedal.number = 64;
            v.switchPedal.first = 30;
            v.switchPedal.second = 100;
            v.switchPedal.longPressModel = true;
        };
        // In Single mode only the first value 30 goes to data 3; invert has no effect. Switch
        // records leave gain and curve at 00 instead of 0x32.
        QTest::newRow("switch CC Single sends the first value only") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 00 00 00 00 00 00 00 00 00 F7");
        // Toggle sends both values in data 3/4 (1E 64) and writes mode byte 01.
        QTest::newRow("switch CC Toggle") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = Protocol::Toggle;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 64 01 00 00 00 00 00 00 00 F7");
        // Inverted Toggle swaps the pair to 64 1E.
        QTest::newRow("switch CC Toggle inverted") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = Protocol::Toggle;
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 64 1E 01 00 00 00 00 00 00 00 F7");
        // With long press selected, invert ticked and a long-press model, data 4 holds 0x80, above
        // the 0..127 values, in place of the second value. Data 3 keeps the first value.
        QTest::newRow("switch CC LongPress ticked: marker") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = Protocol::LongPress;
            v.switchPedal.modeIsLongPress = true;
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 80 05 00 00 00 00 00 00 00 F7");
        // Without invert, long press sends both values in order (1E 64), just like Toggle.
        QTest::newRow("switch CC LongPress not ticked: both values") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = Protocol::LongPress;
            v.switchPedal.modeIsLongPress = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 64 05 00 00 00 00 00 00 00 F7");
        // On a model without long press, an inverted long press falls back to a plain swap (64
        // 1E).
        QTest::newRow("switch CC LongPress ticked, model without long press") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = Protocol::LongPress;
            v.switchPedal.modeIsLongPress = true;
            v.switchPedal.invert = true;
            v.switchPedal.longPressModel = false;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 64 1E 05 00 00 00 00 00 00 00 F7");
        // The marker depends on the modeIsLongPress flag, not on mode index 5. With the flag unset
        // this is a plain inverted pair.
        QTest::newRow("switch CC index 5 named otherwise: no marker") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.mode = 5;
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 64 1E 05 00 00 00 00 00 00 00 F7");
        // The NOTE page sends event 2 and mode byte 02 (Reset), with the pair in data 3/4 not
        // inverted.
        QTest::newRow("switch NOTE Reset") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchNote;
            v.switchPedal.eventCode = 2;
            v.switchPedal.mode = Protocol::Reset;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 02 40 00 1E 64 02 00 00 00 00 00 00 00 F7");
        // The PC page moves the value to data 1 (1E). The number 64 is not sent, and data 3/4 stay
        // 00.
        QTest::newRow("switch PC Single") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchPc;
            v.switchPedal.eventCode = 1;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 01 1E 00 00 00 00 00 00 00 00 00 00 00 F7");
        // For PC, the pair sits in data 1/2, swapped here by invert (64 1E), with mode byte 04.
        QTest::newRow("switch PC Decrease inverted") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchPc;
            v.switchPedal.eventCode = 1;
            v.switchPedal.mode = Protocol::Decrease;
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 01 64 1E 00 00 04 00 00 00 00 00 00 00 F7");
        // The PC long-press marker 0x80 goes to data 2, after the first value in data 1.
        QTest::newRow("switch PC LongPress") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchPc;
            v.switchPedal.eventCode = 1;
            v.switchPedal.mode = Protocol::LongPress;
            v.switchPedal.modeIsLongPress = true;
            v.switchPedal.invert = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 04 01 1E 80 00 00 05 00 00 00 00 00 00 00 F7");
        // Start sends only the event 5 and the mode byte; all four data bytes are 00.
        QTest::newRow("switch Start: no data bytes") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchStart;
            v.switchPedal.eventCode = 5;
            v.switchPedal.channel = 0;
            v.switchPedal.mode = Protocol::Toggle;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 00 05 00 00 00 00 01 00 00 00 00 00 00 00 F7");
        // Tempo on a pedal other than the fourth, with tempo selected, writes 01 F4 into data 3/4.
        QTest::newRow("switch Tempo on the second pedal") << with([&](EditorValues& v) {
            switchCc(v);
            v.switchPedal.page = SwitchTempo;
            v.switchPedal.eventCode = 8;
            v.switchPedal.channel = 0;
            v.switchPedal.tempoSelected = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 01 0F 02 00 08 00 00 01 F4 00 00 00 00 00 00 00 00 F7");
        // The same tempo setting on the fourth pedal leaves all data bytes at 00.
        QTest::newRow("switch Tempo on the fourth pedal") << with([&](EditorValues& v) {
            switchCc(v);
            v.pedal = 3;
            v.fourthPedal = true;
            v.switchPedal.page = SwitchTempo;
            v.switchPedal.eventCode = 8;
            v.switchPedal.channel = 0;
            v.switchPedal.tempoSelected = true;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 03 0F 02 00 08 00 00 00 00 00 00 00 00 00 00 00 00 F7");
        // The hi-hat uses the same field order as the expression page. The trigger 20, notes
        // 42/44, curve 40 and reach 100 land at bytes 17, 18, 19, 20 and 21.
        QTest::newRow("hi-hat CC with trigger and notes") << with([](EditorValues& v) {
            v.pageType = v.selectorType = Protocol::HiHatPedal;
            v.hat = {HatCc, 0, 10, 4, 0, 127, false, 60, 40, 20, 42, 44};
            v.reach = 100;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 03 0A 00 04 00 00 7F 00 3C 14 2A 2C 28 64 00 F7");
        // Hi-hat NOTE: number 46 goes to data 1, and the inverted range 1/120 is written as 78 01.
        QTest::newRow("hi-hat NOTE inverted") << with([](EditorValues& v) {
            v.pageType = v.selectorType = Protocol::HiHatPedal;
            v.hat = {HatNote, 2, 1, 46, 1, 120, true, 50, 50, 0, 0, 0};
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 00 03 01 02 2E 00 78 01 00 32 00 00 00 32 00 00 F7");
        // Pedal -1 is sent as FF, as in the queries.
        QTest::newRow("no pedal selected goes out as FF")
            << with([](EditorValues& v) { v.pedal = -1; })
            << QByteArray::fromHex("F0 00 21 5E 10 03 FF 00 01 00 00 00 00 00 7F 00 32 00 00 00 32 00 00 F7");
        // With page and selector type 0, only the pedal and message bytes are filled in. Type,
        // gain, curve and the Increase mode all stay 00.
        QTest::newRow("no pedal type: envelope and numbers only") << with([](EditorValues& v) {
            v.pageType = v.selectorType = 0;
            v.message = 3;
            v.switchPedal.mode = Protocol::Increase;
        }) << QByteArray::fromHex("F0 00 21 5E 10 03 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7");
    }
    // Compares spaced hex text so that a failing row shows which byte differs.
    void buildRecord()
    {
        QFETCH(EditorValues, values);
        QFETCH(QByteArray, expected);
        QCOMPARE(RecordCodec::buildRecord(values).toByteArray().toHex(' '), expected.toHex(' '));
    }

    // Each row gives the page kind, the event or page argument, the record bytes 6 to 22 as hex
    // text, and the expected steps in order.
    void readBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("event");
        QTest::addColumn<QByteArray>("record"); // bytes 6..22
        QTest::addColumn<QString>("steps");

        // Record bytes from 6: pedal, message, type, channel, event, data 1-4, mode, gain,
        // trigger low, press note, release note, curve, reach, trigger high.
        QTest::newRow("expression CC 100/20 is inverted")
            << "expression" << 0 << QByteArray("00 00 01 00 00 0B 00 64 14 00 32 00 00 00 32 00 00")
            << "invert=1 min=20 max=100";
        // Equal values count as not inverted on the expression page. The steps come as invert,
        // max, min here, while the inverted CC row above sends invert, min, max.
        QTest::newRow("expression CC equal values are not inverted")
            << "expression" << 0 << QByteArray("00 00 01 00 00 0B 00 32 32 00 32 00 00 00 32 00 00")
            << "invert=0 max=50 min=50";
        // When the first value is 0, the CC rule sends min, max, invert, in that order.
        QTest::newRow("expression CC first value 0")
            << "expression" << 0 << QByteArray("00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 00")
            << "min=0 max=127 invert=0";
        QTest::newRow("expression NOTE 10/90")
            << "expression" << 1 << QByteArray("00 00 01 00 02 3C 00 0A 5A 00 32 00 00 00 32 00 00")
            << "invert=0 max=90 min=10";
        // Pitch bend rebuilds each value as high × 128 + low: 7F/7F gives 16383.
        QTest::newRow("expression Pitch Bend full range")
            << "expression" << 2 << QByteArray("00 00 01 00 03 00 7F 00 7F 00 32 00 00 00 32 00 00")
            << "max=16383 min=0 invert=0";
        // The first pair (117, 24) gives 15000 and the second (7, 104) gives 1000. Because the
        // first is larger, the rule reports invert.
        QTest::newRow("expression Pitch Bend inverted 15000/1000")
            << "expression" << 2 << QByteArray("00 00 01 00 03 75 07 18 68 00 32 00 00 00 32 00 00")
            << "max=15000 min=1000 invert=1";
        // Low parts 100 and 72 alone would call this range inverted.
        QTest::newRow("expression Pitch Bend 100 ... 200 compared as whole values")
            << "expression" << 2 << QByteArray("00 00 01 00 03 00 01 64 48 00 32 00 00 00 32 00 00")
            << "max=200 min=100 invert=0";
        // Pressure reads data 1/2. Since 120 is above 5, the range is inverted and is shown as 5 …
        // 120.
        QTest::newRow("expression Channel Pressure inverted")
            << "expression" << 3 << QByteArray("00 00 01 00 04 78 05 00 00 00 32 00 00 00 32 00 00")
            << "min=5 max=120 invert=1";
        // Equal pressure values give invert 0, as on the other expression pages.
        QTest::newRow("expression Channel Pressure equal")
            << "expression" << 3 << QByteArray("00 00 01 00 04 40 40 00 00 00 32 00 00 00 32 00 00")
            << "min=64 max=64 invert=0";
        // The second argument picks the switch page rule: 1 for CC, 2 for PC, 3 for NOTE, 4 for
        // Stop in these rows.
        QTest::newRow("switch CC Toggle 100/20 is inverted")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 64 14 01 00 00 00 00 00 00 00")
            << "min=20 max=100 invert=1";
        // Unlike the expression rules, equal switch values tick invert.
        QTest::newRow("switch CC Toggle equal values tick invert")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 32 32 01 00 00 00 00 00 00 00")
            << "min=50 max=50 invert=1";
        // The CC page sets the maximum first on a non-inverted pair.
        QTest::newRow("switch CC Toggle 20/100: maximum first")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 14 64 01 00 00 00 00 00 00 00")
            << "max=100 min=20 invert=0";
        // The same bytes on the NOTE page set the minimum first.
        QTest::newRow("switch NOTE Toggle 20/100: minimum first")
            << "switch" << 3 << QByteArray("00 00 02 00 02 0B 00 14 64 01 00 00 00 00 00 00 00")
            << "min=20 max=100 invert=0";
        // Mode 00 (Single) reads only data 3 as the minimum and sends no invert step.
        QTest::newRow("switch CC Single: first value, invert left alone")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 1E 00 00 00 00 00 00 00 00 00") << "min=30";
        // The 0x80 in data 4, with mode 05, ticks invert and gives no maximum.
        QTest::newRow("switch CC LongPress marker ticks invert")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 1E 80 05 00 00 00 00 00 00 00")
            << "min=30 invert=1";
        // Without the marker, long press reads data 4 as the maximum.
        QTest::newRow("switch CC LongPress without marker")
            << "switch" << 1 << QByteArray("00 00 02 00 00 0B 00 1E 64 05 00 00 00 00 00 00 00")
            << "max=100 min=30 invert=0";
        // A PC Single record reads its single value from data 1.
        QTest::newRow("switch PC Single")
            << "switch" << 2 << QByteArray("00 00 02 00 01 0C 00 00 00 00 00 00 00 00 00 00 00") << "min=12";
        // PC with mode 03 reads the pair from data 1/2: 12 and 40.
        QTest::newRow("switch PC Increase 12/40")
            << "switch" << 2 << QByteArray("00 00 02 00 01 0C 28 00 00 03 00 00 00 00 00 00 00")
            << "min=12 max=40 invert=0";
        // Equal PC values also tick invert.
        QTest::newRow("switch PC equal values tick invert")
            << "switch" << 2 << QByteArray("00 00 02 00 01 0C 0C 00 00 03 00 00 00 00 00 00 00")
            << "min=12 max=12 invert=1";
        // The 0x80 marker sits in data 2 on the PC page.
        QTest::newRow("switch PC LongPress marker")
            << "switch" << 2 << QByteArray("00 00 02 00 01 0C 80 00 00 05 00 00 00 00 00 00 00")
            << "min=12 invert=1";
        // The Stop page carries no range, so no steps come back and the text is empty.
        QTest::newRow("switch Stop: no range")
            << "switch" << 4 << QByteArray("00 00 02 00 07 00 00 00 00 01 00 00 00 00 00 00 00") << "";
        // hatRange takes no event argument; an inverted pair gives invert, then max, then min.
        QTest::newRow("hi-hat inverted")
            << "hat" << 1 << QByteArray("00 00 03 00 00 04 00 64 14 00 32 00 00 00 32 00 00")
            << "invert=1 max=100 min=20";
        // A plain hi-hat pair gives invert 0, then min, then max.
        QTest::newRow("hi-hat plain")
            << "hat" << 2 << QByteArray("00 00 03 00 02 04 00 01 78 00 32 00 00 00 32 00 00")
            << "invert=0 min=1 max=120";
    }
    void readBack()
    {
        QFETCH(QString, kind);
        QFETCH(int, event);
        QFETCH(QByteArray, record);
        QFETCH(QString, steps);
        // The column holds hex text, which reply turns into a parsed record.
        const MsgSetPandelAsk r = reply(record.constData());
        RangeSteps got;
        if (kind == QLatin1String("expression"))
            got = RecordCodec::expressionRange(r, event);
        else if (kind == QLatin1String("switch"))
            got = RecordCodec::switchRange(r, event);
        else
            got = RecordCodec::hatRange(r);
        QCOMPARE(describe(got), steps);
    }

    // Every range the editor can hold comes back as it went out, except the direction of
    // a range whose two values are equal, which the record cannot carry.
    void rangeRoundTrip_data()
    {
        QTest::addColumn<int>("kind"); // 0 expression CC, 1 pitch bend, 2 pressure, 3 hi-hat, 4 switch CC
                                       // Toggle, 5 switch PC Toggle
        QTest::addColumn<int>("top");
        QTest::newRow("expression CC") << 0 << 127;
        QTest::newRow("expression Pitch Bend") << 1 << 16383;
        QTest::newRow("expression Channel Pressure") << 2 << 127;
        QTest::newRow("hi-hat CC") << 3 << 127;
        QTest::newRow("switch CC Toggle") << 4 << 127;
        QTest::newRow("switch PC Toggle") << 5 << 127;
    }
    void rangeRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(int, top);
        using namespace RecordCodec;
        QVector<int> values;
        // A stride of 131 gives 126 samples across 0 … 16383 for pitch bend, and 7 gives 19
        // samples across 0 … 127.
        const int stride = top > 127 ? 131 : 7;
        for (int x = 0; x <= top; x += stride)
            values << x;
        // Edge values are appended. 128, 129 and 255 lie above 127 and are dropped for the 7-bit
        // kinds by the check below. Duplicates only repeat cases.
        values << 1 << 126 << 127 << 128 << 129 << 255 << top - 1 << top;
        for (int first : qAsConst(values)) {
            for (int second : qAsConst(values)) {
                // Only pairs with first at most second and within range are built, so first is
                // always the expected minimum.
                if (first > second || second > top)
                    continue;
                for (bool invert : {false, true}) {
                    EditorValues v;
                    RangeSteps steps;
                    switch (kind) {
                    case 0:
                    case 1:
                    case 2:
                        v.expression.page = kind == 0   ? ExpressionCc
                                            : kind == 1 ? ExpressionPitchBend
                                                        : ExpressionPressure;
                        v.expression.first = first;
                        v.expression.second = second;
                        v.expression.invert = invert;
                        // The page value itself is passed as the event argument of
                        // expressionRange.
                        steps = expressionRange(RecordCodec::buildRecord(v), v.expression.page);
                        break;
                    case 3:
                        v.pageType = v.selectorType = Protocol::HiHatPedal;
                        v.hat.first = first;
                        v.hat.second = second;
                        v.hat.invert = invert;
                        steps = hatRange(RecordCodec::buildRecord(v));
                        break;
                    default:
                        v.pageType = v.selectorType = Protocol::SwitchPedal;
                        v.switchPedal.page = kind == 4 ? SwitchCc : SwitchPc;
                        v.switchPedal.mode = Protocol::Toggle;
                        v.switchPedal.first = first;
                        v.switchPedal.second = second;
                        v.switchPedal.invert = invert;
                        // The switch rule gets 1 for the CC page and 2 for the PC page, matching
                        // the readBack rows.
                        steps = switchRange(RecordCodec::buildRecord(v), kind == 4 ? 1 : 2);
                        break;
                    }
                    const Shown shown = run(steps);
                    // Equal values cannot carry the direction: the switch rules tick the
                    // box, the others clear it.
                    const bool switchPedal = kind >= 4;
                    // For example, first 50, second 50 with invert false expects 1 on a switch
                    // page and 0 on an expression page.
                    const int expectedInvert = first == second ? (switchPedal ? 1 : 0) : int(invert);
                    const QString where = QStringLiteral("first %1 second %2 invert %3: %4")
                                              .arg(first)
                                              .arg(second)
                                              .arg(invert)
                                              .arg(describe(steps));
                    // The message lists the pair, the invert flag and the steps returned, so a
                    // failure names its case.
                    QVERIFY2(shown.min == first && shown.max == second && shown.invert == expectedInvert,
                             qPrintable(where));
                }
            }
        }
    }

    // With the flag set, the level is trigger high × 256 + trigger low: 1 × 256 + 44 = 300.
    // Without it, only the low byte 0x2C counts.
    void expressionTriggerLevel()
    {
        const MsgSetPandelAsk r = reply("00 00 01 00 03 00 7F 00 7F 00 32 2C 00 00 32 00 01");
        QCOMPARE(RecordCodec::expressionTriggerLevel(r, true), 300);
        QCOMPARE(RecordCodec::expressionTriggerLevel(r, false), 0x2C);
    }

    // Codes 0 to 8 are known, matching the nine event names. 9, 0xFF and negative values are not.
    void knownEvents()
    {
        QVERIFY(RecordCodec::knownEvent(0));
        QVERIFY(RecordCodec::knownEvent(8));
        QVERIFY(!RecordCodec::knownEvent(9));
        QVERIFY(!RecordCodec::knownEvent(0xFF));
        QVERIFY(!RecordCodec::knownEvent(-1));
    }

    // Each row gives a port name, a capability report (-1 for no report) and, for pedal indexes 0
    // to 4, whether the long query form is expected.
    void queryForm_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("caps");
        QTest::addColumn<QList<bool>>("longForPedals"); // pedal indexes 0 .. 4
        // For a port name containing 10, a capability N from 1 up picks pedal index N − 1; 2
        // selects index 1.
        QTest::newRow("10, capability 2: only its pedal")
            << "Quorvane ZRT-10" << 2 << QList<bool>{false, true, false, false, false};
        QTest::newRow("10, capability 0: always long")
            << "Quorvane ZRT-10" << 0 << QList<bool>{true, true, true, true, true};
        // Capability 9 points past pedal index 4, so no listed pedal asks in the long form.
        QTest::newRow("10, capability 9: no pedal of ours")
            << "Quorvane ZRT-10" << 9 << QList<bool>{false, false, false, false, false};
        QTest::newRow("10, no report: short")
            << "Quorvane ZRT-10" << -1 << QList<bool>{false, false, false, false, false};
        // For a port name containing 20, the capability is a bit mask: 0x05 sets bits 0 and 2,
        // which select indexes 0 and 2.
        QTest::newRow("20, capability 0x05: pedals 1 and 3")
            << "Quorvane ZRT-20" << 0x05 << QList<bool>{true, false, true, false, false};
        // When all four low bits are set, every pedal uses the short form.
        QTest::newRow("20, capability 0x0F: all four, short")
            << "Quorvane ZRT-20" << 0x0F << QList<bool>{false, false, false, false, false};
        QTest::newRow("20, capability 0x1F: all four, short")
            << "Quorvane ZRT-20" << 0x1F << QList<bool>{false, false, false, false, false};
        // Only the low four bits count, so 0x18 selects index 3 and bit 4 never selects index 4.
        QTest::newRow("20, capability 0x18: bit 3 only, fifth pedal never")
            << "Quorvane ZRT-20" << 0x18 << QList<bool>{false, false, false, true, false};
        QTest::newRow("20, capability 0: always long")
            << "Quorvane ZRT-20" << 0 << QList<bool>{true, true, true, true, true};
        QTest::newRow("20, no report: short")
            << "Quorvane ZRT-20" << -1 << QList<bool>{false, false, false, false, false};
        // A name containing neither 10 nor 20 always uses the short form, even with capability 0.
        QTest::newRow("other model: short")
            << "Quorvane ZRT-30" << 0 << QList<bool>{false, false, false, false, false};
        // A name containing both numbers follows the 10 rule: capability 1 selects index 0.
        QTest::newRow("both numbers: 10 decides")
            << "Quorvane 20-10" << 1 << QList<bool>{true, false, false, false, false};
    }
    // Each pedal index is checked in turn, with the index named in the failure message.
    void queryForm()
    {
        QFETCH(QString, port);
        QFETCH(int, caps);
        QFETCH(QList<bool>, longForPedals);
        for (int pedal = 0; pedal < longForPedals.size(); ++pedal)
            QVERIFY2(RecordCodec::wantsLongQuery(port, pedal, caps) == longForPedals.at(pedal),
                     qPrintable(QStringLiteral("pedal index %1").arg(pedal)));
        // Without a pedal selected (index -1) only capability 0 asks in the long form.
        QCOMPARE(RecordCodec::wantsLongQuery(port, -1, caps),
                 caps == 0 && (port.contains(QLatin1String("10")) || port.contains(QLatin1String("20"))));
    }
};

QTEST_APPLESS_MAIN(TestRecordCodec)
#include "tst_record_codec.moc"
