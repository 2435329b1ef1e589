// The record exchange with the controller (members of Widget): the buttons that query,
// set and delete message slots, the record built from the editor and loaded back into
// it, and the boxes that answer set and delete results.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "engine/net/vendor_site.h"
#include "curve/curve_model.h"
#include "editor/field_names.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
#include "engine/protocol/record_codec.h"
#include "engine/protocol/record_words.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>

using Protocol::MsgSetPandelAsk;

// --- Control lookup ---

QComboBox* Widget::getselectComboBox(int type, int mode, int field)
{
    // The table is built on the first call and kept. Keys are "type_mode_field", so (2, 1, 3)
    // becomes "2_1_3" and finds switch_cc_comboBox_ctl. A combination not in the table, such as
    // (1, 3, 3), gives a null pointer.
    if (selectComboBoxes.isEmpty()) {
        // Type (1 expression, 2 switch, 3 hi-hat), event position in the page's event
        // selector (0: shared by all events), field (1 gain or trigger mode, 2 channel,
        // 3 controller or note, 4 minimum, 5 maximum; the trigger group 1..3 is level,
        // press note, release note).
        const struct {
            int type, mode, field;
            QComboBox* box;
        } table[] = {
            {1, 0, 1, ui->expression_trigger_level},
            {1, 0, 2, ui->expression_press_note},
            {1, 0, 3, ui->expression_release_note},
            {1, 1, 1, ui->expression_cc_comboBox_gain},
            {1, 1, 2, ui->expression_cc_comboBox_chl},
            {1, 1, 3, ui->expression_cc_comboBox_ctl},
            {1, 1, 4, ui->expression_cc_comboBox_valmin},
            {1, 1, 5, ui->expression_cc_comboBox_valmax},
            {1, 2, 1, ui->expression_note_comboBox_gain},
            {1, 2, 2, ui->expression_note_comboBox_chl},
            {1, 2, 3, ui->expression_note_comboBox_ctl},
            {1, 2, 4, ui->expression_note_comboBox_valmin},
            {1, 2, 5, ui->expression_note_comboBox_valmax},
            {1, 3, 1, ui->expression_pitch_comboBox_gain},
            {1, 3, 2, ui->expression_pitch_comboBox_chl},
            {1, 3, 4, ui->expression_pitch_comboBox_valmin},
            {1, 3, 5, ui->expression_pitch_comboBox_valmax},
            {1, 4, 1, ui->expression_ch_comboBox_gain},
            {1, 4, 2, ui->expression_ch_comboBox_chl},
            {1, 4, 3, ui->expression_ch_comboBox_val1},
            {1, 4, 4, ui->expression_ch_comboBox_val2},
            {2, 0, 1, ui->switch_status},
            {2, 0, 2, ui->switch_mode},
            {2, 1, 1, ui->switch_cc_comboBox_mode},
            {2, 1, 2, ui->switch_cc_comboBox_chl},
            {2, 1, 3, ui->switch_cc_comboBox_ctl},
            {2, 1, 4, ui->switch_cc_comboBox_valmin},
            {2, 1, 5, ui->switch_cc_comboBox_valmax},
            {2, 2, 1, ui->switch_pc_comboBox_mode},
            {2, 2, 2, ui->switch_pc_comboBox_chl},
            {2, 2, 4, ui->switch_pc_comboBox_valmin},
            {2, 2, 5, ui->switch_pc_comboBox_valmax},
            {2, 3, 1, ui->switch_note_comboBox_mode},
            {2, 3, 2, ui->switch_note_comboBox_chl},
            {2, 3, 3, ui->switch_note_comboBox_nno},
            {2, 3, 4, ui->switch_note_comboBox_valmin},
            {2, 3, 5, ui->switch_note_comboBox_valmax},
            {2, 4, 1, ui->switch_stop_comboBox_mode},
            {2, 5, 1, ui->switch_ctu_comboBox_mode},
            {2, 6, 1, ui->switch_start_comboBox_mode},
            {3, 0, 1, ui->hat_trigger_level},
            {3, 0, 2, ui->hat_press_note},
            {3, 0, 3, ui->hat_release_note},
            {3, 1, 1, ui->hat_cc_comboBox_gain},
            {3, 1, 2, ui->hat_cc_comboBox_chl},
            {3, 1, 3, ui->hat_cc_comboBox_ctl},
            {3, 1, 4, ui->hat_cc_comboBox_valmin},
            {3, 1, 5, ui->hat_cc_comboBox_valmax},
            {3, 2, 1, ui->hat_note_comboBox_gain},
            {3, 2, 2, ui->hat_note_comboBox_chl},
            {3, 2, 3, ui->hat_note_comboBox_ctl},
            {3, 2, 4, ui->hat_note_comboBox_valmin},
            {3, 2, 5, ui->hat_note_comboBox_valmax},
        };
        for (const auto& entry : table)
            selectComboBoxes.insert(
                QStringLiteral("%1_%2_%3").arg(entry.type).arg(entry.mode).arg(entry.field), entry.box);
    }
    return selectComboBoxes.value(QStringLiteral("%1_%2_%3").arg(type).arg(mode).arg(field));
}

