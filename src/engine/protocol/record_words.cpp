/*
 * Turns configuration records into named fields in words and compares two records field by field.
 * describe walks pedal, message, type, channel and event, then the event's data fields. For
 * expression and hi-hat records it adds gain, curve, trigger level and the press and release
 * notes. It stops early at an empty or unknown type or an unknown event. diff matches the
 * described fields by their stable key, then uses coveredBytes to compare byte by byte whatever
 * neither record shows as a field.
 */
#include "engine/protocol/record_words.h"

#include "engine/protocol/midi_names.h"
#include "engine/protocol/record_codec.h"

#include <QCoreApplication>

using Protocol::MsgSetPandelAsk;

namespace RecordWords {

namespace {

QString tr(const char* text)
{
    // All lookups use the "RecordWords" context, so translations of these texts must be filed
    // under that name.
    return QCoreApplication::translate("RecordWords", text);
}

QString noteWords(int note, int convention)
{
    // Example: 200 reads "200 (no note)". A note in range reads as its number with the name for
    // the chosen convention in brackets.
    if (note < 0 || note > 127)
        return tr("%1 (no note)").arg(note);
    return QStringLiteral("%1 (%2)").arg(note).arg(MidiNames::noteName(note, convention));
}

QString controllerWords(int controller)
{
    // No range check here; the number goes to MidiNames::controllerName as it stands.
    return QStringLiteral("%1 (%2)").arg(controller).arg(MidiNames::controllerName(controller));
}

QString signedWords(int stored)
{
    // Stored values carry an offset of 50. Example: 53 reads "+3", 50 reads "0" and 40 reads
    // "-10"; only positive values get an explicit sign.
    const int value = stored - 50;
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

QString modeWords(int mode)
{
    // A mode past the list, for example 9, reads "unknown (9)".
    const QStringList names = triggerModeNames();
    if (mode >= 0 && mode < names.size())
        return names.at(mode);
    return tr("unknown (%1)").arg(mode);
}

QString triggerWords(int level)
{
    // A level of 0 reads "off"; any other level is shown as its number.
    return level == 0 ? tr("off") : QString::number(level);
}

// Which record bytes the fields of describe() cover, so diff() can name the rest by byte.
QVector<int> coveredBytes(const MsgSetPandelAsk& r)
{
    // Must mirror the fields describe adds for the same type and event. A field whose byte is
    // missing here would be reported twice by diff, once by name and once as "Byte n".
    QVector<int> bytes{MsgSetPandelAsk::Pedal, MsgSetPandelAsk::Message, MsgSetPandelAsk::PedalType};
    const int type = r[MsgSetPandelAsk::PedalType];
    // For an empty or unknown type, describe stops after the type, so only these three bytes count
    // as shown.
    if (type < Protocol::ExpressionPedal || type > Protocol::HiHatPedal)
        return bytes;
    bytes << MsgSetPandelAsk::Channel << MsgSetPandelAsk::Event;
    const int event = r[MsgSetPandelAsk::Event];
    // For an unknown event, describe stops after the Event field, so the data bytes are left for
    // diff's byte listing.
    if (!RecordCodec::knownEvent(event))
        return bytes;
    if (type == Protocol::SwitchPedal) {
        bytes << MsgSetPandelAsk::Mode;
        // Switch event 0 (CC) and event 2 (Note) use Data1, Data3 and Data4; event 1 (PC) uses
        // Data1 and Data2. Other switch events cover only the mode.
        if (event == 0 || event == 2)
            bytes << MsgSetPandelAsk::Data1 << MsgSetPandelAsk::Data3 << MsgSetPandelAsk::Data4;
        else if (event == 1)
            bytes << MsgSetPandelAsk::Data1 << MsgSetPandelAsk::Data2;
        return bytes;
    }
    bytes << MsgSetPandelAsk::Gain << MsgSetPandelAsk::Curve << MsgSetPandelAsk::TriggerLow
          << MsgSetPandelAsk::PressNote << MsgSetPandelAsk::ReleaseNote;
    // Event 3 joins all four data bytes into two 14-bit values and adds the trigger high byte.
    // Event 4 uses Data1/Data2, and every other event uses Data1, Data3 and Data4.
    if (event == 3)
        bytes << MsgSetPandelAsk::Data1 << MsgSetPandelAsk::Data2 << MsgSetPandelAsk::Data3
              << MsgSetPandelAsk::Data4 << MsgSetPandelAsk::TriggerHigh;
    else if (event == 4)
        bytes << MsgSetPandelAsk::Data1 << MsgSetPandelAsk::Data2;
    else
        bytes << MsgSetPandelAsk::Data1 << MsgSetPandelAsk::Data3 << MsgSetPandelAsk::Data4;
    return bytes;
}

} // namespace

QString setResultText(int code)
{
    // The window's own texts, in its translation context.
    switch (code) {
    case Protocol::SetStored:
        // Uses the "Widget" context, so these strings match the texts the window already
        // translates.
        return QCoreApplication::translate("Widget", "Set pedal success!");
    case Protocol::SetWrongPedalNumber:
        return QCoreApplication::translate("Widget", "The pedal number is wrong!");
    case Protocol::SetWrongPedalType:
        return QCoreApplication::translate("Widget", "Wrong pedal type!");
    case Protocol::SetTempoOnlyOnce:
        return QCoreApplication::translate("Widget", "Only one message configuration can be set in Tempo mode. ");
    default:
        // Any code outside the four known ones gives an empty string; callers test the range
        // themselves.
        return QString();
    }
}

QStringList triggerModeNames()
{
    // The order follows the record's mode byte: index 0 is Single and index 5 is LongPress, and
    // modeWords indexes this list by that byte.
    return {QStringLiteral("Single"),   QStringLiteral("Toggle"),   QStringLiteral("Reset"),
            QStringLiteral("Increase"), QStringLiteral("Decrease"), QStringLiteral("LongPress")};
}

QString slotName(int pedal, int message)
{
    // Stored indexes are 0-based. Example: pedal 2, message 11 reads "Pedal 3, message 12".
    return tr("Pedal %1, message %2").arg(pedal + 1).arg(message + 1);
}

QStringList fieldKeys()
{
    // These keys must match the literals passed to add in describe, since diff matches fields by
    // key.
    return {QStringLiteral("Pedal"),        QStringLiteral("Message"),      QStringLiteral("PedalType"),
            QStringLiteral("Channel"),      QStringLiteral("Event"),        QStringLiteral("TriggerMode"),
            QStringLiteral("Controller"),   QStringLiteral("Note"),         QStringLiteral("FirstValue"),
            QStringLiteral("SecondValue"),  QStringLiteral("FirstProgram"), QStringLiteral("SecondProgram"),
            QStringLiteral("Gain"),         QStringLiteral("Curve"),        QStringLiteral("TriggerLevel"),
            QStringLiteral("PressNote"),    QStringLiteral("ReleaseNote")};
}

QVector<Field> describe(const MsgSetPandelAsk& r, int convention)
{
    QVector<Field> fields;
    auto add = [&fields](const char* key, const QString& name, const QString& value) {
        fields.append({QString::fromLatin1(key), name, value});
    };
    // The record holds 0-based numbers; people read them 1-based.
    add("Pedal", tr("Pedal number"), QString::number(r[MsgSetPandelAsk::Pedal] + 1));
    add("Message", tr("Message number"), QString::number(r[MsgSetPandelAsk::Message] + 1));

    const int type = r[MsgSetPandelAsk::PedalType];
    static const char* const types[] = {"Expression", "Switch", "Hi-Hat"};
    // An empty slot (type 0) stops after the type, so diff compares its remaining bytes one by
    // one.
    if (type == 0) {
        add("PedalType", tr("Pedal type"), tr("empty"));
        return fields;
    }
    if (type > Protocol::HiHatPedal) {
        add("PedalType", tr("Pedal type"), tr("unknown (%1)").arg(type));
        return fields;
    }
    // Types 1 up to HiHatPedal index the three names in order; the checks above keep the index
    // inside the array.
    add("PedalType", tr("Pedal type"), QString::fromLatin1(types[type - 1]));
    add("Channel", tr("MIDI channel"), QString::number(r[MsgSetPandelAsk::Channel] + 1));
    const int event = r[MsgSetPandelAsk::Event];
    if (!RecordCodec::knownEvent(event)) {
        add("Event", tr("Event"), tr("unknown (%1)").arg(event));
        return fields;
    }
    add("Event", tr("Event"), Protocol::eventNames().at(event));

    const int d1 = r[MsgSetPandelAsk::Data1], d2 = r[MsgSetPandelAsk::Data2];
    const int d3 = r[MsgSetPandelAsk::Data3], d4 = r[MsgSetPandelAsk::Data4];
    if (type == Protocol::SwitchPedal) {
        const int mode = r[MsgSetPandelAsk::Mode];
        add("TriggerMode", tr("Trigger mode"), modeWords(mode));
        // Example: under Single a second value of 0 reads "none (Single)", matching the 0 that
        // buildRecord sends. The long-press marker reads "long press" under any mode.
        auto second = [&](int value) {
            if (value == Protocol::longPressMarker)
                return tr("long press");
            return mode == Protocol::Single && value == 0 ? tr("none (Single)") : QString::number(value);
        };
        // Switch event codes 0, 2 and 1 are read as CC, Note and PC. Other switch events add no
        // data fields.
        if (event == 0) {
            add("Controller", tr("Controller"), controllerWords(d1));
            add("FirstValue", tr("First value"), QString::number(d3));
            add("SecondValue", tr("Second value"), second(d4));
        } else if (event == 2) {
            add("Note", tr("Note"), noteWords(d1, convention));
            add("FirstValue", tr("First value"), QString::number(d3));
            add("SecondValue", tr("Second value"), second(d4));
        } else if (event == 1) {
            add("FirstProgram", tr("First program"), QString::number(d1));
            add("SecondProgram", tr("Second program"), second(d2));
        }
        return fields;
    }

    // Event 3 joins (d1, d3) and (d2, d4) as 14-bit values, the layout buildRecord uses for pitch
    // bend. Event 4 keeps its pair in Data1/Data2, and the rest name a controller for event 0 and
    // a note otherwise.
    if (event == 3) {
        add("FirstValue", tr("First value"), QString::number(RecordCodec::join14(d1, d3)));
        add("SecondValue", tr("Second value"), QString::number(RecordCodec::join14(d2, d4)));
    } else if (event == 4) {
        add("FirstValue", tr("First value"), QString::number(d1));
        add("SecondValue", tr("Second value"), QString::number(d2));
    } else {
        if (event == 0)
            add("Controller", tr("Controller"), controllerWords(d1));
        else
            add("Note", tr("Note"), noteWords(d1, convention));
        add("FirstValue", tr("First value"), QString::number(d3));
        add("SecondValue", tr("Second value"), QString::number(d4));
    }
    add("Gain", tr("Gain"), signedWords(r[MsgSetPandelAsk::Gain]));
    add("Curve", tr("Curve"), signedWords(r[MsgSetPandelAsk::Curve]));
    // Only expression records read the 16-bit level, and only for event 3; hi-hat records read
    // just the low byte.
    const int level = type == Protocol::ExpressionPedal ? RecordCodec::expressionTriggerLevel(r, event == 3)
                                                        : r[MsgSetPandelAsk::TriggerLow];
    add("TriggerLevel", tr("Trigger level"), triggerWords(level));
    add("PressNote", tr("Press note"), noteWords(r[MsgSetPandelAsk::PressNote], convention));
    add("ReleaseNote", tr("Release note"), noteWords(r[MsgSetPandelAsk::ReleaseNote], convention));
    return fields;
}

QVector<Difference> diff(const MsgSetPandelAsk& written, const MsgSetPandelAsk& stored, int convention)
{
    QVector<Difference> differences;
    // Both records are described with the same convention, so note names compare equal whenever
    // their bytes do.
    const QVector<Field> a = describe(written, convention);
    const QVector<Field> b = describe(stored, convention);
    // Fields by key, in the order of the record written, then those only the other has.
    auto find = [](const QVector<Field>& fields, const QString& key) -> const Field* {
        for (const Field& f : fields)
            if (f.key == key)
                return &f;
        return nullptr;
    };
    const QString none = tr("(none)");
    for (const Field& f : a) {
        const Field* other = find(b, f.key);
        // Lists a field whose value differs or that the stored record lacks. Example: a switch
        // record written but an empty slot read back lists Channel, Event and the rest against
        // "(none)".
        if (!other || other->value != f.value)
            differences.append({f.name, f.value, other ? other->value : none});
    }
    // Fields only the stored record has come next, for example gain and curve when a switch record
    // was written but an expression record was read back.
    for (const Field& f : b)
        if (!find(a, f.key))
            differences.append({f.name, none, f.value});

    // Bytes the fields do not show.
    const QVector<int> shownA = coveredBytes(written), shownB = coveredBytes(stored);
    // Skips the reach byte and any byte that either record shows as a field; a difference there
    // already appears among the fields.
    for (int i = MsgSetPandelAsk::Pedal; i < MsgSetPandelAsk::End; ++i) {
        if (i == MsgSetPandelAsk::Reach || shownA.contains(i) || shownB.contains(i))
            continue;
        const auto byte = MsgSetPandelAsk::Byte(i);
        if (written[byte] != stored[byte])
            differences.append({tr("Byte %1").arg(i), QStringLiteral("0x%1").arg(written[byte], 2, 16, QLatin1Char('0')),
                                QStringLiteral("0x%1").arg(stored[byte], 2, 16, QLatin1Char('0'))});
    }
    return differences;
}

} // namespace RecordWords
