// The seven switch pages: their lists, the trigger modes and the rule between the
// first and the second value (members of Widget).
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/protocol/midi_names.h"
#include "device/serialport.h"
#include "editor/switch_modes.h"
#include "engine/protocol/frames.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

namespace {

// The controls of a page that has a trigger mode and two values.
struct ValuePage {
    // The trigger-mode list; its current index, passed to SwitchModes::usesBothValues, decides
    // whether the first and second values are checked against each other.
    QComboBox* mode;
    // The value list the warnings call the minimum; it holds 0 to 127, so its index is the value
    // itself.
    QComboBox* first;
    QComboBox* second;
    // Label of the second value, blanked together with hiding that list when the mode does not
    // send it.
    QLabel* secondLabel;
};

// Each call builds a new view of pointers owned by ui, so the handlers can rebuild it on every
// event.
ValuePage ccPage(Ui::Widget* ui)
{
    return {ui->switch_cc_comboBox_mode, ui->switch_cc_comboBox_valmin, ui->switch_cc_comboBox_valmax,
            ui->label_48};
}

ValuePage notePage(Ui::Widget* ui)
{
    return {ui->switch_note_comboBox_mode, ui->switch_note_comboBox_valmin, ui->switch_note_comboBox_valmax,
            ui->label_79};
}

ValuePage pcPage(Ui::Widget* ui)
{
    return {ui->switch_pc_comboBox_mode, ui->switch_pc_comboBox_valmin, ui->switch_pc_comboBox_valmax,
            ui->label_135};
}

// Event selectors and channel lists, appended to; the selectors in list order.
void fillEventLists(Ui::Widget* ui, bool withTempo)
{
    // Appends, so a refill must clear first (switch_clearstatus) or every entry appears twice;
    // withTempo adds the Tempo event, which only switch_status asks for.
    const QStringList events = SwitchModes::eventEntries(withTempo);
    for (QComboBox* box :
         {ui->switch_comboBox0, ui->switch_comboBox1, ui->switch_comboBox2, ui->switch_comboBox3,
          ui->switch_comboBox4, ui->switch_comboBox5, ui->switch_comboBox6})
        box->addItems(events);
    // Channels as the texts 1 to 16: index 0 is channel 1.
    const QStringList channels = Protocol::rangTxtArray(1, 16);
    for (QComboBox* box :
         {ui->switch_cc_comboBox_chl, ui->switch_pc_comboBox_chl, ui->switch_note_comboBox_chl})
        box->addItems(channels);
}

// Trigger modes, then the second value on 127 and the first on 0.
void fillValuePage(const ValuePage& page)
{
    // 0 to 127, so index and value are the same number.
    const QStringList values = Protocol::rangTxtArray(0, 127);
    page.mode->addItems(SwitchModes::triggerModes());
    page.second->addItems(values);
    // The second value gets its items and 127 before the first gets any, so when the first list
    // fills and selects 0, its handler compares 0 with a maximum of 127 and passes.
    page.second->setCurrentIndex(127);
    page.first->addItems(values);
    page.first->setCurrentIndex(0);
}

// Shows the second value only for the modes that send it.
void applyMode(const ValuePage& page, const QString& mode)
{
    // Unknown leaves visibility and label as they were and only logs the mode text.
    switch (SwitchModes::secondValueFor(mode)) {
    case SwitchModes::SecondValue::Hidden:
        page.second->hide();
        page.secondLabel->setText(QString());
        break;
    case SwitchModes::SecondValue::Shown:
        page.second->show();
        page.secondLabel->setText(Widget::tr("Max"));
        break;
    case SwitchModes::SecondValue::Unknown:
        qCDebug(lcEditor).noquote() << "Unknown option: " + mode;
        break;
    }
}

} // namespace

// --- Filling ---

void Widget::switch_status_init()
{
    // Start-up lists have no Tempo event; switch_status adds it later.
    fillEventLists(ui, false);
}

void Widget::switch_status_connect()
{
    // All seven selectors are copies of one choice; each text change runs the page switch, though
    // the index mirror changes the other copies silently.
    for (QComboBox* box :
         {ui->switch_comboBox0, ui->switch_comboBox1, ui->switch_comboBox2, ui->switch_comboBox3,
          ui->switch_comboBox4, ui->switch_comboBox5, ui->switch_comboBox6})
        connect(box, &QComboBox::currentTextChanged, this, &Widget::Changed_stack_switch);
}