int Widget::getComboBoxModeIndex(int type)
{
    // Turns the position in the page's event selector into the 1-based mode key used by
    // getselectComboBox: index 2 gives mode 3. An empty selector (-1) gives 0, the shared row, and
    // a type other than 1 to 3 gives -1, which matches no key.
    switch (type) {
    case 1:
        return ui->expression_comboBox0->currentIndex() + 1;
    case 2:
        return ui->switch_comboBox0->currentIndex() + 1;
    case 3:
        return ui->hat_comboBox0->currentIndex() + 1;
    default:
        return -1;
    }
}

// Accepts the null pointer that getselectComboBox returns for an unknown key, and then does
// nothing.
void Widget::setComboBoxIndex(QComboBox* box, int index)
{
    if (box)
        box->setCurrentIndex(index);
}

// --- Building a record from the editor ---

MsgSetPandelAsk Widget::getUiValue()
{
    // Every box the record reads; one without a current entry is noted, so that Set can
    // refuse instead of sending 0xFF.
    // Only the boxes of the shown pedal type count.
    QStringList commonGaps, expressionGaps, switchGaps, hatGaps;
    // gaps is pointed at the list of the page being read before its boxes are read, so idx files
    // each empty box under that page. The pedal and message boxes go into commonGaps.
    QStringList* gaps = &commonGaps;
    // idx returns the current index unchanged, -1 included, so an empty box still flows into the
    // record while its described name is noted once per list. It needs a non-null box.
    const auto idx = [&gaps](const QComboBox* box) {
        const int index = box->currentIndex();
        const QString field = FieldNames::describe(box->objectName());
        if (index < 0 && !gaps->contains(field))
            *gaps << field;
        return index;
    };

    RecordCodec::EditorValues v;
    v.pedal = idx(ui->Pedal_Number);
    // The fourth pedal is recognised by the entry's text, not by its index.
    v.fourthPedal = ui->Pedal_Number->currentText() == QLatin1String("4");
    v.message = idx(ui->Message_Number);

    static const int pageTypes[] = {Protocol::ExpressionPedal, Protocol::SwitchPedal, Protocol::HiHatPedal};
    const int page = ui->pedal_type_stack->currentIndex();
    // Stack index 0, 1 or 2 maps to expression, switch or hi-hat. Any other index gives 0, which
    // makes the expression gaps count below.
    v.pageType = page >= 0 && page < 3 ? pageTypes[page] : 0;
    const QString typeText = ui->pendal_type_comboBox0->currentText();
    // The selector is matched by its text; any other text gives 0, and that is reported as a gap
    // further down.
    if (typeText == QLatin1String("Expression"))
        v.selectorType = Protocol::ExpressionPedal;
    else if (typeText == QLatin1String("Switch"))
        v.selectorType = Protocol::SwitchPedal;
    else if (typeText == QLatin1String("Hi-Hat"))
        v.selectorType = Protocol::HiHatPedal;
    else
        v.selectorType = 0;

    // Expression page: the controls of the event page shown.
    RecordCodec::ExpressionValues& ex = v.expression;
    gaps = &expressionGaps;
    ex.page = ui->expression_stackedWidget->currentIndex();
    // An event name that eventCodeByName does not hold gives code 0.
    ex.eventCode = eventCodeByName.value(ui->expression_comboBox0->currentText(), 0);
    const QList<QComboBox*> exChannels = {ui->expression_cc_comboBox_chl, ui->expression_note_comboBox_chl,
                                          ui->expression_pitch_comboBox_chl, ui->expression_ch_comboBox_chl};
    const int exChannel = idx(ui->expression_comboBox2);
    // expression_comboBox2 picks which page's channel box supplies the channel. An index outside
    // the four, -1 included, gives channel 0, and only expression_comboBox2's own gap is noted.
    ex.channel =
        exChannel >= 0 && exChannel < exChannels.size() ? idx(exChannels.at(exChannel)) : 0;
    struct ExpressionPage {
        QComboBox *number, *first, *second, *gain, *curve;
    };
    const ExpressionPage exPages[] = {
        {ui->expression_cc_comboBox_ctl, ui->expression_cc_comboBox_valmin, ui->expression_cc_comboBox_valmax,
         ui->expression_cc_comboBox_gain, ui->expression_cc_comboBox_ql},
        {ui->expression_note_comboBox_ctl, ui->expression_note_comboBox_valmin,
         ui->expression_note_comboBox_valmax, ui->expression_note_comboBox_gain,
         ui->expression_note_comboBox_ql},
        {nullptr, ui->expression_pitch_comboBox_valmin, ui->expression_pitch_comboBox_valmax,
         ui->expression_pitch_comboBox_gain, ui->expression_pitch_comboBox_ql},
        {nullptr, ui->expression_ch_comboBox_val1, ui->expression_ch_comboBox_val2,
         ui->expression_ch_comboBox_gain, ui->expression_ch_comboBox_ql},
    };
    // A stack index outside the four pages leaves these five fields untouched here and notes no
    // gap for them.
    if (ex.page >= 0 && ex.page < 4) {
        const ExpressionPage& p = exPages[ex.page];
        // The pitch page and the fourth page have no number box, so number is 0 there.
        ex.number = p.number ? idx(p.number) : 0;
        ex.first = idx(p.first);
        ex.second = idx(p.second);
        ex.gain = idx(p.gain);
        ex.curve = idx(p.curve);
    }
    ex.invert = ui->ex_Evert_checkBox->isChecked();
    ex.triggerLevel = idx(ui->expression_trigger_level);
    ex.pressNote = idx(ui->expression_press_note);
    ex.releaseNote = idx(ui->expression_release_note);

    // Switch page.
    RecordCodec::SwitchValues& sw = v.switchPedal;
    gaps = &switchGaps;
    sw.page = ui->switch_stackedWidget->currentIndex();
    sw.eventCode = eventCodeByName.value(ui->switch_comboBox0->currentText(), 0);
    const QList<QComboBox*> swChannels = {ui->switch_cc_comboBox_chl, ui->switch_pc_comboBox_chl,
                                          ui->switch_note_comboBox_chl};
    const int swChannel = idx(ui->switch_comboBox2);
    sw.channel =
        swChannel >= 0 && swChannel < swChannels.size() ? idx(swChannels.at(swChannel)) : 0;
    // The list is indexed by the switch stack's page. A page past the seven, or -1, leaves mode at
    // 0 and modeIsLongPress false.
    const QList<QComboBox*> modes = {ui->switch_cc_comboBox_mode,   ui->switch_note_comboBox_mode,
                                     ui->switch_pc_comboBox_mode,   ui->switch_stop_comboBox_mode,
                                     ui->switch_ctu_comboBox_mode,  ui->switch_start_comboBox_mode,
                                     ui->switch_tempo_comboBox_mode};
    QComboBox* modeBox = sw.page >= 0 && sw.page < modes.size() ? modes.at(sw.page) : nullptr;
    sw.mode = modeBox ? idx(modeBox) : 0;
    sw.modeIsLongPress = modeBox && modeBox->currentText() == QLatin1String("LongPress");
    sw.longPressModel = supportsLongPress();
    // Only the SwitchCc, SwitchNote and SwitchPc pages are read here. SwitchPc has no number box,
    // and on any other page number, first and second are not set here.
    switch (sw.page) {
    case RecordCodec::SwitchCc:
        sw.number = idx(ui->switch_cc_comboBox_ctl);
        sw.first = idx(ui->switch_cc_comboBox_valmin);
        sw.second = idx(ui->switch_cc_comboBox_valmax);
        break;
    case RecordCodec::SwitchNote:
        sw.number = idx(ui->switch_note_comboBox_nno);
        sw.first = idx(ui->switch_note_comboBox_valmin);
        sw.second = idx(ui->switch_note_comboBox_valmax);
        break;
    case RecordCodec::SwitchPc:
        sw.first = idx(ui->switch_pc_comboBox_valmin);
        sw.second = idx(ui->switch_pc_comboBox_valmax);
        break;
    default:
        break;
    }
    sw.invert = ui->sw_Evert_checkBox->isChecked();
    sw.tempoSelected = ui->switch_comboBox6->currentText() == QLatin1String("Tempo");

    // Hi-hat page.
    RecordCodec::HatValues& hat = v.hat;
    gaps = &hatGaps;
    // The hi-hat page comes from a selector's index rather than a stack, so an empty selector
    // gives -1 and a gap.
    hat.page = idx(ui->hat_comboBox1);
    hat.eventCode = eventCodeByName.value(ui->hat_comboBox0->currentText(), 0);
    // hat_comboBox0 supplies both the event code, by text, and the channel choice, by index: 0
    // reads hat_cc_comboBox_chl, 1 reads hat_note_comboBox_chl, and anything else leaves channel
    // unset here.
    const int hatChannel = idx(ui->hat_comboBox0);
    if (hatChannel == 0)
        hat.channel = idx(ui->hat_cc_comboBox_chl);
    else if (hatChannel == 1)
        hat.channel = idx(ui->hat_note_comboBox_chl);
    // Pages other than HatCc and HatNote fill none of these five fields.
    if (hat.page == RecordCodec::HatCc) {
        hat.number = idx(ui->hat_cc_comboBox_ctl);
        hat.first = idx(ui->hat_cc_comboBox_valmin);
        hat.second = idx(ui->hat_cc_comboBox_valmax);
        hat.gain = idx(ui->hat_cc_comboBox_gain);
        hat.curve = idx(ui->hat_cc_comboBox_ql);
    } else if (hat.page == RecordCodec::HatNote) {
        hat.number = idx(ui->hat_note_comboBox_ctl);
        hat.first = idx(ui->hat_note_comboBox_valmin);
        hat.second = idx(ui->hat_note_comboBox_valmax);
        hat.gain = idx(ui->hat_note_comboBox_gain);
        hat.curve = idx(ui->hat_note_comboBox_ql);
    }
    hat.invert = ui->ht_Evert_checkBox->isChecked();
    hat.triggerLevel = idx(ui->hat_trigger_level);
    hat.pressNote = idx(ui->hat_press_note);
    hat.releaseNote = idx(ui->hat_release_note);

    // Byte 21: the reach of the expression curve, from the expression page's values as
    // they stand (whatever the pedal type, and whether or not an editor shows them).
    CurveModel::Inputs curve;
    curve.minValue = ex.first;
    curve.maxValue = ex.second;
    // Index 50 maps to 0: gain index 50 gives 0, curve index 62 gives 12, and index 30 gives -20.
    curve.gainValue = ex.gain - 50;
    curve.curveValue = ex.curve - 50;
    curve.pitchBendMode = ex.page == RecordCodec::ExpressionPitchBend;
    v.reach = CurveModel::compute(curve).reachPercent;

    // Common gaps always count. A missing pedal type is added next, then the gaps of the page that
    // pageType names, each field once. For example, on the hi-hat page with hat_cc_comboBox_ctl
    // empty and some expression boxes empty, only the hi-hat field is reported.
    uiValueGaps = commonGaps;
    if (v.selectorType == 0)
        uiValueGaps << FieldNames::describe(QStringLiteral("pendal_type_comboBox0"));
    for (const QString& field : v.pageType == Protocol::SwitchPedal ? switchGaps
                                : v.pageType == Protocol::HiHatPedal ? hatGaps
                                                                      : expressionGaps)
        if (!uiValueGaps.contains(field))
            uiValueGaps << field;

    // The record is built even when there are gaps; sendSetRequest checks uiValueGaps before
    // anything is written.
    return RecordCodec::buildRecord(v);
}

