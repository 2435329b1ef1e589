/*
 * Turns an editor control's object name into words for the user. A table of whole names is tried
 * first. After that, the page prefixes are tried in order, and the text after the first prefix
 * that matches becomes a field phrase, giving "Page: Field". All words are kept as untranslated
 * literals marked with QT_TRANSLATE_NOOP and are translated only when a result is built, so the
 * tables can stay static. A name that matches nothing, or whose field part is not known, comes
 * back unchanged.
 */
#include "editor/field_names.h"

#include <QCoreApplication>
#include <QHash>

namespace FieldNames {

namespace {

// Translates in the "FieldNames" context, the same context every QT_TRANSLATE_NOOP marker here
// uses, so each marked literal finds its translation at run time.
QString tr(const char* text)
{
    return QCoreApplication::translate("FieldNames", text);
}

// Page prefixes of the object names, longest first so that "expression_cc_" wins
// over "expression_".
struct Page {
    // Compared with startsWith against the whole object name; what follows it in the name is the
    // field part.
    const char* prefix;
    // Untranslated page words, passed through tr only when describe builds its result.
    const char* words;
};
// Specific prefixes sit before the general ones, and describe stops at the first match, so
// "expression_cc_comboBox_gain" takes the first entry and never reaches "expression_".
const Page pages[] = {
    {"expression_cc_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Expression CC")},
    {"expression_note_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Expression NOTE")},
    {"expression_pitch_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Expression Pitch Bend")},
    {"expression_ch_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Expression Channel Pressure")},
    {"switch_cc_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch CC")},
    {"switch_note_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch NOTE")},
    {"switch_pc_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch PC")},
    {"switch_stop_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch Stop")},
    {"switch_ctu_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch Continue")},
    {"switch_start_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch Start")},
    {"switch_tempo_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Switch Tempo")},
    {"hat_cc_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Hi-hat CC")},
    {"hat_note_comboBox_", QT_TRANSLATE_NOOP("FieldNames", "Hi-hat NOTE")},
    {"expression_", QT_TRANSLATE_NOOP("FieldNames", "Expression")},
    {"switch_", QT_TRANSLATE_NOOP("FieldNames", "Switch")},
    {"hat_", QT_TRANSLATE_NOOP("FieldNames", "Hi-hat")},
};

// The field part of an object name, after the page prefix.
const char* fieldWords(const QString& pagePrefix, const QString& field)
{
    // The controller field reads as a note number on the NOTE pages. "ctl" after
    // "hat_note_comboBox_" gives "Note number", because that prefix contains "note"; after
    // "hat_cc_comboBox_" it gives "Controller number".
    if (field == QLatin1String("ctl"))
        return pagePrefix.contains(QLatin1String("note")) ? QT_TRANSLATE_NOOP("FieldNames", "Note number")
                                                          : QT_TRANSLATE_NOOP("FieldNames", "Controller number");
    // Built once, on the first call that gets past the controller check above.
    static const QHash<QString, const char*> fields = {
        {QStringLiteral("chl"), QT_TRANSLATE_NOOP("FieldNames", "Channel")},
        {QStringLiteral("nno"), QT_TRANSLATE_NOOP("FieldNames", "Note number")},
        {QStringLiteral("valmin"), QT_TRANSLATE_NOOP("FieldNames", "Minimum value")},
        {QStringLiteral("valmax"), QT_TRANSLATE_NOOP("FieldNames", "Maximum value")},
        {QStringLiteral("val1"), QT_TRANSLATE_NOOP("FieldNames", "First value")},
        {QStringLiteral("val2"), QT_TRANSLATE_NOOP("FieldNames", "Second value")},
        {QStringLiteral("gain"), QT_TRANSLATE_NOOP("FieldNames", "Gain")},
        {QStringLiteral("ql"), QT_TRANSLATE_NOOP("FieldNames", "Curve")},
        {QStringLiteral("mode"), QT_TRANSLATE_NOOP("FieldNames", "Trigger mode")},
        {QStringLiteral("trigger_level"), QT_TRANSLATE_NOOP("FieldNames", "Trigger level")},
        {QStringLiteral("press_note"), QT_TRANSLATE_NOOP("FieldNames", "Press note")},
        {QStringLiteral("release_note"), QT_TRANSLATE_NOOP("FieldNames", "Release note")},
    };
    // The event selectors leave a field that starts with "comboBox" (for example
    // "expression_comboBox0" after "expression_" leaves "comboBox0"), and each of them reads
    // "Event".
    if (field.startsWith(QLatin1String("comboBox")))
        return QT_TRANSLATE_NOOP("FieldNames", "Event");
    // nullptr for a field not in the table, which tells describe to give up on the whole name.
    return fields.value(field, nullptr);
}

} // namespace

QString describe(const QString& objectName)
{
    static const QHash<QString, const char*> whole = {
        {QStringLiteral("Pedal_Number"), QT_TRANSLATE_NOOP("FieldNames", "Pedal number")},
        {QStringLiteral("Message_Number"), QT_TRANSLATE_NOOP("FieldNames", "Message number")},
        {QStringLiteral("Message_Number_2"), QT_TRANSLATE_NOOP("FieldNames", "Message number")},
        {QStringLiteral("pendal_type_comboBox0"), QT_TRANSLATE_NOOP("FieldNames", "Pedal type")},
        {QStringLiteral("Pedal_Type"), QT_TRANSLATE_NOOP("FieldNames", "Pedal type")},
        {QStringLiteral("ex_Evert_checkBox"), QT_TRANSLATE_NOOP("FieldNames", "Expression: Invert")},
        {QStringLiteral("sw_Evert_checkBox"), QT_TRANSLATE_NOOP("FieldNames", "Switch: Invert")},
        {QStringLiteral("ht_Evert_checkBox"), QT_TRANSLATE_NOOP("FieldNames", "Hi-hat: Invert")},
    };
    // Whole names come first: they are the slot selectors and invert boxes, whose names carry no
    // page prefix from the list.
    if (const char* words = whole.value(objectName, nullptr))
        return tr(words);
    for (const Page& page : pages) {
        const QString prefix = QLatin1String(page.prefix);
        if (!objectName.startsWith(prefix))
            continue;
        // Example: "switch_cc_comboBox_mode" matches "switch_cc_comboBox_", which leaves "mode",
        // so the result is "Switch CC: Trigger mode".
        const char* field = fieldWords(prefix, objectName.mid(prefix.size()));
        // An unknown field ends the search instead of trying a shorter prefix, so the object name
        // is returned as it stands.
        if (!field)
            break;
        return QStringLiteral("%1: %2").arg(tr(page.words), tr(field));
    }
    return objectName;
}

} // namespace FieldNames
