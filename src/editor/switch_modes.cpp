/*
 * Holds the fixed entry texts of the switch pages' event and trigger-mode lists, and the rules
 * tied to them. The rules say which modes show a second value, judged by text or by list position,
 * and whether a list carries the LongPress entry for a given model. The LongPress text comes from
 * longPressText alone, so the mode table, the mode list and the entry added or removed always
 * agree.
 */
#include "editor/switch_modes.h"

#include "engine/protocol/model_features.h"

#include <QComboBox>
#include <QHash>

namespace SwitchModes {

QStringList eventEntries(bool withTempo)
{
    QStringList entries = {
        QStringLiteral("Continuous Controllers (CC)"),
        QStringLiteral("Program Change (PC)"),
        QStringLiteral("NOTE"),
        QStringLiteral("Stop"),
        QStringLiteral("Continue"),
        QStringLiteral("Start"),
    };
    // Tempo is appended last, so with it the list has seven entries and Tempo sits at index 6.
    if (withTempo)
        entries << QStringLiteral("Tempo");
    return entries;
}

QString longPressText()
{
    return QStringLiteral("LongPress");
}

QStringList triggerModes()
{
    return {QStringLiteral("Single"),   QStringLiteral("Toggle"),   QStringLiteral("Reset"),
            QStringLiteral("Increase"), QStringLiteral("Decrease"), longPressText()};
}

SecondValue secondValueFor(const QString& mode)
{
    // Exact, case-sensitive texts; anything else (an emptied list) is left alone.
    static const QHash<QString, SecondValue> table = {
        {QStringLiteral("Single"), SecondValue::Hidden},  {longPressText(), SecondValue::Hidden},
        {QStringLiteral("Toggle"), SecondValue::Shown},   {QStringLiteral("Reset"), SecondValue::Shown},
        {QStringLiteral("Increase"), SecondValue::Shown}, {QStringLiteral("Decrease"), SecondValue::Shown},
    };
    return table.value(mode, SecondValue::Unknown);
}

bool usesBothValues(int modeIndex)
{
    // Positions follow triggerModes: 0 is Single and 5 is LongPress, the two modes whose second
    // value is hidden. Toggle at 1 gives true, and so does any index past the list.
    return modeIndex != 0 && modeIndex != 5;
}

bool offersLongPress(const QString& model)
{
    return ModelFeatures::offersLongPress(model);
}

void setLongPressOffered(QComboBox* box, bool offered)
{
    // Matched exactly and case-sensitively, like the lookup in secondValueFor; -1 means the list
    // does not hold the entry.
    const int entry = box->findText(longPressText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Signals are held so that adding or removing the entry does not run the list's handlers. The
    // earlier blocked state is put back afterwards rather than simply cleared.
    const bool wasBlocked = box->blockSignals(true);
    if (offered && entry < 0) {
        box->addItem(longPressText());
    } else if (!offered && entry >= 0) {
        // A selected LongPress moves to the first entry before it is removed, so the list ends up
        // on entry 0.
        if (box->currentIndex() == entry)
            box->setCurrentIndex(0);
        box->removeItem(entry);
    }
    box->blockSignals(wasBlocked);
}

} // namespace SwitchModes