// --- Loading a record into the editor ---

namespace {

// Runs the steps of a range read back in their order.
template <typename SetIndex>
void applyRange(QComboBox* minimum, QComboBox* maximum, QCheckBox* invert, const RecordCodec::RangeSteps& steps,
                SetIndex setIndex)
{
    for (const RecordCodec::RangeStep& step : steps) {
        switch (step.target) {
        case RecordCodec::RangeStep::Minimum:
            setIndex(minimum, step.value);
            break;
        case RecordCodec::RangeStep::Maximum:
            setIndex(maximum, step.value);
            break;
        case RecordCodec::RangeStep::Invert:
            // A nonzero step value checks the invert box, and zero clears it.
            invert->setChecked(step.value != 0);
            break;
        }
    }
}

} // namespace

void Widget::setUiData(MsgSetPandelAsk* record)
{
    // A null record loads nothing.
    if (!record)
        return;
    const MsgSetPandelAsk& r = *record;
    const int eventCode = r[MsgSetPandelAsk::Event];
    // A code past the nine known events names no page; loading the rest onto whatever
    // page is shown would put values where they do not belong, so the reply is dropped.
    if (!RecordCodec::knownEvent(eventCode)) {
        // The dropped reply is logged at critical level together with all of its bytes in hex.
        qCCritical(lcProtocol).noquote()
            << "query reply with unknown event code" << eventCode << "ignored:" << r.toByteArray().toHex(' ');
        return;
    }
    // The load runs inside loadIntoEditor. The problems gathered in loadProblems during it are
    // reported afterwards by reportLoadProblems.
    loadIntoEditor([this, &r, eventCode] { loadRecordValues(r, eventCode); });
    reportLoadProblems();
}

