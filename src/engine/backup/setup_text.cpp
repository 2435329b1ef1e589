/*
 * Translates message slot records to and from a text with one line per slot, plus header lines for
 * model, firmware, jack count, date and note. wordsOf() turns a record into key=value words and
 * keeps as byteN whatever the words cannot say. build() turns words back into a record, using the
 * Layout that layoutOf() derives from pedal type and event to decide which keys mean anything and
 * which bytes they set. write() and read() apply these to whole texts, and readFile() and
 * writeFile() add the file checks. applyField() edits one record by going through its words and
 * building it again.
 */
#include "engine/backup/setup_text.h"

#include "engine/protocol/record_codec.h"
#include "engine/protocol/record_words.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextCodec>

#include <algorithm>

using Protocol::MsgSetPandelAsk;
using B = Protocol::MsgSetPandelAsk;

namespace SetupText {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SetupText", text);
}

// Sets error only when one was passed, and always returns false, so a caller can end with return
// fail(...).
bool refuseWith(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// fieldsText() writes a line's fields, and fieldKeys() lists them, in this order. addField()
// accepts no key outside this list except byteN.
const char* const lineKeys[] = {"type", "event",     "channel", "controller", "note",    "min",     "max",   "invert",
                                "longpress", "mode", "gain",    "curve",      "trigger", "press",   "release", "reach"};

// Bytes a line may give as byteN: the jack and slot come from "jack … slot …", and the
// frame (envelope, length, command, end) is not a slot's content.
constexpr int firstFreeByte = B::PedalType;
// addField() refuses byteN keys outside this range. wordsOf() looks only inside it for bytes the
// words do not restore.
constexpr int lastFreeByte = B::TriggerHigh;

// One line's fields: lowercase key -> value text, and bytes given by number.
struct Words {
    // Keys are lowercase, as addField() stores them. Values stay text until build() reads them.
    QMap<QString, QString> fields;
    // Maps a byte index to a value from 0 to 255. build() applies these after the fields.
    QMap<int, int> raw;
};

// Says where a layout keeps its first and second value: min then max, or max then min when
// inverted.
enum class PairBytes {
    None,
    ThirteenFourteen, // first value byte 13, second byte 14
    ElevenTwelve,     // first byte 11, second byte 12
    PitchBend,        // 14-bit values in 7-bit halves: first 11/13, second 12/14
};

// Which fields a record of a type and event has, and where they live.
struct Layout {
    int type = 0;
    int event = 0;
    // True when the type lies from ExpressionPedal to HiHatPedal; only then do event and channel
    // mean anything.
    bool knownType = false;
    bool knownEvent = false;
    const char* number = nullptr; // key of byte 11: "controller" or "note"
    PairBytes pair = PairBytes::None;
    int top = 127;            // largest min and max
    bool switchRules = false; // mode Single sends the first value only; long press marker
    bool mode = false;
    bool expressive = false; // gain, curve, trigger, press, release
    int triggerTop = 127;
    bool tempo = false; // bytes 13 and 14 follow from the jack

    // Answers for field keys only. byteN keys live in Words::raw and never reach this function.
    bool has(const QString& key) const
    {
        if (key == QLatin1String("type") || key == QLatin1String("reach"))
            return true;
        if (key == QLatin1String("event") || key == QLatin1String("channel"))
            return knownType;
        if (key == QLatin1String("controller") || key == QLatin1String("note"))
            return number && key == QLatin1String(number);
        if (key == QLatin1String("min") || key == QLatin1String("max") || key == QLatin1String("invert"))
            return pair != PairBytes::None;
        if (key == QLatin1String("longpress"))
            return switchRules && pair != PairBytes::None;
        if (key == QLatin1String("mode"))
            return mode;
        // Any other key reaching this line is one of the five expressive keys, because addField()
        // lets no unknown key into the fields.
        return expressive; // gain, curve, trigger, press, release
    }
};

// An unknown type allows only type and reach; a known type with an unknown event also allows event
// and channel. For example, a switch pedal with event 1 gets mode, switch rules and its pair in
// Data1 and Data2. An expression pedal with event 3 gets the Pitch Bend pair with top 16383.
Layout layoutOf(int type, int event)
{
    Layout l;
    l.type = type;
    l.event = event;
    l.knownType = type >= Protocol::ExpressionPedal && type <= Protocol::HiHatPedal;
    l.knownEvent = l.knownType && RecordCodec::knownEvent(event);
    if (!l.knownEvent)
        return l;
    // Events 0 and 2 carry a number in Data1 and their value pair in Data3 and Data4.
    if (event == 0 || event == 2) {
        l.number = event == 0 ? "controller" : "note";
        l.pair = PairBytes::ThirteenFourteen;
    }
    // A switch pedal returns here, so it never has gain, curve, trigger, press or release. Event 8
    // only marks that build() fills Data3 and Data4 from the jack.
    if (type == Protocol::SwitchPedal) {
        l.mode = true;
        l.switchRules = true;
        if (event == 1)
            l.pair = PairBytes::ElevenTwelve;
        l.tempo = event == 8;
        return l;
    }
    // For expression and hi-hat pedals, Pitch Bend raises the top of min and max to 16383, and for
    // the expression pedal the trigger top as well. Event 4 moves the pair to Data1 and Data2.
    l.expressive = true;
    if (event == 3) {
        l.pair = PairBytes::PitchBend;
        l.top = 16383;
        // Only the expression pedal triggers on a 16-bit level with Pitch Bend.
        if (type == Protocol::ExpressionPedal)
            l.triggerTop = 16383;
    } else if (event == 4) {
        l.pair = PairBytes::ElevenTwelve;
    }
    return l;
}

// --- Words for values ---

QString typeWord(int type)
{
    // Type 0 is written as empty. A type with no word is written as its number, which
    // typeFromWord() reads back.
    switch (type) {
    case 0:
        return QStringLiteral("empty");
    case Protocol::ExpressionPedal:
        return QStringLiteral("expression");
    case Protocol::SwitchPedal:
        return QStringLiteral("switch");
    case Protocol::HiHatPedal:
        return QStringLiteral("hi-hat");
    default:
        return QString::number(type);
    }
}

int typeFromWord(const QString& word)
{
    // Words match in any case, and hi-hat may also be written hihat. Any number from 0 to 255 is
    // taken as a type, known or not; anything else gives -1.
    const QString w = word.toLower();
    if (w == QLatin1String("empty"))
        return 0;
    if (w == QLatin1String("expression"))
        return Protocol::ExpressionPedal;
    if (w == QLatin1String("switch"))
        return Protocol::SwitchPedal;
    if (w == QLatin1String("hi-hat") || w == QLatin1String("hihat"))
        return Protocol::HiHatPedal;
    bool ok = false;
    const int n = word.toInt(&ok);
    return ok && n >= 0 && n <= 255 ? n : -1;
}

// The event's name as one word: the abbreviation in brackets, else the name without
// blanks ("CC", "PC", "NOTE", "PitchBend", "ChannelPressure", "Start", ...).
QString eventWord(int code)
{
    // at() needs code to be an index of eventNames().
    const QString name = Protocol::eventNames().at(code);
    const int open = name.indexOf(QLatin1Char('(')), close = name.indexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        return name.mid(open + 1, close - open - 1);
    return QString(name).remove(QLatin1Char(' '));
}

// The one-word name, the full name of the event list, or a code 0-255; -1 otherwise.
int eventFromWord(const QString& word)
{
    // The first code whose one-word or full name matches wins. A number from 0 to 255 is accepted
    // even when no name exists for it, and layoutOf() then marks the event unknown.
    const QStringList names = Protocol::eventNames();
    for (int code = 0; code < names.size(); ++code)
        if (word.compare(eventWord(code), Qt::CaseInsensitive) == 0 ||
            word.compare(names.at(code), Qt::CaseInsensitive) == 0)
            return code;
    bool ok = false;
    const int n = word.toInt(&ok);
    return ok && n >= 0 && n <= 255 ? n : -1;
}

int modeFromWord(const QString& word)
{
    // Unlike events, a number is accepted here only as an index of the mode names.
    const QStringList names = RecordWords::triggerModeNames();
    for (int mode = 0; mode < names.size(); ++mode)
        if (word.compare(names.at(mode), Qt::CaseInsensitive) == 0)
            return mode;
    bool ok = false;
    const int n = word.toInt(&ok);
    return ok && n >= 0 && n < names.size() ? n : -1;
}

QString yesNo(bool yes)
{
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

// The words of a record: every field whose value a word can say. The record's bytes that
// the words do not give back become byteN fields.
Words wordsOf(const MsgSetPandelAsk& r);

// The record the words make for the slot. A given field that the type and event have no
// use for, a bad value or one out of range refuses the words. With rawYields, a byteN
// that stands for a byte a given field sets is dropped; otherwise it refuses them.
bool build(int pedal, int message, const Words& words, MsgSetPandelAsk* out, QString* error, bool rawYields = false);

// The value pair of a layout: first and second value as the record holds them.
bool pairOf(const Layout& l, const MsgSetPandelAsk& r, int* first, int* second)
{
    // For Pitch Bend each half must fit in 7 bits. Any byte above 0x7F makes the pair unreadable,
    // so wordsOf() writes no min or max and keeps those bytes as byteN.
    const int d1 = r[B::Data1], d2 = r[B::Data2], d3 = r[B::Data3], d4 = r[B::Data4];
    switch (l.pair) {
    case PairBytes::ThirteenFourteen:
        *first = d3;
        *second = d4;
        return true;
    case PairBytes::ElevenTwelve:
        *first = d1;
        *second = d2;
        return true;
    case PairBytes::PitchBend:
        if (d1 > 0x7F || d2 > 0x7F || d3 > 0x7F || d4 > 0x7F)
            return false;
        *first = RecordCodec::join14(d1, d3);
        *second = RecordCodec::join14(d2, d4);
        return true;
    case PairBytes::None:
        break;
    }
    return false;
}

// owned is null when no pair field was given. The defaults written then stay open to a byteN,
// which is how wordsOf() keeps pair bytes it could not say.
void putPair(const Layout& l, MsgSetPandelAsk& r, int first, int second, QSet<int>* owned)
{
    auto put = [&](B::Byte byte, int value) {
        r[byte] = quint8(value);
        if (owned)
            owned->insert(byte);
    };
    switch (l.pair) {
    case PairBytes::ThirteenFourteen:
        put(B::Data3, first);
        put(B::Data4, second);
        break;
    case PairBytes::ElevenTwelve:
        put(B::Data1, first);
        put(B::Data2, second);
        break;
    case PairBytes::PitchBend:
        put(B::Data1, RecordCodec::high7(first));
        put(B::Data3, RecordCodec::low7(first));
        put(B::Data2, RecordCodec::high7(second));
        put(B::Data4, RecordCodec::low7(second));
        break;
    case PairBytes::None:
        break;
    }
}

// Each value is said only within the range build() accepts back, which is why each field below is
// range-checked before it is written.
Words wordsOf(const MsgSetPandelAsk& r)
{
    Words w;
    auto& f = w.fields;
    auto set = [&f](const char* key, const QString& value) { f.insert(QLatin1String(key), value); };
    const int type = r[B::PedalType];
    set("type", typeWord(type));
    const int event = r[B::Event];
    const Layout l = layoutOf(type, event);
    if (l.knownType) {
        set("event", l.knownEvent ? eventWord(event) : QString::number(event));
        // The channel byte is 0-based and written from 1, so byte 9 gives channel=10. A byte above
        // 15 is left to byteN.
        if (r[B::Channel] <= 15)
            set("channel", QString::number(r[B::Channel] + 1));
    }
    if (l.number && r[B::Data1] <= 127)
        set(l.number, QString::number(r[B::Data1]));
    int first = 0, second = 0;
    if (pairOf(l, r, &first, &second)) {
        // The order of these cases matters. A long-press marker in the second value wins; next, a
        // switch in Single with a zero second value says min only; otherwise both values are said.
        // For example, an expression pedal with event 0 and Data3 100, Data4 20 gives min=20
        // max=100 invert=yes, and build() puts max first again.
        if (l.switchRules && second == Protocol::longPressMarker && first <= l.top) {
            set("min", QString::number(first));
            set("longpress", yesNo(true));
        } else if (l.switchRules && r[B::Mode] == Protocol::Single && second == 0 && first <= l.top) {
            set("min", QString::number(first));
        } else if (first <= l.top && second <= l.top) {
            // An inverted pedal sends the maximum first.
            set("min", QString::number(std::min(first, second)));
            set("max", QString::number(std::max(first, second)));
            if (second < first)
                set("invert", yesNo(true));
        }
    }
    const QStringList modes = RecordWords::triggerModeNames();
    // A mode byte past the known names is left to byteN.
    if (l.mode && r[B::Mode] < modes.size())
        set("mode", modes.at(r[B::Mode]));
    if (l.expressive) {
        // Gain and curve are stored offset by 50: byte 60 gives gain=10 and byte 0 gives -50.
        // Bytes above 100 stay as byteN.
        if (r[B::Gain] <= 100)
            set("gain", QString::number(r[B::Gain] - 50));
        if (r[B::Curve] <= 100)
            set("curve", QString::number(r[B::Curve] - 50));
        // With a 16-bit trigger the level is TriggerHigh times 256 plus TriggerLow, so 0x12 and
        // 0x34 give 4660. The level is said only when it is not above triggerTop.
        const int level = l.triggerTop > 127 ? (r[B::TriggerHigh] << 8) | r[B::TriggerLow] : r[B::TriggerLow];
        if (level <= l.triggerTop)
            set("trigger", QString::number(level));
        if (r[B::PressNote] <= 127)
            set("press", QString::number(r[B::PressNote]));
        if (r[B::ReleaseNote] <= 127)
            set("release", QString::number(r[B::ReleaseNote]));
    }
    // Reach 0 is not written, because build() gives 0 when reach is absent. A reach above 100 is
    // kept as byteN.
    if (r[B::Reach] >= 1 && r[B::Reach] <= 100)
        set("reach", QString::number(r[B::Reach]));

    // Whatever the words do not give back is kept by byte. (The words above always
    // build: each says only what its bytes hold.)
    MsgSetPandelAsk base;
    // base comes from the words alone, before any byteN exists, and no error is reported. Every
    // free byte where base differs from the record becomes byteN, so building the words together
    // with raw gives the record's free bytes back.
    build(r[B::Pedal], r[B::Message], w, &base, nullptr);
    for (int i = firstFreeByte; i <= lastFreeByte; ++i)
        if (base.bytes[size_t(i)] != r.bytes[size_t(i)])
            w.raw.insert(i, r.bytes[size_t(i)]);
    return w;
}

// The layout in the line's own words: "type=switch event=CC".
QString layoutWords(const Layout& l)
{
    // Used in refusals, to name the layout that a field has no meaning with.
    if (!l.knownType)
        return QStringLiteral("type=") + typeWord(l.type);
    return QStringLiteral("type=%1 event=%2").arg(typeWord(l.type), l.knownEvent ? eventWord(l.event) : QString::number(l.event));
}

// The layout check runs first, then the fields are read in a fixed order. number() and flag()
// record only the first failure and return their fallback afterwards, so the error names the first
// bad field.
bool build(int pedal, int message, const Words& words, MsgSetPandelAsk* out, QString* error, bool rawYields)
{
    auto fail = [error](const QString& why) { return refuseWith(error, why); };
    const auto& f = words.fields;
    auto given = [&f](const char* key) { return f.contains(QLatin1String(key)); };
    auto text = [&f](const char* key) { return f.value(QLatin1String(key)); };
    // A byteN on an owned byte is refused, or dropped with rawYields. A byte set only by a default
    // is not owned, so a byteN may overwrite it.
    QSet<int> owned; // bytes that given fields set
    bool ok = true;
    // A number field: absent gives the default.
    auto number = [&](const char* key, int low, int high, int fallback, std::initializer_list<int> bytes) {
        if (!ok || !given(key))
            return fallback;
        bool isNumber = false;
        const QString value = text(key);
        // Only base 10 is read here, so 0x10 is not a number; only byteN values take hex.
        const int n = value.toInt(&isNumber, 10);
        if (!isNumber) {
            ok = fail(tr("%1=%2 is not a number").arg(QLatin1String(key), value));
            return fallback;
        }
        if (n < low || n > high) {
            ok = fail(tr("%1=%2 is out of range (%3 to %4)").arg(QLatin1String(key), value).arg(low).arg(high));
            return fallback;
        }
        for (int b : bytes)
            owned.insert(b);
        return n;
    };
    // Accepts yes and no in any case; any other text refuses the words. An absent flag means no.
    auto flag = [&](const char* key) {
        if (!ok || !given(key))
            return false;
        const QString value = text(key);
        if (value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        if (value.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
            ok = fail(tr("%1=%2 is not yes or no").arg(QLatin1String(key), value));
        return false;
    };

    MsgSetPandelAsk r = MsgSetPandelAsk::setRequest();
    r[B::Command] = 0x04; // as a query reply carries it
    // Pedal and message always come from the slot's place, never from the words.
    r[B::Pedal] = quint8(pedal);
    r[B::Message] = quint8(message);

    if (!given("type"))
        return fail(tr("the slot has no type (type=expression, switch, hi-hat or empty)"));
    const int type = typeFromWord(text("type"));
    if (type < 0)
        return fail(tr("type=%1 is not a pedal type (expression, switch, hi-hat, empty or a number 0 to 255)")
                        .arg(text("type")));
    r[B::PedalType] = quint8(type);
    owned.insert(B::PedalType);
    int event = 0;
    // The event is read only for a known type. For an unknown type, a given event is refused by
    // the layout check below. A known type given no event gets event 0.
    if (type >= Protocol::ExpressionPedal && type <= Protocol::HiHatPedal && given("event")) {
        event = eventFromWord(text("event"));
        if (event < 0) {
            QStringList known;
            for (int code = 0; code < Protocol::eventNames().size(); ++code)
                known << eventWord(code);
            return fail(tr("event=%1 is not an event (%2 or a number 0 to 255)")
                            .arg(text("event"), known.join(QStringLiteral(", "))));
        }
        owned.insert(B::Event);
    }
    const Layout l = layoutOf(type, event);
    // Every given field is checked against the layout before any value is read, so gain=5 on a
    // switch pedal refuses the line.
    for (auto it = f.constBegin(); it != f.constEnd(); ++it)
        if (!l.has(it.key()))
            return fail(tr("%1 has no meaning with %2").arg(it.key(), layoutWords(l)));
    // An unknown type sets only reach. The other free bytes keep setRequest()'s values unless a
    // byteN gives them.
    if (!l.knownType) {
        r[B::Reach] = quint8(number("reach", 0, 100, 0, {B::Reach}));
    } else {
        r[B::Event] = quint8(event);
        // channel=1 to 16 is stored as 0 to 15; an absent channel gives channel 1.
        r[B::Channel] = quint8(number("channel", 1, 16, 1, {B::Channel}) - 1);
        if (l.number)
            r[B::Data1] = quint8(number(l.number, 0, 127, 0, {B::Data1}));
        // mode stays Single when not given, and the Mode byte then keeps setRequest()'s value.
        int mode = Protocol::Single;
        if (l.mode && given("mode")) {
            mode = modeFromWord(text("mode"));
            if (mode < 0)
                return fail(tr("mode=%1 is not a trigger mode (%2)")
                                .arg(text("mode"), RecordWords::triggerModeNames().join(QStringLiteral(", "))));
            r[B::Mode] = quint8(mode);
            owned.insert(B::Mode);
        }
        if (l.pair != PairBytes::None) {
            // The pair's bytes are owned only when one of these keys is given. Without any pair
            // field, putPair() writes defaults that a byteN may replace.
            const bool pairGiven = given("min") || given("max") || given("invert") || given("longpress");
            const bool longPress = flag("longpress");
            const bool invert = flag("invert");
            int first = 0, second = 0;
            // Long press keeps min as the first value and puts the long-press marker in the
            // second.
            if (longPress) {
                if (given("max") || invert)
                    return fail(tr("max and invert have no meaning with longpress=yes"));
                first = number("min", 0, l.top, 0, {});
                second = Protocol::longPressMarker;
            } else if (l.switchRules && mode == Protocol::Single && !given("max")) {
                // Single sends the first value only.
                if (invert)
                    return fail(tr("invert=yes needs max (mode Single sends min only)"));
                // The second value stays 0, which wordsOf() reads back as min only.
                first = number("min", 0, l.top, 0, {});
            } else {
                const int min = number("min", 0, l.top, 0, {});
                // max defaults to the layout's top. On an expression pedal with event 0, min=10
                // alone gives first 10 and second 127; adding invert=yes swaps the order to 127
                // then 10.
                const int max = number("max", 0, l.top, l.top, {});
                if (ok && min > max)
                    return fail(tr("min=%1 is above max=%2").arg(min).arg(max));
                first = invert ? max : min;
                second = invert ? min : max;
            }
            // number() may have failed on min or max, in which case the pair is not written.
            if (!ok)
                return false;
            putPair(l, r, first, second, pairGiven ? &owned : nullptr);
        }
        if (l.expressive) {
            // Values from -50 to 50 are stored as 0 to 100.
            r[B::Gain] = quint8(number("gain", -50, 50, 0, {B::Gain}) + 50);
            r[B::Curve] = quint8(number("curve", -50, 50, 0, {B::Curve}) + 50);
            int level = 0;
            // trigger=off gives level 0 but still owns the trigger byte, so no byteN may set it.
            if (given("trigger") && text("trigger").compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
                owned.insert(B::TriggerLow);
            else
                level = number("trigger", 0, l.triggerTop, 0, {B::TriggerLow});
            r[B::TriggerLow] = quint8(level & 0xFF);
            if (l.triggerTop > 127) {
                r[B::TriggerHigh] = quint8(level >> 8);
                // The high byte is owned only when the trigger was given; a default 0 leaves it
                // open to byteN.
                if (given("trigger"))
                    owned.insert(B::TriggerHigh);
            }
            r[B::PressNote] = quint8(number("press", 0, 127, 0, {B::PressNote}));
            r[B::ReleaseNote] = quint8(number("release", 0, 127, 0, {B::ReleaseNote}));
        }
        // Tempo's bytes: 01 F4 on every jack but the fourth.
        if (l.tempo) {
            // pedal is 0-based, so 3 is the fourth jack. These bytes are not owned, so a byteN may
            // replace them.
            r[B::Data3] = pedal == 3 ? 0 : 0x01;
            r[B::Data4] = pedal == 3 ? 0 : 0xF4;
        }
        r[B::Reach] = quint8(number("reach", 0, 100, 0, {B::Reach}));
    }
    if (!ok)
        return false;
    // byteN values go last, so they override defaults. A byte that a given field owns refuses the
    // line, or with rawYields is skipped so the field wins.
    for (auto it = words.raw.constBegin(); it != words.raw.constEnd(); ++it) {
        if (owned.contains(it.key())) {
            if (rawYields)
                continue;
            return fail(tr("byte%1 sets a byte that a field of the line sets already").arg(it.key()));
        }
        // addField() has already kept the index within firstFreeByte to lastFreeByte and the value
        // within 0 to 255.
        r.bytes[size_t(it.key())] = quint8(it.value());
    }
    *out = r;
    return true;
}

// A byteN key: N, or -1 for another key.
int byteKey(const QString& key)
{
    // Keys arrive lowercased, so Byte12 matches too. Up to three digits are read, and addField()
    // checks the range; byte1000 does not match and is refused as an unknown field.
    static const QRegularExpression pattern(QStringLiteral("^byte(\\d{1,3})$"));
    const auto match = pattern.match(key);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Adds one key=value to the words, refusing unknown keys and bad byte values.
bool addField(Words* words, const QString& rawKey, const QString& value, QString* error, bool replace)
{
    auto fail = [error](const QString& why) { return refuseWith(error, why); };
    const QString key = rawKey.toLower();
    // An empty value is refused for every key, whether written key= or key="".
    if (value.isEmpty())
        return fail(tr("%1 has no value").arg(key));
    const int byte = byteKey(key);
    if (byte >= 0) {
        if (byte < firstFreeByte || byte > lastFreeByte)
            return fail(tr("%1 cannot be given: a line gives bytes %2 to %3 only").arg(key).arg(firstFreeByte).arg(lastFreeByte));
        bool ok = false;
        // A value starting with 0x is read as hex, anything else as decimal. toInt() would accept
        // a sign, so + and - are refused outright.
        const int n = value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? value.mid(2).toInt(&ok, 16)
                                                                                : value.toInt(&ok, 10);
        if (!ok || n < 0 || n > 255 || value.contains(QLatin1Char('+')) || value.contains(QLatin1Char('-')))
            return fail(tr("%1=%2 is not a byte value (0x00 to 0xFF)").arg(key, value));
        // applyField() sets replace to overwrite a key the record's words already hold. A line
        // itself may not give a key twice.
        if (!replace && words->raw.contains(byte))
            return fail(tr("%1 is given twice").arg(key));
        words->raw.insert(byte, n);
        return true;
    }
    // The message names the key as written, not lowercased.
    if (std::none_of(std::begin(lineKeys), std::end(lineKeys), [&key](const char* k) { return key == QLatin1String(k); }))
        return fail(tr("unknown field %1 (fields: %2, byteN)").arg(rawKey, fieldKeys().join(QStringLiteral(", "))));
    if (!replace && words->fields.contains(key))
        return fail(tr("%1 is given twice").arg(key));
    words->fields.insert(key, value);
    return true;
}

// The fields of a slot line after its colon: key=value (a value in double quotes may
// hold blanks) and the bare word "empty" for type=empty, up to a # that starts a comment.
bool parseFields(const QString& text, Words* words, QString* error)
{
    auto fail = [error](const QString& why) { return refuseWith(error, why); };
    int i = 0;
    const int n = text.size();
    // Each token is either key=value or the bare word empty. A # starts a comment only where a
    // token would start, so in note=1#x it is part of the value.
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i == n || text.at(i) == QLatin1Char('#')) // the rest is a comment
            break;
        const int keyStart = i;
        while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('='))
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        if (i == n || text.at(i) != QLatin1Char('=')) {
            if (key.compare(QLatin1String("empty"), Qt::CaseInsensitive) != 0)
                return fail(tr("\"%1\" is not a field (fields are written key=value)").arg(key.left(40)));
            if (!addField(words, QStringLiteral("type"), QStringLiteral("empty"), error, false))
                return false;
            continue;
        }
        ++i; // '='
        QString value;
        // Quotes allow blanks inside but no escapes. The next quote closes the value, and a blank
        // or the end must follow it.
        if (i < n && text.at(i) == QLatin1Char('"')) {
            const int close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                return fail(tr("the value of %1 has no closing quote").arg(key.left(40)));
            value = text.mid(i + 1, close - i - 1);
            i = close + 1;
            if (i < n && !text.at(i).isSpace())
                return fail(tr("the quoted value of %1 runs into other text").arg(key.left(40)));
        } else {
            const int valueStart = i;
            while (i < n && !text.at(i).isSpace())
                ++i;
            value = text.mid(valueStart, i - valueStart);
        }
        // A token such as =5 has an empty key.
        if (key.isEmpty())
            return fail(tr("=%1 has no key").arg(value.left(40)));
        if (!addField(words, key, value, error, false))
            return false;
    }
    return true;
}

QString fieldsText(const Words& words)
{
    QStringList parts;
    // Fields come in lineKeys order, then bytes by index, each value as two uppercase hex digits,
    // so 10 is written 0x0A. type=empty is written as the bare word empty, which parseFields()
    // turns back into type=empty.
    for (const char* key : lineKeys) {
        const QString k = QLatin1String(key);
        if (!words.fields.contains(k))
            continue;
        const QString value = words.fields.value(k);
        if (k == QLatin1String("type") && value == QLatin1String("empty"))
            parts << value;
        else
            parts << k + QLatin1Char('=') + value;
    }
    for (auto it = words.raw.constBegin(); it != words.raw.constEnd(); ++it)
        parts << QStringLiteral("byte%1=0x%2").arg(it.key()).arg(QString::number(it.value(), 16).rightJustified(2, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char(' '));
}

// A header value on one line: control characters (line breaks among them) become blanks.
QString oneLine(const QString& text)
{
    QString line = text;
    // Keeps a header value on its own line, since read() splits the text at line breaks.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line.trimmed();
}

} // namespace

QStringList fieldKeys()
{
    QStringList keys;
    for (const char* key : lineKeys)
        keys << QLatin1String(key);
    return keys;
}

QString slotLine(int pedal, int message, const MsgSetPandelAsk& record)
{
    // wordsOf() builds with the record's own pedal and message, so these are set to the slot's
    // place first. Jack and slot are written counted from 1.
    MsgSetPandelAsk r = record;
    r[B::Pedal] = quint8(pedal);
    r[B::Message] = quint8(message);
    return QStringLiteral("jack %1 slot %2: %3").arg(pedal + 1).arg(message + 1).arg(fieldsText(wordsOf(r)));
}

QString write(const BackupFile::Backup& backup)
{
    QStringList lines;
    lines << QStringLiteral("# ") + tr("Quillmar controller setup: one line per message slot, jacks and slots counted from 1.");
    lines << QStringLiteral("# ") + tr("Fields: %1; byteN=0xNN keeps a record byte no field shows.")
                                        .arg(fieldKeys().join(QStringLiteral(", ")));
    lines << QStringLiteral("# ") + tr("Lines starting with # are comments.");
    // Empty model, firmware and note are left out, and read() then leaves them empty. jacks is
    // always written, since read() refuses a text without it.
    if (!oneLine(backup.model).isEmpty())
        lines << QStringLiteral("model = ") + oneLine(backup.model);
    if (!oneLine(backup.firmware).isEmpty())
        lines << QStringLiteral("firmware = ") + oneLine(backup.firmware);
    lines << QStringLiteral("jacks = %1").arg(backup.jacks);
    if (backup.date.isValid())
        lines << QStringLiteral("date = ") + backup.date.toString(Qt::ISODateWithMs);
    if (!oneLine(backup.note).isEmpty())
        lines << QStringLiteral("note = ") + oneLine(backup.note);
    lines << QString();
    QVector<BackupFile::Slot> entries = backup.entries;
    // Slots are sorted by pedal, then message. read() sorts the same way, so writing and reading
    // back keeps the order.
    std::stable_sort(entries.begin(), entries.end(), [](const BackupFile::Slot& a, const BackupFile::Slot& b) {
        return std::make_pair(a.pedal, a.message) < std::make_pair(b.pedal, b.message);
    });
    for (const BackupFile::Slot& slot : qAsConst(entries))
        lines << slotLine(slot.pedal, slot.message, slot.record);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool read(const QString& input, BackupFile::Backup* out, QString* error)
{
    auto refuse = [error](int line, const QString& why) {
        return refuseWith(error, line > 0 ? tr("Line %1: %2.").arg(line).arg(why) : why);
    };
    // Jack and slot are matched as any non-blank text and checked as numbers afterwards, so "jack
    // x slot 1" gets its own refusal instead of falling through to the header check.
    static const QRegularExpression slotPattern(
        QStringLiteral("^jack\\s+(\\S+)\\s+slot\\s+(\\S+?)\\s*:(.*)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headerPattern(QStringLiteral("^([A-Za-z]+)\\s*=(.*)$"));

    QString text = input;
    // A leading byte order mark is dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));

    BackupFile::Backup result;
    QMap<QString, int> headerLine; // header key -> line
    QMap<std::pair<int, int>, int> slotAt; // (pedal, message) -> line
    QVector<BackupFile::Slot> entries;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines.at(i);
        // A CR before each break is removed, so texts saved with Windows line ends read the same.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto slotMatch = slotPattern.match(line);
        if (slotMatch.hasMatch()) {
            bool ok = false;
            const int jack = slotMatch.captured(1).toInt(&ok);
            // Jacks are checked against 1 to 9 here, and against the jacks header only after all
            // lines, since the header may come after the slot lines.
            if (!ok || jack < 1 || jack > 9)
                return refuse(lineNo, tr("there is no jack %1 (jacks are 1 to 9)").arg(slotMatch.captured(1).left(20)));
            const int slotNo = slotMatch.captured(2).toInt(&ok);
            if (!ok || slotNo < 1 || slotNo > BackupFile::messagesPerPedal)
                return refuse(lineNo, tr("there is no slot %1 (slots are 1 to %2)")
                                          .arg(slotMatch.captured(2).left(20))
                                          .arg(BackupFile::messagesPerPedal));
            const auto where = std::make_pair(jack - 1, slotNo - 1);
            if (slotAt.contains(where))
                return refuse(lineNo, tr("jack %1 slot %2 is given twice (first on line %3)")
                                          .arg(jack)
                                          .arg(slotNo)
                                          .arg(slotAt.value(where)));
            slotAt.insert(where, lineNo);
            Words words;
            QString why;
            BackupFile::Slot slot;
            slot.pedal = where.first;
            slot.message = where.second;
            // Words are built with rawYields off, so a byteN on a byte that a field sets refuses
            // the line.
            if (!parseFields(slotMatch.captured(3), &words, &why) ||
                !build(slot.pedal, slot.message, words, &slot.record, &why))
                return refuse(lineNo, why);
            entries.append(slot);
            continue;
        }
        const auto headerMatch = headerPattern.match(line);
        if (!headerMatch.hasMatch())
            return refuse(lineNo, tr("\"%1\" is neither a slot line, a header line nor a comment")
                                      .arg(line.left(60)));
        const QString key = headerMatch.captured(1).toLower();
        const QString value = oneLine(headerMatch.captured(2));
        // Header keys are lowercase by now, so Model and model count as the same key.
        if (headerLine.contains(key))
            return refuse(lineNo, tr("%1 is given twice (first on line %2)").arg(key).arg(headerLine.value(key)));
        headerLine.insert(key, lineNo);
        if (key == QLatin1String("model")) {
            result.model = value;
        } else if (key == QLatin1String("firmware")) {
            result.firmware = value;
        } else if (key == QLatin1String("note")) {
            result.note = value;
        } else if (key == QLatin1String("jacks")) {
            bool ok = false;
            result.jacks = value.toInt(&ok);
            if (!ok || result.jacks < 1 || result.jacks > 9)
                return refuse(lineNo, tr("jacks = %1 is not a jack count (1 to 9)").arg(value.left(20)));
        } else if (key == QLatin1String("date")) {
            // The date is read in the Qt::ISODateWithMs form that write() uses.
            result.date = QDateTime::fromString(value, Qt::ISODateWithMs);
            if (!result.date.isValid())
                return refuse(lineNo, tr("date = %1 is not a date (such as 2026-03-04T05:06:07)").arg(value.left(40)));
        } else {
            return refuse(lineNo, tr("unknown header %1 (model, firmware, jacks, date, note)").arg(key.left(40)));
        }
    }
    // The whole text is refused at its first bad line, so these checks run only on a text whose
    // every line passed.
    if (!headerLine.contains(QStringLiteral("jacks")))
        return refuse(0, tr("The setup does not say how many jacks the controller has (a line such as \"jacks = 4\")."));
    if (entries.isEmpty())
        return refuse(0, tr("The setup holds no slot line."));
    // slotAt keeps each slot's line, so a jack beyond the count is reported on the line that names
    // it.
    for (auto it = slotAt.constBegin(); it != slotAt.constEnd(); ++it)
        if (it.key().first >= result.jacks)
            return refuse(it.value(), tr("jack %1 is beyond the %2 jacks the setup names")
                                          .arg(it.key().first + 1)
                                          .arg(result.jacks));
    std::sort(entries.begin(), entries.end(), [](const BackupFile::Slot& a, const BackupFile::Slot& b) {
        return std::make_pair(a.pedal, a.message) < std::make_pair(b.pedal, b.message);
    });
    result.entries = entries;
    *out = result;
    return true;
}

bool readFile(const QString& path, BackupFile::Backup* out, QString* error)
{
    auto refuse = [error](const QString& why) { return refuseWith(error, why); };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(tr("The file %1 cannot be read.").arg(path));
    // One byte past the cap tells a file that is too large, whatever size it reports.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize)
        return refuse(tr("The file %1 is too large for a controller setup (at most %2 KiB).")
                          .arg(path)
                          .arg(maxFileSize / 1024));
    // A zero byte refuses the file before any decoding.
    if (bytes.contains('\0'))
        return refuse(tr("The file %1 is not a controller setup: it holds binary data.").arg(path));
    QTextCodec::ConverterState state;
    // invalidChars counts malformed UTF-8 and remainingChars a sequence cut off at the end; either
    // one refuses the file.
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return refuse(tr("The file %1 is not a controller setup: it is not UTF-8 text.").arg(path));
    QString why;
    if (!SetupText::read(text, out, &why))
        return refuse(tr("The setup %1 was refused: %2").arg(path, why));
    return true;
}

bool writeFile(const QString& path, const BackupFile::Backup& backup, QString* error)
{
    const QByteArray bytes = SetupText::write(backup).toUtf8();
    // QSaveFile writes aside and replaces the file only at commit(), so a failed write leaves an
    // existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return refuseWith(error, tr("The file %1 could not be written. Choose a folder you may write to.").arg(path));
    return true;
}

bool applyField(MsgSetPandelAsk* record, const QString& rawKey, const QString& value, QString* error)
{
    // The record's words are built again with the one key replaced, after changes to type, event,
    // mode or longpress have dropped the fields that no longer fit. Pedal and message stay as the
    // record had them.
    const int pedal = (*record)[B::Pedal], message = (*record)[B::Message];
    const QString key = rawKey.toLower();
    Words words = wordsOf(*record);
    Words changed;
    changed.raw = words.raw;
    changed.fields = words.fields;
    if (!addField(&changed, key, value, error, true))
        return false;
    // A byteN changes just that byte, with no rebuild, so it may change a byte that a field shows.
    if (byteKey(key) >= 0) {
        // A byte as it is: what else the record holds stays.
        MsgSetPandelAsk r = *record;
        r.bytes[size_t(byteKey(key))] = quint8(changed.raw.value(byteKey(key)));
        *record = r;
        return true;
    }
    const Layout before = layoutOf((*record)[B::PedalType], (*record)[B::Event]);
    if (key == QLatin1String("type") || key == QLatin1String("event")) {
        // A new layout: keep the fields it still has, default the others, drop the bytes.
        const int type = typeFromWord(key == QLatin1String("type") ? value : words.fields.value(QStringLiteral("type")));
        int event = key == QLatin1String("event") ? eventFromWord(value) : (*record)[B::Event];
        // The events the editor offers for each pedal type.
        static const QVector<QVector<int>> offered{{0, 2, 3, 4}, {0, 1, 2, 5, 6, 7, 8}, {0, 2}};
        const bool sameLayout = type == before.type && event == before.event;
        // An event not offered for the current type is refused here, with the offered list. An
        // event the words cannot read gives -1, passes this check and is refused by build().
        if (!sameLayout && key == QLatin1String("event") && before.knownType && event >= 0 &&
            !offered.at(before.type - 1).contains(event)) {
            QStringList names;
            for (int code : offered.at(before.type - 1))
                names << eventWord(code);
            return refuseWith(error, tr("event=%1 is not an event of type=%2 (%3)")
                                         .arg(value, typeWord(before.type), names.join(QStringLiteral(", "))));
        }
        if (!sameLayout && key == QLatin1String("type") && type >= Protocol::ExpressionPedal &&
            type <= Protocol::HiHatPedal) {
            // Moving to a known type whose offered events lack the current one falls back to event
            // 0. That event is written into the fields so build() uses it.
            if (!offered.at(type - 1).contains(event))
                event = 0;
            changed.fields.insert(QStringLiteral("event"), eventWord(event));
        }
        // Byte values kept for the old layout could mean something else in the new one, so every
        // byteN goes.
        if (!sameLayout)
            changed.raw.clear();
        if (!sameLayout && type >= 0 && event >= 0) {
            const Layout after = layoutOf(type, event);
            // Controller and note share byte 11.
            if (before.number && after.number && qstrcmp(before.number, after.number) != 0 &&
                changed.fields.contains(QLatin1String(before.number)))
                changed.fields.insert(QLatin1String(after.number), changed.fields.take(QLatin1String(before.number)));
            // min and max stay while their range stays.
            if (before.top != after.top) {
                changed.fields.remove(QStringLiteral("min"));
                changed.fields.remove(QStringLiteral("max"));
            }
            if (before.triggerTop != after.triggerTop)
                changed.fields.remove(QStringLiteral("trigger"));
            // The key being set stays even when the new layout lacks it, so build() refuses it
            // with a message.
            for (const QString& k : changed.fields.keys())
                if (k != key && !after.has(k))
                    changed.fields.remove(k);
            if (!after.switchRules) {
                changed.fields.remove(QStringLiteral("longpress"));
            } else if (!changed.fields.contains(QStringLiteral("mode"))) {
                // A switch without a mode is in Single: the first value only.
                changed.fields.remove(QStringLiteral("max"));
                changed.fields.remove(QStringLiteral("invert"));
            }
        }
    } else if (key == QLatin1String("mode")) {
        const int mode = modeFromWord(value);
        // Single sends min only, so max, invert and long press go, and any mode other than Long
        // Press drops longpress. An unreadable mode word is left for build() to refuse.
        if (mode == Protocol::Single) {
            changed.fields.remove(QStringLiteral("max"));
            changed.fields.remove(QStringLiteral("invert"));
            changed.fields.remove(QStringLiteral("longpress"));
        } else if (mode != Protocol::LongPress) {
            changed.fields.remove(QStringLiteral("longpress"));
        }
    } else if (key == QLatin1String("longpress")) {
        // Long press says min only, and a layout that has a mode is set to Long Press along with
        // it.
        if (value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
            changed.fields.remove(QStringLiteral("max"));
            changed.fields.remove(QStringLiteral("invert"));
            if (before.mode)
                changed.fields.insert(QStringLiteral("mode"), RecordWords::triggerModeNames().at(Protocol::LongPress));
        } else {
            // longpress=no is expressed by leaving the field out, which matches how wordsOf()
            // writes it.
            changed.fields.remove(QStringLiteral("longpress"));
            if (value.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
                changed.fields.insert(QStringLiteral("longpress"), value); // refused below
        }
    }
    MsgSetPandelAsk r;
    // With rawYields on, a byteN left from the old words gives way to the field being set instead
    // of refusing it.
    if (!build(pedal, message, changed, &r, error, true))
        return false;
    // The frame bytes stay as the record had them.
    for (int i = 0; i < firstFreeByte; ++i)
        r.bytes[size_t(i)] = record->bytes[size_t(i)];
    r[B::End] = (*record)[B::End];
    *record = r;
    return true;
}

bool applyFields(MsgSetPandelAsk* record, const QStringList& assignments, QString* error)
{
    // Works on a copy and stores it only when every assignment applied, so one refused assignment
    // leaves the record unchanged. Each assignment sees the results of the earlier ones.
    MsgSetPandelAsk r = *record;
    for (const QString& assignment : assignments) {
        // equals <= 0 covers both a missing = and an empty key.
        const int equals = assignment.indexOf(QLatin1Char('='));
        QString why;
        if (equals <= 0)
            why = tr("fields are written key=value");
        else if (applyField(&r, assignment.left(equals).trimmed(), assignment.mid(equals + 1).trimmed(), &why))
            continue;
        // The refusal quotes the whole assignment before the reason.
        return refuseWith(error, tr("%1: %2").arg(assignment, why));
    }
    *record = r;
    return true;
}

} // namespace SetupText
