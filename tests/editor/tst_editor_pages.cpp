// Which page the editor shows for which selection, how the selector copies stay
// equal, and what a change of event resets — on the real window.
#include "app/widget.h"
#include "curve/mycustomplot.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using Indexes = QList<QPair<QString, int>>;
Q_DECLARE_METATYPE(Indexes)

class TestEditorPages : public QObject
{
    Q_OBJECT

private:
    FakeDeviceEnumerator bus;
    std::unique_ptr<Widget> window;

    // Looks up a combo box by object name anywhere below the window. findChild returns null when
    // no child has that name, so every caller relies on the name being spelled as in the form.
    QComboBox* box(const QString& name) { return window->findChild<QComboBox*>(name); }
    // Same lookup for the page stacks. A stack's currentIndex is the page the editor shows for the
    // current selection.
    QStackedWidget* stack(const QString& name) { return window->findChild<QStackedWidget*>(name); }
    // Reads the current index of each named box in the order given. Comparing the result with a
    // QList checks both the values and which copy holds which.
    QList<int> indexesOf(const QStringList& names)
    {
        QList<int> list;
        for (const QString& name : names)
            list << box(name)->currentIndex();
        return list;
    }

private slots:
    // Runs once before the first test function, while init and cleanup run around every function
    // and every data row.
    void initTestCase() { applyApplicationLook(); }
    // Each function and each data row gets a new window. So every case starts from the state that
    // startUpState checks, and no earlier pick or reset carries over.
    void init() { window = std::make_unique<Widget>(); }
    void cleanup() { window.reset(); }

    // Checks the window as built, before any selection: each type's stack is on page 0 and the
    // lists have their defaults.
    void startUpState()
    {
        for (const char* name : {"pedal_type_stack", "expression_stackedWidget", "switch_stackedWidget",
                                 "hat_stackedWidget"})
            QCOMPARE(stack(name)->currentIndex(), 0);
        // The pedal type selector has three entries. The data rows below use index 1 for Switch
        // and index 2 for Hi-Hat.
        QCOMPARE(box("pendal_type_comboBox0")->count(), 3);
        QCOMPARE(box("expression_comboBox3")->itemText(3), QString("Channel Pressure"));
        QCOMPARE(box("switch_comboBox6")->count(), 6); // no Tempo without a device
        QCOMPARE(box("expression_trigger_level")->count(), 128);
        QCOMPARE(box("expression_trigger_level")->itemText(0), QString("OFF"));
        // The pitch maximum list holds 16384 entries, 0 to 16383. It starts on the last one, the
        // top of the range.
        QCOMPARE(box("expression_pitch_comboBox_valmax")->count(), 16384);
        QCOMPARE(box("expression_pitch_comboBox_valmax")->currentIndex(), 16383);
        // The gain list starts at -50, so the text "0" is entry 50. This is why hiddenPagesReset
        // expects a reset gain to read index 50.
        QCOMPARE(box("expression_cc_comboBox_gain")->currentText(), QString("0"));
        QCOMPARE(box("expression_cc_comboBox_gain")->itemText(0), QString("-50"));
        QCOMPARE(box("expression_cc_comboBox_valmax")->currentIndex(), 127);
        QCOMPARE(box("hat_cc_comboBox_chl")->currentText(), QString("1"));
        QVERIFY(!box("expression_press_note")->isEnabled());
        QVERIFY(!box("expression_release_note")->isEnabled());
        // The window reports the pedal type one above the selector index: index 0 gives 1 here,
        // and pedalTypeMirrored checks index + 1.
        QCOMPARE(window->getPendalTypeComboBoxIndex(), 1);
        // Both curve editors exist with the window, showing the pages' defaults.
        auto* expression = window->findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        auto* hat = window->findChild<QWidget*>("widget_14")->findChild<MyCustomPlot*>();
        QVERIFY(expression);
        QVERIFY(hat);
        QCOMPARE(expression->maxValue, 127.0);
        QCOMPARE(hat->maxValue, 127.0);
    }