// The record's values into the controls, with the page rules muted (setUiData).
void Widget::loadRecordValues(const MsgSetPandelAsk& r, int eventCode)
{
    const auto set = [this](QComboBox* box, int value) { setLoadedIndex(box, value); };
    set(ui->Pedal_Number, r[MsgSetPandelAsk::Pedal]);
    set(ui->Message_Number, r[MsgSetPandelAsk::Message]);

    const int type = r[MsgSetPandelAsk::PedalType];
    // The view for the record's pedal type is set up before any of its values are placed.
    if (type == Protocol::ExpressionPedal)
        initPedalView_ex();
    else if (type == Protocol::SwitchPedal)
        initPedalView_sw();
    else if (type == Protocol::HiHatPedal)
        initPedalView_ht();
    // Pedal and message are already loaded at this point. The unknown type is noted in
    // loadProblems with its value, for example "… held 7".
    if (type < Protocol::ExpressionPedal || type > Protocol::HiHatPedal) {
        // No page for it: the editor stays on the pedal type it shows.
        loadProblems << tr("%1 held %2").arg(FieldNames::describe(QStringLiteral("Pedal_Type"))).arg(type);
        return;
    }
    // Pedal_Type and the page selector both take type - 1, so the three types land on consecutive
    // entries in the same order.
    ui->Pedal_Type->setCurrentIndex(type - 1);
    // A channel at or past the box's count leaves MIDI_Channel as it was.
    if (r[MsgSetPandelAsk::Channel] < ui->MIDI_Channel->count())
        ui->MIDI_Channel->setCurrentIndex(r[MsgSetPandelAsk::Channel]);
    ui->pendal_type_comboBox0->setCurrentIndex(type - 1); // switches the page

    const QString name = eventNames.value(eventCode);

    if (type == Protocol::ExpressionPedal) {
        // If the event name cannot be set, the load stops here with only the shared fields in
        // place.
        if (!setLoadedText(ui->expression_comboBox0, name, eventCode)) // switches the event page
            return;
        // mode is read after the event selector has switched the page, so it names the page of the
        // loaded event.
        const int mode = getComboBoxModeIndex(1);
        set(getselectComboBox(1, mode, 1), r[MsgSetPandelAsk::Gain]);
        const QList<QComboBox*> curves = {ui->expression_cc_comboBox_ql, ui->expression_note_comboBox_ql,
                                          ui->expression_pitch_comboBox_ql, ui->expression_ch_comboBox_ql};
        set(curves.value(ui->expression_comboBox0->currentIndex()), r[MsgSetPandelAsk::Curve]);
        set(getselectComboBox(1, mode, 2), r[MsgSetPandelAsk::Channel]);
        const int page = mode - 1;
        // On the ExpressionPressure page the range fills fields 3 and 4 and Data1 is not loaded.
        // On the other pages Data1 goes to field 3 and the range to fields 4 and 5.
        if (page == RecordCodec::ExpressionPressure) {
            applyRange(getselectComboBox(1, mode, 3), getselectComboBox(1, mode, 4), ui->ex_Evert_checkBox,
                       RecordCodec::expressionRange(r, page), set);
        } else {
            set(getselectComboBox(1, mode, 3), r[MsgSetPandelAsk::Data1]);
            applyRange(getselectComboBox(1, mode, 4), getselectComboBox(1, mode, 5), ui->ex_Evert_checkBox,
                       RecordCodec::expressionRange(r, page), set);
        }
        set(ui->expression_trigger_level,
            RecordCodec::expressionTriggerLevel(r, page == RecordCodec::ExpressionPitchBend));
        set(ui->expression_press_note, r[MsgSetPandelAsk::PressNote]);
        set(ui->expression_release_note, r[MsgSetPandelAsk::ReleaseNote]);
    } else if (type == Protocol::SwitchPedal) {
        if (!setLoadedText(ui->switch_comboBox0, name, eventCode)) // switches the event page
            return;
        // comboBox_SPS_status is set to the event name by text.
        ui->comboBox_SPS_status->setCurrentText(name);
        const int mode = getComboBoxModeIndex(2); // 1 CC, 2 PC, 3 NOTE, 4 Stop, 5 Continue, 6 Start, 7 Tempo
        set(getselectComboBox(2, mode, 1), r[MsgSetPandelAsk::Mode]);
        set(getselectComboBox(2, mode, 2), r[MsgSetPandelAsk::Channel]);
        // Only modes 1 and 3 have a field-3 box in the table, so Data1 is loaded only for them.
        if (mode == 1 || mode == 3)
            set(getselectComboBox(2, mode, 3), r[MsgSetPandelAsk::Data1]);
        applyRange(getselectComboBox(2, mode, 4), getselectComboBox(2, mode, 5), ui->sw_Evert_checkBox,
                   RecordCodec::switchRange(r, mode), set);
    } else {
        if (!setLoadedText(ui->hat_comboBox0, name, eventCode)) // switches the event page
            return;
        const int mode = getComboBoxModeIndex(3);
        set(getselectComboBox(3, mode, 1), r[MsgSetPandelAsk::Gain]);
        set(getselectComboBox(3, mode, 2), r[MsgSetPandelAsk::Channel]);
        set(getselectComboBox(3, mode, 3), r[MsgSetPandelAsk::Data1]);
        // hatRange takes no mode. The curve box is hat_cc_comboBox_ql for mode 1 and
        // hat_note_comboBox_ql for every other mode.
        applyRange(getselectComboBox(3, mode, 4), getselectComboBox(3, mode, 5), ui->ht_Evert_checkBox,
                   RecordCodec::hatRange(r), set);
        set(mode == 1 ? ui->hat_cc_comboBox_ql : ui->hat_note_comboBox_ql, r[MsgSetPandelAsk::Curve]);
        set(ui->hat_trigger_level, r[MsgSetPandelAsk::TriggerLow]);
        set(ui->hat_press_note, r[MsgSetPandelAsk::PressNote]);
        set(ui->hat_release_note, r[MsgSetPandelAsk::ReleaseNote]);
    }
}

