// Loading values into the editor as one step (members of Widget): a query reply or a
// preset sets every control with the page rules muted; the rules then run once on the
// result, and values that had no place in their lists are reported together.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "editor/field_names.h"
#include "editor/switch_modes.h"

#include <QComboBox>
#include <QMessageBox>

void Widget::loadIntoEditor(const std::function<void()>& setValues)
{
    const bool outer = !editorLoading;
    editorLoading = true;
    setValues();
    if (!outer)
        return;
    editorLoading = false;
    applyEditorRules();
}

bool Widget::setLoadedIndex(QComboBox* box, int value)
{
    if (!box)
        return true;
    if (value >= 0 && value < box->count()) {
        box->setCurrentIndex(value);
        return true;
    }
    // The box keeps what it showed; a box without an entry gets its first one, so that
    // nothing is left empty for Set to send.
    if (box->currentIndex() < 0 && box->count() > 0)
        box->setCurrentIndex(0);
    loadProblems << tr("%1 held %2").arg(FieldNames::describe(box->objectName())).arg(value);
    return false;
}

bool Widget::setLoadedText(QComboBox* box, const QString& text, int rawValue)
{
    const int index = text.isEmpty() ? -1 : box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return true;
    }
    if (box->currentIndex() < 0 && box->count() > 0)
        box->setCurrentIndex(0);
    const QString held = text.isEmpty() ? QString::number(rawValue)
                                        : QStringLiteral("%1 (%2)").arg(rawValue).arg(text);
    loadProblems << tr("%1 held %2").arg(FieldNames::describe(box->objectName()), held);
    return false;
}

namespace {

struct RangePair {
    QComboBox* min;
    QComboBox* max;
};

} // namespace

// The rules of the pages, once, on what a load left: the switch pages show the controls
// of their modes, a range whose minimum lies above its maximum gets the minimum of the
// range rule (its first entry), both curve editors are rebuilt from the events shown,
// and a refused pick from now on restores what the load left.
void Widget::applyEditorRules()
{
    refreshSwitchModeUi();

    QList<RangePair> pairs;
    const RangePair expressionPairs[] = {
        {ui->expression_cc_comboBox_valmin, ui->expression_cc_comboBox_valmax},
        {ui->expression_note_comboBox_valmin, ui->expression_note_comboBox_valmax},
        {ui->expression_pitch_comboBox_valmin, ui->expression_pitch_comboBox_valmax},
        {ui->expression_ch_comboBox_val1, ui->expression_ch_comboBox_val2},
    };
    const int exPage = ui->expression_stackedWidget->currentIndex();
    if (exPage >= 0 && exPage < 4)
        pairs << expressionPairs[exPage];
    if (ui->hat_stackedWidget->currentIndex() == 0)
        pairs << RangePair{ui->hat_cc_comboBox_valmin, ui->hat_cc_comboBox_valmax};
    else
        pairs << RangePair{ui->hat_note_comboBox_valmin, ui->hat_note_comboBox_valmax};
    const struct {
        QComboBox *mode, *min, *max;
    } switchPairs[] = {
        {ui->switch_cc_comboBox_mode, ui->switch_cc_comboBox_valmin, ui->switch_cc_comboBox_valmax},
        {ui->switch_note_comboBox_mode, ui->switch_note_comboBox_valmin, ui->switch_note_comboBox_valmax},
        {ui->switch_pc_comboBox_mode, ui->switch_pc_comboBox_valmin, ui->switch_pc_comboBox_valmax},
    };
    const int swPage = ui->switch_stackedWidget->currentIndex();
    if (swPage >= 0 && swPage < 3 && SwitchModes::usesBothValues(switchPairs[swPage].mode->currentIndex()))
        pairs << RangePair{switchPairs[swPage].min, switchPairs[swPage].max};

    editorLoading = true; // the fix below is the rule's own; its handlers need not run
    for (const RangePair& pair : qAsConst(pairs)) {
        if (pair.min->currentIndex() > pair.max->currentIndex()) {
            loadProblems << tr("%1 %2 lay above %3 %4 and became 0")
                                .arg(FieldNames::describe(pair.min->objectName()))
                                .arg(pair.min->currentIndex())
                                .arg(FieldNames::describe(pair.max->objectName()))
                                .arg(pair.max->currentIndex());
            pair.min->setCurrentIndex(0);
        }
    }
    editorLoading = false;

    buildCurveEditors();
    settleRestoreValues();
}

// A refused maximum goes back to the value the editor settled on last (after a load or
// a drag), not to one of another page or from before.
void Widget::settleRestoreValues()
{
    previousValMinIndex = 0;
    QComboBox* max = nullptr;
    switch (ui->pedal_type_stack->currentIndex()) {
    case 0: {
        QComboBox* const maxima[] = {ui->expression_cc_comboBox_valmax, ui->expression_note_comboBox_valmax,
                                     ui->expression_pitch_comboBox_valmax, ui->expression_ch_comboBox_val2};
        const int page = ui->expression_stackedWidget->currentIndex();
        max = page >= 0 && page < 4 ? maxima[page] : nullptr;
        break;
    }
    case 1: {
        QComboBox* const maxima[] = {ui->switch_cc_comboBox_valmax, ui->switch_note_comboBox_valmax,
                                     ui->switch_pc_comboBox_valmax};
        const int page = ui->switch_stackedWidget->currentIndex();
        max = page >= 0 && page < 3 ? maxima[page] : nullptr;
        break;
    }
    default:
        break;
    }
    if (max && max->currentIndex() >= 0)
        previousValMaxIndex = max->currentIndex();
}

// One box for everything a load could not place; it opens after the receive path (or
// the file dialog) has returned.
void Widget::reportLoadProblems()
{
    if (loadProblems.isEmpty())
        return;
    const QString list = loadProblems.join(QLatin1Char('\n'));
    loadProblems.clear();
    qCDebug(lcEditor).noquote() << "load problems:" << list;
    QMetaObject::invokeMethod(
        this,
        [this, list] {
            QMessageBox::warning(this, tr("Loaded values adjusted"),
                                 tr("Some loaded values have no place in the editor. These fields hold a "
                                    "valid value instead:\n%1\n\nCheck them before you press Set.")
                                     .arg(list));
        },
        Qt::QueuedConnection);
}