    // Each page carries its own copy of the pedal type selector. Each row picks a type on one copy
    // and expects the other two copies to follow.
    void pedalTypeMirrored_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("index");
        QTest::newRow("Switch from the expression page") << "pendal_type_comboBox0" << 1;
        QTest::newRow("Hi-Hat from the switch page") << "pendal_type_comboBox1" << 2;
        QTest::newRow("Switch from the hi-hat page") << "pendal_type_comboBox2" << 1;
    }
    void pedalTypeMirrored()
    {
        QFETCH(QString, selector);
        QFETCH(int, index);
        box(selector)->setCurrentIndex(index);
        // The stack page equals the selector index: 0 expression, 1 switch, 2 hi-hat.
        QCOMPARE(stack("pedal_type_stack")->currentIndex(), index);
        QCOMPARE(indexesOf({"pendal_type_comboBox0", "pendal_type_comboBox1", "pendal_type_comboBox2"}),
                 (QList<int>{index, index, index}));
        QCOMPARE(window->getPendalTypeComboBoxIndex(), index + 1);
    }

    // The switch list order differs from the page order for NOTE and PC.
    void eventPages_data()
    {
        // copies lists every selector copy of that pedal type. entry is the list position picked,
        // and page is the stack page expected for it.
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("stackName");
        QTest::addColumn<int>("page");
        const QStringList ex = {"expression_comboBox0", "expression_comboBox1", "expression_comboBox2",
                                "expression_comboBox3"};
        const QStringList sw = {"switch_comboBox0", "switch_comboBox1", "switch_comboBox2", "switch_comboBox3",
                                "switch_comboBox4", "switch_comboBox5", "switch_comboBox6"};
        const QStringList ht = {"hat_comboBox0", "hat_comboBox1"};
        QTest::newRow("expression NOTE") << "expression_comboBox0" << ex << 1 << "expression_stackedWidget" << 1;
        QTest::newRow("expression Pitch Bend") << "expression_comboBox1" << ex << 2 << "expression_stackedWidget" << 2;
        QTest::newRow("expression Channel Pressure") << "expression_comboBox3" << ex << 3 << "expression_stackedWidget"
                                                     << 3;
        // For example, switch PC is entry 1 but shows page 2, and NOTE is entry 2 but shows page
        // 1. From Stop onward, entries 3, 4 and 5 match pages 3, 4 and 5.
        QTest::newRow("switch PC") << "switch_comboBox0" << sw << 1 << "switch_stackedWidget" << 2;
        QTest::newRow("switch NOTE") << "switch_comboBox2" << sw << 2 << "switch_stackedWidget" << 1;
        QTest::newRow("switch Stop") << "switch_comboBox1" << sw << 3 << "switch_stackedWidget" << 3;
        QTest::newRow("switch Continue") << "switch_comboBox5" << sw << 4 << "switch_stackedWidget" << 4;
        QTest::newRow("switch Start") << "switch_comboBox4" << sw << 5 << "switch_stackedWidget" << 5;
        QTest::newRow("hi-hat NOTE") << "hat_comboBox1" << ht << 1 << "hat_stackedWidget" << 1;
    }
    void eventPages()
    {
        QFETCH(QString, selector);
        QFETCH(QStringList, copies);
        QFETCH(int, entry);
        QFETCH(QString, stackName);
        QFETCH(int, page);
        // The pick is made on one copy. The loop below then requires every copy, the picked one
        // included, to hold the same entry.
        box(selector)->setCurrentIndex(entry);
        QCOMPARE(stack(stackName)->currentIndex(), page);
        for (const QString& copy : copies)
            QCOMPARE(box(copy)->currentIndex(), entry);
        // Returning to entry 0 must bring back page 0, so the way back is checked as well as the
        // way in.
        box(selector)->setCurrentIndex(0);
        QCOMPARE(stack(stackName)->currentIndex(), 0);
    }

    void expressionEventSwitchRebuildsTriggerGroup_data()
    {
        // levels and last describe the trigger level list after the switch. enabled is the state
        // expected for the level box and both note boxes.
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("NOTE") << 1 << 128 << "127" << false;
        // Pitch Bend rebuilds the level list with 16384 entries, ending at "16383". NOTE and
        // Channel Pressure rebuild it with 128 entries.
        QTest::newRow("Pitch Bend") << 2 << 16384 << "16383" << true;
        QTest::newRow("Channel Pressure") << 3 << 128 << "127" << true;
    }
    void expressionEventSwitchRebuildsTriggerGroup()
    {
        QFETCH(int, entry);
        QFETCH(int, levels);
        QFETCH(QString, last);
        QFETCH(bool, enabled);
        // The level and press note are moved off 0 first, so the return to index 0 after the event
        // switch can be seen.
        box("expression_trigger_level")->setCurrentIndex(5);
        box("expression_press_note")->setCurrentIndex(40);
        box("expression_comboBox0")->setCurrentIndex(entry);
        QCOMPARE(box("expression_trigger_level")->count(), levels);
        QCOMPARE(box("expression_trigger_level")->itemText(levels - 1), last);
        // After any event switch, all three trigger boxes are back at index 0. They are disabled
        // only for NOTE.
        for (const char* name : {"expression_trigger_level", "expression_press_note", "expression_release_note"}) {
            QCOMPARE(box(name)->currentIndex(), 0);
            QCOMPARE(box(name)->isEnabled(), enabled);
        }
    }

    // The other event pages of the type return to their defaults; the page shown keeps its values.
    void hiddenPagesReset_data()
    {
        // changed holds the (box, index) pairs set before the pick. after holds the index each box
        // must show once the pick is made.
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("entry");
        QTest::addColumn<Indexes>("changed");
        QTest::addColumn<Indexes>("after");
        // For example, after NOTE is picked: CC maximum 100 becomes 127, gain 60 becomes 50 ("0"),
        // channel 4 becomes 0, the pitch minimum 30 becomes 0 and the pressure box at 10 becomes
        // 50. The NOTE page's own 99 stays.
        QTest::newRow("expression NOTE resets CC, Pitch Bend and Channel Pressure")
            << "expression_comboBox0" << 1
            << Indexes{{"expression_cc_comboBox_valmax", 100}, {"expression_cc_comboBox_gain", 60},
                       {"expression_cc_comboBox_chl", 4}, {"expression_pitch_comboBox_valmin", 30},
                       {"expression_ch_comboBox_ql", 10}, {"expression_note_comboBox_valmax", 99}}
            << Indexes{{"expression_cc_comboBox_valmax", 127}, {"expression_cc_comboBox_gain", 50},
                       {"expression_cc_comboBox_chl", 0}, {"expression_pitch_comboBox_valmin", 0},
                       {"expression_ch_comboBox_ql", 50}, {"expression_note_comboBox_valmax", 99}};
        // Channel Pressure is picked through a different copy, comboBox2. Its own page keeps 90
        // and 9, while the hidden NOTE page's 60 goes back to 0.
        QTest::newRow("expression Channel Pressure keeps its own values")
            << "expression_comboBox2" << 3
            << Indexes{{"expression_ch_comboBox_val2", 90}, {"expression_ch_comboBox_chl", 9},
                       {"expression_note_comboBox_ctl", 60}}
            << Indexes{{"expression_ch_comboBox_val2", 90}, {"expression_ch_comboBox_chl", 9},
                       {"expression_note_comboBox_ctl", 0}};
        // On the hi-hat, the NOTE pick also returns the trigger level to 0, while the NOTE page's
        // channel keeps 3.
        QTest::newRow("hi-hat NOTE resets the CC page")
            << "hat_comboBox0" << 1
            << Indexes{{"hat_cc_comboBox_valmax", 100}, {"hat_cc_comboBox_ctl", 4}, {"hat_note_comboBox_chl", 3},
                       {"hat_trigger_level", 9}}
            << Indexes{{"hat_cc_comboBox_valmax", 127}, {"hat_cc_comboBox_ctl", 0}, {"hat_note_comboBox_chl", 3},
                       {"hat_trigger_level", 0}};
    }
    void hiddenPagesReset()
    {
        QFETCH(QString, selector);
        QFETCH(int, entry);
        QFETCH(Indexes, changed);
        QFETCH(Indexes, after);
        // All values are set before the event pick, so the pick is the only step that can move
        // them.
        for (const auto& c : changed)
            box(c.first)->setCurrentIndex(c.second);
        box(selector)->setCurrentIndex(entry);
        for (const auto& a : after)
            QVERIFY2(box(a.first)->currentIndex() == a.second, qPrintable(a.first));
    }

    void hiHatNoteDisablesTriggerGroup()
    {
        // Hi-hat NOTE disables the whole trigger group.
        box("hat_comboBox0")->setCurrentIndex(1);
        for (const char* name : {"hat_trigger_level", "hat_press_note", "hat_release_note"})
            QVERIFY(!box(name)->isEnabled());
        // The return to the first event is made through the other copy. This also checks that both
        // copies drive the same state.
        box("hat_comboBox1")->setCurrentIndex(0);
        for (const char* name : {"hat_trigger_level", "hat_press_note", "hat_release_note"})
            QVERIFY(box(name)->isEnabled());
    }

    // The hi-hat editor shows the curve of the hi-hat event shown.
    void hiHatEditorFollowsTheEvent()
    {
        box("hat_comboBox0")->setCurrentIndex(1);
        box("hat_note_comboBox_valmax")->setCurrentIndex(90);
        // The NOTE maximum of 90 is reset here, and the editor then shows the CC page's default of
        // 127.
        box("hat_comboBox1")->setCurrentIndex(0); // the NOTE page returns to its defaults
        auto* hat = window->findChild<QWidget*>("widget_14")->findChild<MyCustomPlot*>();
        QCOMPARE(hat->maxValue, 127.0);
        box("hat_cc_comboBox_valmax")->setCurrentIndex(70);
        // Picking NOTE resets the CC page's 70 to 127 before the return to CC.
        box("hat_comboBox0")->setCurrentIndex(1);
        box("hat_comboBox0")->setCurrentIndex(0);
        // The plot is looked up again, so the check reads whichever editor sits in the container
        // at this moment.
        hat = window->findChild<QWidget*>("widget_14")->findChild<MyCustomPlot*>();
        QCOMPARE(hat->maxValue, 127.0); // the CC page was reset by the NOTE pick, and shows it
    }

    // Unlike the expression and hi-hat types, switch event changes leave the hidden pages' values
    // as they were.
    void switchValuesSurviveEventChanges()
    {
        box("switch_cc_comboBox_chl")->setCurrentIndex(5);
        box("switch_pc_comboBox_valmin")->setCurrentIndex(12);
        box("switch_note_comboBox_nno")->setCurrentIndex(60);
        // The picks visit NOTE (copy 0, entry 2), then PC (copy 2, entry 1), then CC (copy 1,
        // entry 0), each through a different copy.
        box("switch_comboBox0")->setCurrentIndex(2);
        box("switch_comboBox2")->setCurrentIndex(1);
        box("switch_comboBox1")->setCurrentIndex(0);
        QCOMPARE(box("switch_cc_comboBox_chl")->currentIndex(), 5);
        QCOMPARE(box("switch_pc_comboBox_valmin")->currentIndex(), 12);
        QCOMPARE(box("switch_note_comboBox_nno")->currentIndex(), 60);
    }

    // Moving to another switch event keeps the trigger mode the user chose.
    void switchModeAfterEventChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Single") << 0;
        QTest::newRow("Toggle") << 1;
        QTest::newRow("Reset") << 2;
        QTest::newRow("Increase") << 3;
        QTest::newRow("Decrease") << 4;
    }
    void switchModeAfterEventChange()
    {
        QFETCH(int, mode);
        box("switch_cc_comboBox_mode")->setCurrentIndex(mode);
        // A mode set on the CC page is copied to the NOTE and PC pages.
        QCOMPARE(indexesOf({"switch_cc_comboBox_mode", "switch_note_comboBox_mode", "switch_pc_comboBox_mode"}),
                 (QList<int>{mode, mode, mode}));
        // The Start page follows only Toggle. Any other mode leaves it at Single, index 0.
        QCOMPARE(box("switch_start_comboBox_mode")->currentIndex(), mode == 1 ? 1 : 0);
        // The watcher is made before the event changes, so seen() at the end covers every dialog
        // those changes could raise.
        ModalWatcher watcher("OK");
        box("switch_comboBox0")->setCurrentIndex(2); // NOTE
        box("switch_comboBox1")->setCurrentIndex(1); // PC
        box("switch_comboBox2")->setCurrentIndex(0); // CC
        QCOMPARE(indexesOf({"switch_cc_comboBox_mode", "switch_note_comboBox_mode", "switch_pc_comboBox_mode"}),
                 (QList<int>{mode, mode, mode}));
        // Stop and Start follow Toggle as Start does. Continue and Tempo stay at 0 in every row.
        QCOMPARE(indexesOf({"switch_stop_comboBox_mode", "switch_start_comboBox_mode", "switch_ctu_comboBox_mode",
                            "switch_tempo_comboBox_mode"}),
                 (QList<int>{mode == 1 ? 1 : 0, mode == 1 ? 1 : 0, 0, 0}));
        // Toggle on Stop stays Toggle.
        box("switch_comboBox0")->setCurrentIndex(3); // Stop
        QCOMPARE(box("switch_stop_comboBox_mode")->currentIndex(), mode == 1 ? 1 : 0);
        // Lets queued events run for 20 ms before seen() is read.
        QTest::qWait(20);
        // Only modes 2 to 4 raise a dialog on Stop; Single and Toggle pass without one.
        QCOMPARE(watcher.seen(), mode > 1); // Stop has no Reset, Increase or Decrease
    }

    // Where the new event has no such mode, the user is told which one it uses; going
    // back finds the mode chosen before.
    void switchModeNotOfferedIsTold()
    {
        box("pendal_type_comboBox0")->setCurrentIndex(1);
        box("switch_cc_comboBox_mode")->setCurrentIndex(1); // Toggle
        // Byte 15 of the exported value follows the chosen mode: 1 here for Toggle.
        QCOMPARE(window->getUiValue().toByteArray().at(15), char(1));
        ModalWatcher watcher("OK");
        box("switch_comboBox0")->setCurrentIndex(4); // Continue: Single only
        // Waits for the dialog announcing the mode change. Title and text are checked below; the
        // text must name both the chosen mode and the one used.
        QVERIFY(watcher.waitHandled());
        QCOMPARE(watcher.title(), QString("Trigger mode"));
        QVERIFY2(watcher.text().contains("Toggle") && watcher.text().contains("Single"), qPrintable(watcher.text()));
        // While Continue is shown, the exported byte holds 0 (Single), yet the CC box keeps
        // Toggle. This is why the return to CC finds index 1 again.
        QCOMPARE(window->getUiValue().toByteArray().at(15), char(0));
        box("switch_comboBox0")->setCurrentIndex(0);
        QCOMPARE(box("switch_cc_comboBox_mode")->currentIndex(), 1);
    }

    void toggleOnStopPageReachesEveryPage()
    {
        // Toggle set on the Stop page spreads to CC, NOTE, PC and Start. Continue stays at Single.
        box("switch_stop_comboBox_mode")->setCurrentIndex(1);
        QCOMPARE(indexesOf({"switch_cc_comboBox_mode", "switch_note_comboBox_mode", "switch_pc_comboBox_mode",
                            "switch_start_comboBox_mode", "switch_ctu_comboBox_mode"}),
                 (QList<int>{1, 1, 1, 1, 0}));
    }

    // A KX-1 or KX-3 offers the LongPress mode; it uses only the first value.
    void longPressFollowsTheReportedModel()
    {
        // Before any model is reported, none of the three mode lists offers LongPress.
        const QStringList modes = {"switch_cc_comboBox_mode", "switch_note_comboBox_mode", "switch_pc_comboBox_mode"};
        for (const QString& mode : modes)
            QCOMPARE(box(mode)->findText("LongPress"), -1);
        // After this model is reported, LongPress appears at entry 5, after the five modes of the
        // data rows above.
        window->setDeviceModel("KX-1");
        for (const QString& mode : modes)
            QCOMPARE(box(mode)->findText("LongPress"), 5);

        box("switch_cc_comboBox_valmax")->setCurrentIndex(50);
        // LongPress picked on the NOTE page is copied to CC and PC. The second value's box is
        // hidden and its label is emptied.
        box("switch_note_comboBox_mode")->setCurrentIndex(5);
        QCOMPARE(indexesOf(modes), (QList<int>{5, 5, 5}));
        QVERIFY(box("switch_cc_comboBox_valmax")->isHidden());
        QCOMPARE(window->findChild<QLabel*>("label_48")->text(), QString());
        ModalWatcher watcher("OK");
        // The CC maximum was set to 50, and a minimum of 120 above it raises no dialog and is
        // kept. Compare acceptedChangesReachTheCurveEditor, where a minimum above the maximum is
        // refused.
        box("switch_cc_comboBox_valmin")->setCurrentIndex(120); // second value not in use: no check
        QTest::qWait(20);
        QVERIFY(!watcher.seen());
        QCOMPARE(box("switch_cc_comboBox_valmin")->currentIndex(), 120);

        // The device goes away while LongPress is chosen: every page falls back to Single.
        window->setDeviceModel("xx");
        for (const QString& mode : modes) {
            QCOMPARE(box(mode)->currentIndex(), 0);
            QCOMPARE(box(mode)->findText("LongPress"), -1);
        }
        QVERIFY(box("switch_pc_comboBox_valmax")->isHidden());
    }

    void triggerLevelEnablesNotes_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("expression") << "expression_trigger_level"
                                    << QStringList{"expression_press_note", "expression_release_note"};
        QTest::newRow("hi-hat") << "hat_trigger_level" << QStringList{"hat_press_note", "hat_release_note"};
    }
    // On both types, a level above 0 enables the press and release note boxes, and "OFF" at index
    // 0 disables them again.
    void triggerLevelEnablesNotes()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, notes);
        box(level)->setCurrentIndex(10);
        for (const QString& note : notes)
            QVERIFY(box(note)->isEnabled());
        box(level)->setCurrentIndex(0); // "OFF"
        for (const QString& note : notes)
            QVERIFY(!box(note)->isEnabled());
    }

    // After the first expression event switch the curve editor exists and every
    // accepted change reaches it.
    void acceptedChangesReachTheCurveEditor()
    {
        // Picking NOTE and returning also resets the CC page to its defaults before the changes
        // below.
        box("expression_comboBox0")->setCurrentIndex(1);
        box("expression_comboBox0")->setCurrentIndex(0);
        QVERIFY(window->findChild<MyCustomPlot*>());
        // Gain entry 60 on a list starting at -50 reaches the editor as 60 - 50 = 10.
        box("expression_cc_comboBox_gain")->setCurrentIndex(60);
        auto* plot = window->findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        QVERIFY(plot);
        QCOMPARE(plot->gainValue, 10.0);
        // Entry 0 of this list reaches the editor as -50.
        box("expression_cc_comboBox_ql")->setCurrentIndex(0);
        plot = window->findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        QCOMPARE(plot->curveValue, -50.0);
        box("expression_cc_comboBox_valmax")->setCurrentIndex(90);
        plot = window->findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        QCOMPARE(plot->maxValue, 90.0);

        // A refused value never reaches the editor.
        ModalWatcher watcher("OK");
        // A minimum of 100 above the maximum of 90 is refused with a dialog. The editor's minValue
        // stays at 0.
        box("expression_cc_comboBox_valmin")->setCurrentIndex(100);
        QVERIFY(watcher.seen());
        plot = window->findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        QCOMPARE(plot->minValue, 0.0);
    }

    // The hi-hat editor exists from the start: the first change reaches it.
    void hiHatEditorTakesTheFirstChange()
    {
        // Entry 70 maps to 70 - 50 = 20 with no event switch first.
        box("hat_cc_comboBox_gain")->setCurrentIndex(70);
        auto* hat = window->findChild<QWidget*>("widget_14")->findChild<MyCustomPlot*>();
        QVERIFY(hat);
        QCOMPARE(hat->gainValue, 20.0);
    }
};

// Builds the application object and runs every private slot in order. Each data function feeds the
// slot of the same name without "_data".
QTEST_MAIN(TestEditorPages)
#include "tst_editor_pages.moc"