// --- Replies ---

void Widget::handleSetResult(const QByteArray& frame)
{
    // An 8-byte result has F7 where the code would be: not a known code either.
    const int code = frame.size() > 7 ? quint8(frame.at(7)) : -1;
    switch (code) {
    case Protocol::SetStored:
        // sendSetRequest left the sent record in lastSetRecord for this read-back.
        verifySetRecord(); // reads the slot back, then tells

        break;
    case Protocol::SetWrongPedalNumber:
    case Protocol::SetWrongPedalType:
    case Protocol::SetTempoOnlyOnce:
        // Each of the three refusal codes shows its own text from RecordWords in a queued
        // information box.
        queueInformation(RecordWords::setResultText(code));
        break;
    default:
        // Every other code, including -1 from a short frame, queues the latest-release notice, so
        // that box also opens after the receive path has returned.
        QMetaObject::invokeMethod(this, &Widget::showLatestReleaseNotice, Qt::QueuedConnection);
        break;
    }
}

void Widget::handleDeleteResult()
{
    // Any DeleteResult frame counts as success; its bytes are not read.
    queueInformation(tr("Delete message success!"));
}

void Widget::handleQueryReply(const QByteArray& frame)
{
    // setUiData drops the record when its event code is not a known one.
    MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(frame);
    setUiData(&record);
}

