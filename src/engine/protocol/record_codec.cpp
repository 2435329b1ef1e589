/*
 * Turns the editor's plain values into a configuration set request and reads value ranges back out
 * of a stored record. buildRecord starts from the set-request template and writes the slot bytes
 * and the pedal-type bytes that pageType picks. It then passes the event and data bytes to one of
 * three put helpers, picked by selectorType, and last applies the pedal, reach and tempo bytes. On
 * the reading side, expressionRange, switchRange and hatRange turn the data bytes back into an
 * ordered list of steps for the editor. wantsLongQuery picks the query form from the port text and
 * the capability value.
 */
#include "engine/protocol/record_codec.h"

namespace RecordCodec {

using Protocol::MsgSetPandelAsk;
using Step = RangeStep;

namespace {

quint8 byteOf(int value)
{
    // Keeps only the low eight bits, with no clamping: -1 becomes 0xFF and 256 becomes 0.
    return quint8(value & 0xFF);
}

// First and second value in sending order: an inverted pedal sends them the other way.
std::pair<int, int> ordered(int first, int second, bool invert)
{
    // Example: first 10, second 100 with invert set gives (100, 10); without invert it gives (10,
    // 100).
    return invert ? std::make_pair(second, first) : std::make_pair(first, second);
}

// Writes the event, gain, curve and the four data bytes of the shown expression page. Each page
// lays out the ordered pair (a, b) in its own way, and expressionRange must read it back in that
// same layout.
void putExpressionData(MsgSetPandelAsk& r, const ExpressionValues& ex)
{
    r[MsgSetPandelAsk::Event] = byteOf(ex.eventCode);
    r[MsgSetPandelAsk::Gain] = byteOf(ex.gain);
    r[MsgSetPandelAsk::Curve] = byteOf(ex.curve);
    const auto [a, b] = ordered(ex.first, ex.second, ex.invert);
    switch (ex.page) {
    case ExpressionCc:
    case ExpressionNote:
        r[MsgSetPandelAsk::Data1] = byteOf(ex.number);
        r[MsgSetPandelAsk::Data2] = 0;
        r[MsgSetPandelAsk::Data3] = byteOf(a);
        r[MsgSetPandelAsk::Data4] = byteOf(b);
        break;
    case ExpressionPitchBend:
        // Example: a = 8192 gives high7 64 in Data1 and low7 0 in Data3. The high parts fill
        // Data1/Data2 and the low parts fill Data3/Data4, so expressionRange reads join14(d1, d3)
        // and join14(d2, d4).
        r[MsgSetPandelAsk::Data1] = high7(a);
        r[MsgSetPandelAsk::Data3] = low7(a);
        r[MsgSetPandelAsk::Data2] = high7(b);
        r[MsgSetPandelAsk::Data4] = low7(b);
        break;
    case ExpressionPressure:
        r[MsgSetPandelAsk::Data1] = byteOf(a);
        r[MsgSetPandelAsk::Data2] = byteOf(b);
        r[MsgSetPandelAsk::Data3] = 0;
        r[MsgSetPandelAsk::Data4] = 0;
        break;
    // On an unknown page the data bytes keep their template values; event, gain and curve are
    // already written.
    default:
        break;
    }
}

// Values of a switch page with a trigger mode: Single sends the first value only; a
// long press sends the first value and the marker in place of the second.
std::pair<int, int> switchValuePair(const SwitchValues& sw)
{
    // Single ignores both invert and the second value; the 0 fills the second byte.
    if (sw.mode == Protocol::Single)
        return {sw.first, 0};
    // The marker goes out only when all three flags hold. In long-press mode without any one of
    // them, the plain ordered pair is sent.
    if (sw.invert && sw.longPressModel && sw.modeIsLongPress)
        return {sw.first, Protocol::longPressMarker};
    return ordered(sw.first, sw.second, sw.invert);
}

// Writes only the event and data bytes; switch records get no gain or curve here.
void putSwitchData(MsgSetPandelAsk& r, const SwitchValues& sw)
{
    r[MsgSetPandelAsk::Event] = byteOf(sw.eventCode);
    switch (sw.page) {
    case SwitchCc:
    case SwitchNote: {
        const auto [a, b] = switchValuePair(sw);
        r[MsgSetPandelAsk::Data1] = byteOf(sw.number);
        r[MsgSetPandelAsk::Data2] = 0;
        r[MsgSetPandelAsk::Data3] = byteOf(a);
        r[MsgSetPandelAsk::Data4] = byteOf(b);
        break;
    }
    case SwitchPc: {
        const auto [a, b] = switchValuePair(sw);
        // Program change keeps its pair in Data1/Data2 rather than Data3/Data4, and switchRange
        // reads PC from those bytes.
        r[MsgSetPandelAsk::Data1] = byteOf(a);
        r[MsgSetPandelAsk::Data2] = byteOf(b);
        r[MsgSetPandelAsk::Data3] = 0;
        r[MsgSetPandelAsk::Data4] = 0;
        break;
    }
    default: // Stop, Continue, Start and Tempo carry no data
        break;
    }
}

// Only the CC and Note pages get data, gain and curve; other pages write just the event. Data2 is
// never written here, so it keeps its template value.
void putHatData(MsgSetPandelAsk& r, const HatValues& hat)
{
    r[MsgSetPandelAsk::Event] = byteOf(hat.eventCode);
    if (hat.page != HatCc && hat.page != HatNote)
        return;
    const auto [a, b] = ordered(hat.first, hat.second, hat.invert);
    r[MsgSetPandelAsk::Data1] = byteOf(hat.number);
    r[MsgSetPandelAsk::Data3] = byteOf(a);
    r[MsgSetPandelAsk::Data4] = byteOf(b);
    r[MsgSetPandelAsk::Gain] = byteOf(hat.gain);
    r[MsgSetPandelAsk::Curve] = byteOf(hat.curve);
}

} // namespace

MsgSetPandelAsk buildRecord(const EditorValues& v)
{
    // Every byte not written below keeps the value the set-request template gave it.
    MsgSetPandelAsk r = MsgSetPandelAsk::setRequest();
    r[MsgSetPandelAsk::Message] = byteOf(v.message);

    // Used only in the expression case below; it reads the expression page even though pageType
    // drove the switch.
    const bool pitchBend = v.expression.page == ExpressionPitchBend;
    switch (v.pageType) {
    case Protocol::ExpressionPedal:
        r[MsgSetPandelAsk::PedalType] = Protocol::ExpressionPedal;
        r[MsgSetPandelAsk::Channel] = byteOf(v.expression.channel);
        r[MsgSetPandelAsk::PressNote] = byteOf(v.expression.pressNote);
        r[MsgSetPandelAsk::ReleaseNote] = byteOf(v.expression.releaseNote);
        // Pitch bend triggers on a 16-bit level split over two bytes.
        r[MsgSetPandelAsk::TriggerLow] = byteOf(v.expression.triggerLevel);
        // Example: level 0x1234 gives TriggerLow 0x34 and TriggerHigh 0x12. On other pages only
        // the low byte goes out, and TriggerHigh keeps its template value.
        if (pitchBend)
            r[MsgSetPandelAsk::TriggerHigh] = byteOf(v.expression.triggerLevel >> 8);
        break;
    case Protocol::SwitchPedal:
        r[MsgSetPandelAsk::PedalType] = Protocol::SwitchPedal;
        r[MsgSetPandelAsk::Channel] = byteOf(v.switchPedal.channel);
        break;
    case Protocol::HiHatPedal:
        r[MsgSetPandelAsk::PedalType] = Protocol::HiHatPedal;
        r[MsgSetPandelAsk::Channel] = byteOf(v.hat.channel);
        r[MsgSetPandelAsk::TriggerLow] = byteOf(v.hat.triggerLevel);
        r[MsgSetPandelAsk::PressNote] = byteOf(v.hat.pressNote);
        r[MsgSetPandelAsk::ReleaseNote] = byteOf(v.hat.releaseNote);
        break;
    default:
        break;
    }

    // The device reads the trigger mode for switches only. Other types send 0, as the
    // factory records hold: a switch page's mode in an expression record is a value
    // nobody chose for it, and reading the record back could not show it.
    if (v.pageType == Protocol::SwitchPedal)
        r[MsgSetPandelAsk::Mode] = byteOf(v.switchPedal.mode);

    // The event data follows selectorType, not pageType. If the two disagreed, one type's data
    // would travel with the other type's trigger and pedal-type bytes.
    switch (v.selectorType) {
    case Protocol::ExpressionPedal:
        putExpressionData(r, v.expression);
        break;
    case Protocol::SwitchPedal:
        putSwitchData(r, v.switchPedal);
        break;
    case Protocol::HiHatPedal:
        putHatData(r, v.hat);
        break;
    default:
        break;
    }

    r[MsgSetPandelAsk::Pedal] = byteOf(v.pedal);
    r[MsgSetPandelAsk::Reach] = byteOf(v.reach);

    // Tempo: every pedal but the fourth sends 0x01F4 (500) in the value bytes.
    if (v.pageType == Protocol::SwitchPedal && v.switchPedal.tempoSelected && !v.fourthPedal) {
        // Runs last, so it overrides whatever putSwitchData wrote to Data3/Data4. It tests
        // pageType, not selectorType.
        r[MsgSetPandelAsk::Data3] = 0x01;
        r[MsgSetPandelAsk::Data4] = 0xF4;
    }
    return r;
}

// Returns the steps in the order the editor must run them. Which control is set first depends on
// the case, so the order is part of the result.
RangeSteps expressionRange(const MsgSetPandelAsk& r, int page)
{
    const int d1 = r[MsgSetPandelAsk::Data1], d2 = r[MsgSetPandelAsk::Data2];
    const int d3 = r[MsgSetPandelAsk::Data3], d4 = r[MsgSetPandelAsk::Data4];
    switch (page) {
    case ExpressionCc:
    case ExpressionNote:
        // A zero first value is read as not inverted, even when Data4 is also 0; the minimum is
        // forced to 0.
        if (d3 == 0)
            return {{Step::Minimum, 0}, {Step::Maximum, d4}, {Step::Invert, 0}};
        // Example: Data3 100, Data4 20 ticks invert first, then loads minimum 20 and maximum 100.
        if (d4 < d3)
            return {{Step::Invert, 1}, {Step::Minimum, d4}, {Step::Maximum, d3}};
        // Example: Data3 10, Data4 90 gives maximum 90 before minimum 10; equal values also land
        // here, not inverted.
        return {{Step::Invert, 0}, {Step::Maximum, d4}, {Step::Minimum, d3}};
    case ExpressionPitchBend: {
        // Compared as whole 14-bit values: the low parts alone would call 100 ... 200
        // (low parts 100 and 72) inverted and load a minimum above the maximum.
        const int first = join14(d1, d3), second = join14(d2, d4);
        // Example: d1 0, d3 100, d2 1, d4 72 gives first 100 and second 200, so the range is not
        // inverted.
        if (second < first)
            return {{Step::Maximum, first}, {Step::Minimum, second}, {Step::Invert, 1}};
        return {{Step::Maximum, second}, {Step::Minimum, first}, {Step::Invert, 0}};
    }
    case ExpressionPressure:
        // Equal values count as not inverted; the minimum and maximum come from qMin and qMax,
        // whatever the byte order.
        return {
            {Step::Minimum, qMin(d1, d2)}, {Step::Maximum, qMax(d1, d2)}, {Step::Invert, d2 < d1 ? 1 : 0}};
    default:
        // An unknown page gives no steps, so the editor changes nothing.
        return {};
    }
}

// Reads the switch mode from the record itself, not from the editor, so a Single or long-press
// record loads fewer steps.
RangeSteps switchRange(const MsgSetPandelAsk& r, int eventMode)
{
    const int mode = r[MsgSetPandelAsk::Mode];
    const int d1 = r[MsgSetPandelAsk::Data1], d2 = r[MsgSetPandelAsk::Data2];
    const int d3 = r[MsgSetPandelAsk::Data3], d4 = r[MsgSetPandelAsk::Data4];
    switch (eventMode) {
    case 1: // CC
    case 3: // NOTE
        // Single loads only the minimum; the second byte is ignored.
        if (mode == Protocol::Single)
            return {{Step::Minimum, d3}};
        // The marker needs the LongPress mode as well; a marker under any other mode is read as a
        // plain value.
        if (mode == Protocol::LongPress && d4 == Protocol::longPressMarker)
            return {{Step::Minimum, d3}, {Step::Invert, 1}};
        // Equal values count as inverted here, unlike the hi-hat and expression readers. Example:
        // Data3 64, Data4 64 ticks invert.
        if (d4 <= d3)
            return {{Step::Minimum, d4}, {Step::Maximum, d3}, {Step::Invert, 1}};
        // CC sets the maximum before the minimum and Note the other way round; the values are the
        // same.
        if (eventMode == 1)
            return {{Step::Maximum, d4}, {Step::Minimum, d3}, {Step::Invert, 0}};
        return {{Step::Minimum, d3}, {Step::Maximum, d4}, {Step::Invert, 0}};
    case 2: // PC
        if (mode == Protocol::Single)
            return {{Step::Minimum, d1}};
        if (mode == Protocol::LongPress && d2 == Protocol::longPressMarker)
            return {{Step::Minimum, d1}, {Step::Invert, 1}};
        // Strictly increasing means not inverted; equal program numbers fall through to the
        // inverted branch.
        if (d1 < d2)
            return {{Step::Minimum, d1}, {Step::Maximum, d2}, {Step::Invert, 0}};
        return {{Step::Minimum, d2}, {Step::Maximum, d1}, {Step::Invert, 1}};
    default:
        return {};
    }
}

// Takes no page: it reads Data3/Data4 as putHatData writes them for CC and Note. Equal values
// count as not inverted.
RangeSteps hatRange(const MsgSetPandelAsk& r)
{
    const int d3 = r[MsgSetPandelAsk::Data3], d4 = r[MsgSetPandelAsk::Data4];
    if (d4 < d3)
        return {{Step::Invert, 1}, {Step::Maximum, d3}, {Step::Minimum, d4}};
    return {{Step::Invert, 0}, {Step::Minimum, d3}, {Step::Maximum, d4}};
}

int expressionTriggerLevel(const MsgSetPandelAsk& r, bool pitchBend)
{
    const int low = r[MsgSetPandelAsk::TriggerLow];
    // Example: TriggerHigh 0x12 and TriggerLow 0x34 give 0x1234 (4660) with Pitch Bend. Otherwise
    // the high byte is ignored.
    return pitchBend ? (r[MsgSetPandelAsk::TriggerHigh] << 8) | low : low;
}

bool knownEvent(int code)
{
    // Negative codes and codes at or past the table size are unknown.
    return code >= 0 && code < Protocol::eventNames().size();
}

bool wantsLongQuery(const QString& portText, int pedal, int capabilities)
{
    // A capability value below 0 always means the short form.
    if (capabilities < 0) // no capability report yet
        return false;
    // Tested before "20", so a port text containing both follows this rule. Example: pedal 2 with
    // capabilities 3 asks long; capabilities 0 asks long for every pedal.
    if (portText.contains(QLatin1String("10")))
        return capabilities == pedal + 1 || capabilities == 0;
    if (portText.contains(QLatin1String("20"))) {
        // Bit n of the capability value stands for pedal n of the first four.
        const bool own = pedal >= 0 && pedal <= 3 && (capabilities >> pedal) & 1;
        // Example: capabilities 0b0101 asks long for pedals 0 and 2. Capabilities 0x0F sets all
        // four low bits, so no pedal asks long. Pedals above 3 ask long only when the value is 0.
        const bool allFour = (capabilities & 0x0F) == 0x0F;
        return (own && !allFour) || capabilities == 0;
    }
    return false;
}

} // namespace RecordCodec