void Widget::setupComboBoxes_switch()
{
    for (QComboBox* box :
         {ui->switch_comboBox0, ui->switch_comboBox1, ui->switch_comboBox2, ui->switch_comboBox3,
          ui->switch_comboBox4, ui->switch_comboBox5, ui->switch_comboBox6})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &Widget::syncComboBoxIndexes_switch);
}

// The controller list is appended to with names, like the expression and hi-hat lists when names
// are on.
void Widget::switch_init_CC()
{
    fillValuePage(ccPage(ui));
    populateComboBox(ui->switch_cc_comboBox_ctl);
}

void Widget::switch_init_PC()
{
    fillValuePage(pcPage(ui));
}

void Widget::switch_init_Note()
{
    fillValuePage(notePage(ui));
    // Starts with the ConventionC4 names; applyNoteNamingConvention later rebuilds this list under
    // the chosen convention and keeps its index.
    populateNoteComboBox(ui->switch_note_comboBox_nno, MidiNames::ConventionC4);
}

void Widget::switch_init_other()
{
    // The order matters: syncComboBoxIndexes_modeswitch sends index 1 to Start and Stop as Toggle
    // and index 0 to all four as Single.
    const QStringList singleOrToggle = {QStringLiteral("Single"), QStringLiteral("Toggle")};
    const QStringList singleOnly = {QStringLiteral("Single")};
    ui->switch_stop_comboBox_mode->addItems(singleOrToggle);
    ui->switch_ctu_comboBox_mode->addItems(singleOnly);
    ui->switch_start_comboBox_mode->addItems(singleOrToggle);
    ui->switch_tempo_comboBox_mode->addItems(singleOnly);
}

// One handler for all seven mode lists, which keeps them on the same mode as far as each list
// offers it.
void Widget::setupComboBoxes_modeswitch_()
{
    for (QComboBox* box :
         {ui->switch_cc_comboBox_mode, ui->switch_note_comboBox_mode, ui->switch_pc_comboBox_mode,
          ui->switch_start_comboBox_mode, ui->switch_tempo_comboBox_mode, ui->switch_stop_comboBox_mode,
          ui->switch_ctu_comboBox_mode})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &Widget::syncComboBoxIndexes_modeswitch);
}

// --- Rebuilding the event lists on connect and disconnect ---

void Widget::switch_clearstatus()
{
    // The channel lists are cleared too, because fillEventLists appends to them as well.
    for (QComboBox* box :
         {ui->switch_comboBox0, ui->switch_comboBox1, ui->switch_comboBox2, ui->switch_comboBox3,
          ui->switch_comboBox4, ui->switch_comboBox5, ui->switch_comboBox6, ui->switch_cc_comboBox_chl,
          ui->switch_pc_comboBox_chl, ui->switch_note_comboBox_chl})
        box->clear();
}

void Widget::switch_status()
{
    // After a connection the event lists include Tempo.
    fillEventLists(ui, true);
}

void Widget::switch_status_kx1()
{
    // Rebuilds the start-up lists, without Tempo.
    switch_status_init();
}

// --- Trigger modes ---

bool Widget::supportsLongPress() const
{
    // Until the controller's identity reply names it, the listed product does.
    if (deviceModel == QLatin1String("xx"))
        return serialPort && serialPort->isOpen() && SwitchModes::offersLongPress(connectedPortText);
    // Once deviceModel holds anything else, the model alone decides, whatever the port.
    return SwitchModes::offersLongPress(deviceModel);
}

void Widget::setDeviceModel(const QString& model)
{
    deviceModel = model;
    // The mode lists are brought in line with the new model at once.
    refreshSwitchLongPressAvailability();
}

void Widget::refreshSwitchLongPressAvailability()
{
    // Only the CC, Note and PC mode lists get the long-press choice; the other four keep their
    // fixed lists.
    const bool offered = supportsLongPress();
    for (QComboBox* box :
         {ui->switch_cc_comboBox_mode, ui->switch_note_comboBox_mode, ui->switch_pc_comboBox_mode})
        SwitchModes::setLongPressOffered(box, offered);
    // The mode handlers did not run while the lists changed.
    refreshSwitchModeUi();
}