// Information boxes open after the receive path has returned, one per reply.
void Widget::queueInformation(const QString& text)
{
    // text is captured by value, so the box can show it after the caller's string is gone. Boxes
    // open in the order the replies queued them.
    QMetaObject::invokeMethod(
        this, [this, text] { QMessageBox::information(this, tr("Information"), text); },
        Qt::QueuedConnection);
}

void Widget::showLatestReleaseNotice()
{
    // The box has no parent and is shown modally by exec.
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr("Information"));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                Qt::LinksAccessibleByKeyboard);
    // The host is HTML-escaped before it goes into both the link target and its visible text. The
    // sentence before it is escaped too, because the box uses rich text.
    const QString site = VendorSite::host().toHtmlEscaped();
    box.setText(tr("This software is the latest release. Please ensure that your product is using the latest "
                   "firmware. Download the latest firmware from the official website: ")
                    .toHtmlEscaped() +
                QStringLiteral("<a href=\"%1\"><span style=\"color:#FFA500;\">%1</span></a>").arg(site));
    // Each label inside the box is set to open links itself, so a click on the site opens it
    // outside the application.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setOpenExternalLinks(true);
    box.exec();
}

// --- Buttons ---

void Widget::on_checkButton_clicked()
{
    const int pedal = ui->Pedal_Number->currentIndex();
    const int message = ui->Message_Number->currentIndex();
    // wantsLongQuery decides from the device name shown, the pedal index and the port's
    // deviceCaps. Only the long form carries the pedal type selector's index. The reply arrives as
    // a QueryReply and is loaded by handleQueryReply.
    if (RecordCodec::wantsLongQuery(ui->comboBox_ComDevices->currentText(), pedal, serialPort->deviceCaps))
        serialPort->write(Protocol::queryLong(pedal, message, ui->pendal_type_comboBox0->currentIndex()));
    else
        serialPort->write(Protocol::queryShort(pedal, message));
}

void Widget::on_checkButton_2_clicked()
{
    // This button always sends the short form.
    serialPort->write(
        Protocol::queryShort(ui->Pedal_Number->currentIndex(), ui->Message_Number->currentIndex()));
}

void Widget::sendSetRequest()
{
    // getUiValue also refills uiValueGaps, which is checked next.
    const MsgSetPandelAsk record = getUiValue();
    // A box without an entry would go out as 0xFF, a value nobody chose.
    if (!uiValueGaps.isEmpty()) {
        // The warning lists the described field names one per line, and nothing is written to the
        // port.
        QMessageBox::warning(this, tr("Set"),
                             tr("These fields have no value, so nothing was sent:\n%1\n\nChoose a value for "
                                "each, then press Set again.")
                                 .arg(uiValueGaps.join(QLatin1Char('\n'))));
        return;
    }
    qCDebug(lcProtocol).noquote() << "set request" << record.toByteArray().toHex(' ');
    // Hi-hat requests get a second debug line with their type, event, value and trigger fields.
    if (record[MsgSetPandelAsk::PedalType] == Protocol::HiHatPedal)
        qCDebug(lcProtocol) << "hi-hat set: type" << record[MsgSetPandelAsk::PedalType] << "event"
                            << record[MsgSetPandelAsk::Event] << "values" << record[MsgSetPandelAsk::Data3]
                            << record[MsgSetPandelAsk::Data4] << "trigger" << record[MsgSetPandelAsk::TriggerLow];
    serialPort->write(record.toByteArray());
    // The comma operator runs both assignments. When SetStored arrives, handleSetResult calls
    // verifySetRecord.
    lastSetRecord = record, lastSetPending = true; // read back once stored
}