void Widget::refreshSwitchModeUi()
{
    // Calls the mode handlers directly with the current texts, because the mode mirror and
    // setLongPressOffered change lists without signals, which would leave the second value shown
    // or hidden wrongly.
    on_switch_cc_comboBox_mode_currentIndexChanged(ui->switch_cc_comboBox_mode->currentText());
    on_switch_note_comboBox_mode_currentIndexChanged(ui->switch_note_comboBox_mode->currentText());
    on_switch_pc_comboBox_mode_currentIndexChanged(ui->switch_pc_comboBox_mode->currentText());
}

void Widget::on_switch_cc_comboBox_mode_currentIndexChanged(const QString& text)
{
    applyMode(ccPage(ui), text);
}

void Widget::on_switch_note_comboBox_mode_currentIndexChanged(const QString& text)
{
    applyMode(notePage(ui), text);
}

void Widget::on_switch_pc_comboBox_mode_currentIndexChanged(const QString& text)
{
    applyMode(pcPage(ui), text);
}

// --- First and second value ---
//
// Only checked while the mode sends both values. A refused choice is put back
// without blocking signals, so the handler runs once more for the restored index.

namespace {

void checkFirstValue(QWidget* parent, const ValuePage& page, int n, int& previousValMinIndex,
                     const QString& title)
{
    if (!SwitchModes::usesBothValues(page.mode->currentIndex()))
        return;
    // An empty second list counts as 0, so any first value above 0 is then refused.
    const int second = page.second->count() == 0 ? 0 : page.second->currentIndex();
    // Equal values pass: first 64 with second 64 is accepted, first 65 with second 64 is refused.
    if (second >= n) {
        previousValMinIndex = 0;
        return;
    }
    QMessageBox::warning(parent, title,
                         Widget::tr("The minimum value cannot be greater than the maximum value!"));
    // Not blocked: the restore runs this handler again for the restored index, which passes if the
    // pair is now in order.
    page.first->setCurrentIndex(previousValMinIndex);
}

void checkSecondValue(QWidget* parent, const ValuePage& page, int n, int& previousValMaxIndex,
                      const QString& title)
{
    if (!SwitchModes::usesBothValues(page.mode->currentIndex()))
        return;
    // Example: first at 10, a new second of 9 is refused and the list returns to the remembered
    // maximum.
    if (n >= page.first->currentIndex()) {
        // The one remembered maximum is shared by the CC, Note and PC pages, since all three
        // handlers pass the same member.
        previousValMaxIndex = n;
        return;
    }
    QMessageBox::warning(parent, title, Widget::tr("当前值不能小于最小值！"));
    // The remembered maximum may come from the 14-bit Pitch Bend list; kept as it is,
    // it would leave this 7-bit list with nothing selected.
    page.second->setCurrentIndex(qBound(0, previousValMaxIndex, page.second->count() - 1));
}

} // namespace

void Widget::on_switch_cc_comboBox_valmin_currentIndexChanged(int index)
{
    // While editorLoading is set, values set by a load raise no warning and leave the remembered
    // indexes unchanged.
    if (editorLoading)
        return;
    // Each of the six handlers passes its own dialog title; the check itself is shared.
    checkFirstValue(this, ccPage(ui), index, previousValMinIndex, tr("Invalid selection13"));
}

void Widget::on_switch_cc_comboBox_valmax_currentIndexChanged(int index)
{
    if (editorLoading)
        return;
    checkSecondValue(this, ccPage(ui), index, previousValMaxIndex, tr("Invalid selection14"));
}

void Widget::on_switch_note_comboBox_valmin_currentIndexChanged(int index)
{
    if (editorLoading)
        return;
    checkFirstValue(this, notePage(ui), index, previousValMinIndex, tr("Invalid selection15"));
}

void Widget::on_switch_note_comboBox_valmax_currentIndexChanged(int index)
{
    if (editorLoading)
        return;
    checkSecondValue(this, notePage(ui), index, previousValMaxIndex, tr("Invalid selection16"));
}

void Widget::on_switch_pc_comboBox_valmin_currentIndexChanged(int index)
{
    if (editorLoading)
        return;
    checkFirstValue(this, pcPage(ui), index, previousValMinIndex, tr("Invalid selection17"));
}

void Widget::on_switch_pc_comboBox_valmax_currentIndexChanged(int index)
{
    if (editorLoading)
        return;
    checkSecondValue(this, pcPage(ui), index, previousValMaxIndex, tr("Invalid selection18"));
}