void Widget::on_setButton_6_clicked()
{
    // The three Set buttons share one path.
    sendSetRequest();
}

void Widget::on_setButton_9_clicked()
{
    sendSetRequest();
}

void Widget::on_setButton_7_clicked()
{
    sendSetRequest();
}

// Delete: the request names only the pedal, and the controller clears all sixteen
// message slots of it, so the user confirms with the pedal named.
void Widget::sendDeleteRequest()
{
    // The pedal's text names it in the question, and its index goes into the request.
    const QString pedal = ui->Pedal_Number->currentText();
    // Pedal_Number gets its entries from the handshake reply in pedalMidiDataSlot; with no text,
    // or with the port closed, nothing is asked or sent.
    if (!serialPort->isOpen() || pedal.isEmpty()) {
        QMessageBox::warning(this, tr("Delete"),
                             tr("No controller is connected. Connect it, then choose the pedal to delete."));
        return;
    }
    QMessageBox ask(QMessageBox::Question, tr("Delete"), tr("Delete all messages of pedal %1?").arg(pedal),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel is the default button, so pressing Enter does not delete.
    ask.setDefaultButton(QMessageBox::Cancel);
    // A false result from takeSafetySnapshot also stops the delete before anything is sent.
    if (ask.exec() != QMessageBox::Ok || !takeSafetySnapshot(tr("Delete")))
        return;
    serialPort->write(Protocol::deleteRequest(ui->Pedal_Number->currentIndex()));
}

// Factory reset, once confirmed. The controller sends no reply to it; what the user
// learns is whether the request reached the port.
void Widget::factoryReset()
{
    if (!serialPort->isOpen()) {
        QMessageBox::warning(this, tr("Reset"),
                             tr("No controller is connected, so nothing was reset. Connect it, then choose "
                                "Factory Reset again."));
        return;
    }
    const QByteArray frame = Protocol::factoryResetFrame();
    // write returns -1 on an error and fewer bytes on a short write; either case counts as not
    // sent.
    if (serialPort->write(frame) != frame.size()) {
        QMessageBox::warning(this, tr("Reset"),
                             tr("The factory reset could not be sent: %1").arg(serialPort->errorString()));
        return;
    }
    // flush pushes the frame out to the port before the confirmation is queued.
    serialPort->flush();
    queueInformation(tr("Factory reset sent. The controller returns to its factory configuration; press "
                        "Check to read a slot."));
}

void Widget::on_pushButton_clicked()
{
    // All four delete buttons share sendDeleteRequest.
    sendDeleteRequest();
}

void Widget::on_pushButton_2_clicked()
{
    sendDeleteRequest();
}

void Widget::on_pushButton_3_clicked()
{
    sendDeleteRequest();
}

void Widget::on_deleteButton_clicked()
{
    sendDeleteRequest();
}
