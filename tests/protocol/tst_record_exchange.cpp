// The record exchange of the real window with the simulated controller over a pty:
// set requests built from editor states, reading them back with Check, the boxes that
// answer set and delete results, delete and factory reset, and the query forms.
#include "engine/net/vendor_site.h"
#include "app/widget.h"
#include "curve/mycustomplot.h"
#include "device/serialport.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"
#include "engine/upgrade/download_server.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using State = QMap<QString, int>;

namespace {

// Number of jacks given to the simulator, and the count the Pedal_Number box must reach after
// connecting. The byte and write counts of the delete and factory-reset tests are multiples of it,
// with 16 slots per jack.
const int kJacks = 9;

// "name=value" lines into a map.
State parseState(const QStringList& lines)
{
    State state;
    for (const QString& line : lines) {
        // A line without '=' gives eq = -1. Then left(-1) is the whole line and mid(0) is the
        // whole line too, so the key is the line itself and the value is whatever toInt makes of
        // it: 0 for text. The same holds after '=': "warning=Pedal type held 0" stores 0 under
        // "warning".
        const int eq = line.indexOf(QLatin1Char('='));
        state.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return state;
}

// Returns an empty string when both maps hold the same keys with the same values. Otherwise it
// returns one line per mismatch, joined by "; ", so a QCOMPARE against QString() prints every
// differing control at once rather than stopping at the first.
QString differences(const State& expected, const State& actual)
{
    QStringList lines;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // -100 marks a key that actual lacks. No combo box or stack index is below -1, so a
        // missing control always shows up as "shown -100" and never matches an expected value.
        if (actual.value(it.key(), -100) != it.value())
            lines << QStringLiteral("%1: expected %2, shown %3")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(actual.value(it.key(), -100));
    }
    // Keys found only in actual are listed as unexpected. A control that the editor reports but
    // the expected state leaves out also fails the compare.
    for (auto it = actual.constBegin(); it != actual.constEnd(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("%1: unexpected").arg(it.key());
    }
    return lines.join(QStringLiteral("; "));
}

// QByteArray::fromHex skips characters that are not hex digits, so the table frames can be written
// as space-separated byte pairs.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// Drives one shown Widget against one PedalSimulator for the whole run. initTestCase builds and
// connects them once, and every test function then works on that same window. freshEditor and
// cleanup bring the editor and the model back between rows, so rows must not rely on each other's
// leftovers beyond the slot selectors.
class TestRecordExchange : public QObject
{
    Q_OBJECT

private:
    // Lists the simulator's pty under a product name. connectTo unplugs and replugs it whenever
    // the product, capabilities or model text change.
    std::unique_ptr<FakeDeviceEnumerator> bus;
    // The simulated controller. It keeps the record store read by record(), setRecord() and
    // resetStore(), and it keeps the set requests and factory-reset count that tests compare
    // against.
    std::unique_ptr<PedalSimulator> device;
    // Built after the simulator and the enumerator, and destroyed before them in cleanupTestCase.
    std::unique_ptr<Widget> window;
    // Taken without the slot selectors, before the first connection. freshEditor must bring the
    // editor back to exactly this state, which initTestCase and roundTrip check.
    State freshState; // the editor of a window just built

    // The form's object of that name (the upgrade dialog has a pushButton of its own).
    template <typename T = QWidget> T* child(const QString& name) { return formChild<T>(window.get(), name); }
    // Looked up by name on every call, so no pointer is kept between tests.
    QComboBox* box(const QString& name) { return child<QComboBox>(name); }
    // findChild returns the first SerialPort under the window. Every spy on txBytes or
    // pedalMidiDataSignal, and every isOpen check, goes through this one object.
    SerialPort* port() { return window->findChild<SerialPort*>(); }

    // Everything the editor shows: the current entry of every page control, the three
    // invert boxes and the pages of the four stacks.
    State editorState(bool withSlot = true)
    {
        State state;
        const auto boxes = window->findChildren<QComboBox*>();
        for (QComboBox* b : boxes) {
            // Skips combo boxes whose top-level window is not the main form, such as those of an
            // open dialog, so only the form's own controls enter the state.
            if (b->window() != window.get())
                continue;
            const QString name = b->objectName();
            // Page controls are picked by name prefix. Other form boxes, such as Pedal_Type,
            // MIDI_Channel or comboBox_ComDevices, stay out of the state, and roundTrip checks the
            // first two separately.
            const bool page =
                name.startsWith(QLatin1String("expression_")) || name.startsWith(QLatin1String("switch_")) ||
                name.startsWith(QLatin1String("hat_")) || name.startsWith(QLatin1String("pendal_type_"));
            // The slot selectors count only when withSlot is true. freshEditor leaves them alone,
            // so every comparison against freshState passes false.
            const bool slot =
                name == QLatin1String("Pedal_Number") || name == QLatin1String("Message_Number");
            if (page || (slot && withSlot))
                state.insert(name, b->currentIndex());
        }
        // Checkboxes are stored as 0 or 1, so they fit the same int map and can be written as
        // "name=1" in the tables.
        for (const char* name : {"ex_Evert_checkBox", "sw_Evert_checkBox", "ht_Evert_checkBox"})
            state.insert(QLatin1String(name), child<QCheckBox>(QLatin1String(name))->isChecked() ? 1 : 0);
        // Stack pages are stored under a "page:" prefix. This keeps them apart from combo names
        // and lets read-back tables expect entries such as "page:switch_stackedWidget=6".
        for (const char* name :
             {"pedal_type_stack", "expression_stackedWidget", "switch_stackedWidget", "hat_stackedWidget"})
            state.insert(QStringLiteral("page:") + QLatin1String(name),
                         child<QStackedWidget>(QLatin1String(name))->currentIndex());
        return state;
    }

    // Brings every page back to the state of a window just built, by picking entries as
    // a person would: a change of event resets the other event pages of that type.
    // The pedal and message numbers stay.
    void freshEditor()
    {
        box("pendal_type_comboBox0")->setCurrentIndex(0);
        // Going to 1 and back to 0 makes the event box change even when it already showed 0.
        // Setting 0 alone would emit no change then, and the reset of the other event pages that a
        // change brings would not happen.
        box("expression_comboBox0")->setCurrentIndex(1);
        box("expression_comboBox0")->setCurrentIndex(0);
        // The same double step for the hi-hat event box.
        box("hat_comboBox0")->setCurrentIndex(1);
        box("hat_comboBox0")->setCurrentIndex(0);
        box("switch_cc_comboBox_mode")->setCurrentIndex(0); // Single: no range checks below
        for (const char* event : {"cc", "note", "pc"}) {
            // For each switch event page the maximum is set before the minimum, with the mode
            // already at Single from the line above, so neither value is rejected or rewritten on
            // the way.
            box(QStringLiteral("switch_%1_comboBox_valmax").arg(QLatin1String(event)))->setCurrentIndex(127);
            box(QStringLiteral("switch_%1_comboBox_valmin").arg(QLatin1String(event)))->setCurrentIndex(0);
            box(QStringLiteral("switch_%1_comboBox_chl").arg(QLatin1String(event)))->setCurrentIndex(0);
        }
        box("switch_cc_comboBox_ctl")->setCurrentIndex(0);
        box("switch_note_comboBox_nno")->setCurrentIndex(0);
        // The switch event box is set once, after its pages, not flipped to 1 and back like the
        // expression and hi-hat boxes.
        box("switch_comboBox0")->setCurrentIndex(0);
        // Clearing the three invert boxes completes the match with freshState, in which all three
        // are 0.
        for (const char* name : {"ex_Evert_checkBox", "sw_Evert_checkBox", "ht_Evert_checkBox"})
            child<QCheckBox>(QLatin1String(name))->setChecked(false);
    }

    // Applies "name=value" lines in table order, and the order matters. A range check or a model
    // change caused by one line can rewrite controls set by earlier lines, as the
    // LongPress-then-model row shows.
    void applySettings(const QStringList& settings)
    {
        for (const QString& line : settings) {
            // Split the same way as in parseState. Every table line holds a '='.
            const int eq = line.indexOf(QLatin1Char('='));
            const QString name = line.left(eq);
            const QString value = line.mid(eq + 1);
            // "model" is no control. It stands for an identity reply of that model and goes to
            // setDeviceModel, which can take modes away from the switch pages.
            if (name == QLatin1String("model"))
                window->setDeviceModel(value);
            else if (name.endsWith(QLatin1String("_checkBox")))
                child<QCheckBox>(name)->setChecked(value.toInt() != 0);
            else
                box(name)->setCurrentIndex(value.toInt());
        }
    }

    // Returns the Set button of whichever pedal type page is current, so setFromEditor presses the
    // right one after the settings have moved the stack.
    QPushButton* setButtonOfPage()
    {
        // Indexed by the pendal_type_stack page: 0 expression, 1 switch, 2 hi-hat, matching
        // pendal_type_comboBox0 in the tables. The stack must be on one of these three pages.
        static const char* const buttons[] = {"setButton_6", "setButton_9", "setButton_7"};
        return child<QPushButton>(
            QLatin1String(buttons[child<QStackedWidget>("pedal_type_stack")->currentIndex()]));
    }

    // Lists the simulator as the given product and connects to it; returns once the
    // handshake, the delayed query and the identity exchange are over.
    void connectTo(const QByteArray& product, int capabilities, const QByteArray& model)
    {
        // The connect button toggles, so an open port is closed by clicking it once. The QVERIFY
        // below checks that the click really closed it.
        if (port()->isOpen())
            child<QPushButton>("connectButton")->click();
        QVERIFY(!port()->isOpen());
        // Unplugging before changing the capability report and model text means the next listing
        // shows the new product on the same pty path.
        bus->unplug(device->slavePath());
        device->setCapabilityReport(capabilities);
        device->setModelText(model);
        // The two ids are the same on every plug. Only the product text and the simulator's
        // settings differ between calls.
        bus->plug(product, 0x1209, 0x7001, device->slavePath());
        // initPort rescans the bus, so the device list shows the product just plugged. The
        // QCOMPARE checks it by its text.
        port()->initPort();
        QCOMPARE(box("comboBox_ComDevices")->currentText(), QString::fromLatin1(product));

        // Requests are collected only while connecting. The lambda captures this local list by
        // reference, so the connection is removed again before the function returns and later
        // requests cannot reach the list after it is gone.
        QList<PedalSimulator::Request> requests;
        auto collect = connect(device.get(), &PedalSimulator::requestReceived, this,
                               [&](PedalSimulator::Request request) { requests << request; });
        // Opening the port starts the exchange. The Pedal_Number box holding kJacks entries shows
        // the window has taken in the simulator's jack count.
        child<QPushButton>("connectButton")->click();
        QVERIFY(port()->isOpen());
        QTRY_COMPARE(box("Pedal_Number")->count(), kJacks);
        // Waits at most 3000 ms for the identity request, which comes after the delayed query.
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(PedalSimulator::Request::Identity), 3000);
        QTest::qWait(150); // the identity and query replies are handled
        disconnect(collect);
    }

    // Presses the button and returns the bytes the window wrote.
    QByteArray written(QAbstractButton* button)
    {
        // The spy only sees txBytes emitted while click() runs and is destroyed on return. Bytes a
        // button writes later, from a timer or a queued call, are not in the result.
        QSignalSpy sent(port(), &SerialPort::txBytes);
        button->click();
        QByteArray bytes;
        // Each txBytes emission is one write. They are joined in order, so a button that writes
        // several frames returns them back to back, as deleteButtons counts.
        for (const QList<QVariant>& args : qAsConst(sent))
            bytes += args.at(0).toByteArray();
        return bytes;
    }

    // The editor states of the set table: settings in the order they are picked, the
    // request they give (byte 21, the curve's reach, is filled in by the test), and the
    // controls whose read-back differs from the state set, as the read-back rules say.
    void editorStates()
    {
        // Columns shared by setRequestBytes and roundTrip. Each row has the settings for
        // applySettings, the expected 24-byte request with byte 21 left at 00, and the readBack
        // lines that parseState turns into overrides.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("readBack");

        // Record bytes from 6: pedal, message, type, channel, event, data 1-4, mode, gain,
        // trigger low, press note, release note, curve, reach, trigger high.
        QTest::newRow("expression CC, the worked example")
            << QStringList{"Pedal_Number=0", "Message_Number=0", "expression_cc_comboBox_ctl=11"}
            << hex("F0 00 21 5E 10 03 00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // Worked numbers: pedal 2 and message 5 go to bytes 6 and 7 (02 05), channel 3 to byte 9,
        // and control 7 to byte 11. Gain 70 goes to byte 16 (0x46), trigger 64 to byte 17 (0x40),
        // and notes 36 and 38 to bytes 18 and 19 (24 26). The curve value 30 goes to byte 20
        // (0x1E). The range 20..100 goes to bytes 13 and 14 as 64 14, swapped because the invert
        // box is ticked.
        QTest::newRow("expression CC inverted, gain, curve, trigger, notes")
            << QStringList{"Pedal_Number=2",
                           "Message_Number=5",
                           "expression_cc_comboBox_chl=3",
                           "expression_cc_comboBox_ctl=7",
                           "expression_cc_comboBox_valmin=20",
                           "expression_cc_comboBox_valmax=100",
                           "ex_Evert_checkBox=1",
                           "expression_cc_comboBox_gain=70",
                           "expression_cc_comboBox_ql=30",
                           "expression_trigger_level=64",
                           "expression_press_note=36",
                           "expression_release_note=38"}
            << hex("F0 00 21 5E 10 03 02 05 01 03 00 07 00 64 14 00 46 40 24 26 1E 00 00 F7")
            << QStringList();
        // NOTE puts 02 in the event byte 10. Note 60 goes to byte 11 (0x3C), and the range 10..90
        // goes to bytes 13 and 14 as 0A 5A.
        QTest::newRow("expression NOTE")
            << QStringList{"Pedal_Number=0",
                           "Message_Number=1",
                           "expression_comboBox0=1",
                           "expression_note_comboBox_chl=9",
                           "expression_note_comboBox_ctl=60",
                           "expression_note_comboBox_valmin=10",
                           "expression_note_comboBox_valmax=90"}
            << hex("F0 00 21 5E 10 03 00 01 01 09 02 3C 00 0A 5A 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // The same NOTE record with the invert box ticked: bytes 13 and 14 swap to 5A 0A, and
        // nothing else changes.
        QTest::newRow("expression NOTE inverted")
            << QStringList{"Pedal_Number=0",
                           "Message_Number=1",
                           "expression_comboBox0=1",
                           "expression_note_comboBox_chl=9",
                           "expression_note_comboBox_ctl=60",
                           "expression_note_comboBox_valmin=10",
                           "expression_note_comboBox_valmax=90",
                           "ex_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 00 01 01 09 02 3C 00 5A 0A 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // Pitch Bend puts 03 in byte 10. Its range fills all four data bytes 11 to 14, not only 13
        // and 14 as CC and NOTE do.
        QTest::newRow("expression Pitch Bend 0 ... 16383")
            << QStringList{"Pedal_Number=0", "Message_Number=2", "expression_comboBox0=2"}
            << hex("F0 00 21 5E 10 03 00 02 01 00 03 00 7F 00 7F 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // The 16-bit trigger level is split over bytes 17 and 22. 300 is 0x012C, so byte 17 holds
        // 0x2C and byte 22 holds 0x01.
        QTest::newRow("expression Pitch Bend inverted, 16-bit trigger")
            << QStringList{"Pedal_Number=0",
                           "Message_Number=3",
                           "expression_comboBox0=2",
                           "expression_pitch_comboBox_chl=1",
                           "expression_pitch_comboBox_valmin=1000",
                           "expression_pitch_comboBox_valmax=15000",
                           "ex_Evert_checkBox=1",
                           "expression_trigger_level=300"}
            << hex("F0 00 21 5E 10 03 00 03 01 01 03 75 07 18 68 00 32 2C 00 00 32 00 01 F7")
            << QStringList();
        // A second Pitch Bend range, so the use of all four data bytes is checked on values other
        // than the full range.
        QTest::newRow("expression Pitch Bend 100 ... 200")
            << QStringList{"Pedal_Number=0", "Message_Number=4", "expression_comboBox0=2",
                           "expression_pitch_comboBox_valmin=100", "expression_pitch_comboBox_valmax=200"}
            << hex("F0 00 21 5E 10 03 00 04 01 00 03 00 01 64 48 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // Channel Pressure puts 04 in byte 10. Its two values go to bytes 11 and 12 (05 78) and
        // bytes 13 and 14 stay 00. Gain 40 goes to byte 16 (0x28) and the curve value 60 to byte
        // 20 (0x3C).
        QTest::newRow("expression Channel Pressure")
            << QStringList{"Pedal_Number=5",
                           "Message_Number=6",
                           "expression_comboBox0=3",
                           "expression_ch_comboBox_chl=15",
                           "expression_ch_comboBox_val1=5",
                           "expression_ch_comboBox_val2=120",
                           "expression_ch_comboBox_gain=40",
                           "expression_ch_comboBox_ql=60"}
            << hex("F0 00 21 5E 10 03 05 06 01 0F 04 05 78 00 00 00 28 00 00 00 3C 00 00 F7")
            << QStringList();
        // Inverted Channel Pressure swaps bytes 11 and 12 to 78 05. With gain and curve left at
        // the fresh editor's setting, both bytes 16 and 20 read 0x32.
        QTest::newRow("expression Channel Pressure inverted")
            << QStringList{"Pedal_Number=5",
                           "Message_Number=6",
                           "expression_comboBox0=3",
                           "expression_ch_comboBox_chl=15",
                           "expression_ch_comboBox_val1=5",
                           "expression_ch_comboBox_val2=120",
                           "ex_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 05 06 01 0F 04 78 05 00 00 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // Byte 15 carries the switch page's mode for every type; an expression record
        // does not bring it back.
        // The switch page's trigger mode is no part of an expression record.
        QTest::newRow("expression record leaves the switch page's Toggle out")
            << QStringList{"Pedal_Number=0", "Message_Number=7", "switch_cc_comboBox_mode=1"}
            << hex("F0 00 21 5E 10 03 00 07 01 00 00 00 00 00 7F 00 32 00 00 00 32 00 00 F7")
            << QStringList{"switch_cc_comboBox_mode=0", "switch_note_comboBox_mode=0",
                           "switch_pc_comboBox_mode=0", "switch_stop_comboBox_mode=0",
                           "switch_start_comboBox_mode=0"};

        // Switch: values first, then the mode, so no range check intervenes.
        QTest::newRow("switch CC Single: the second value is not sent")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=1",
                           "Message_Number=15",
                           "switch_cc_comboBox_chl=4",
                           "switch_cc_comboBox_ctl=64",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=90",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 00 00 00 00 00 00 00 00 00 F7")
            << QStringList{"switch_cc_comboBox_valmax=127", "sw_Evert_checkBox=0"};
        // A switch record carries type 02 in byte 8. Toggle puts 01 in the mode byte 15 and,
        // unlike Single, sends the second value 100 (0x64) in byte 14.
        QTest::newRow("switch CC Toggle")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=1",
                           "Message_Number=15",
                           "switch_cc_comboBox_chl=4",
                           "switch_cc_comboBox_ctl=64",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=100",
                           "switch_cc_comboBox_mode=1"}
            << hex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 1E 64 01 00 00 00 00 00 00 00 F7")
            << QStringList();
        // With the invert box ticked, the Toggle values swap in bytes 13 and 14, from 1E 64 to 64
        // 1E.
        QTest::newRow("switch CC Toggle inverted")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=1",
                           "Message_Number=15",
                           "switch_cc_comboBox_chl=4",
                           "switch_cc_comboBox_ctl=64",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=100",
                           "switch_cc_comboBox_mode=1",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 01 0F 02 04 00 40 00 64 1E 01 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Equal values 50 and 50 give 32 32 whether inverted or not. The readBack column shows the
        // editor ticking the invert box when it loads such a record.
        QTest::newRow("switch CC Toggle, equal values read back inverted")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=1",
                           "Message_Number=14",
                           "switch_cc_comboBox_valmin=50",
                           "switch_cc_comboBox_valmax=50",
                           "switch_cc_comboBox_mode=1"}
            << hex("F0 00 21 5E 10 03 01 0E 02 00 00 00 00 32 32 01 00 00 00 00 00 00 00 F7")
            << QStringList{"sw_Evert_checkBox=1"};
        // LongPress with the box ticked sends 0x80 in byte 14 in place of the second value, next
        // to mode 05.
        QTest::newRow("switch CC LongPress ticked: the marker")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=6",
                           "Message_Number=9",
                           "switch_cc_comboBox_ctl=64",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_mode=5",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 06 09 02 00 00 40 00 1E 80 05 00 00 00 00 00 00 00 F7")
            << QStringList();
        // LongPress with the box clear sends both values, 30 and 100, as 1E 64.
        QTest::newRow("switch CC LongPress not ticked: both values")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=6",
                           "Message_Number=9",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=100",
                           "switch_cc_comboBox_mode=5"}
            << hex("F0 00 21 5E 10 03 06 09 02 00 00 00 00 1E 64 05 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Decrease (mode 04) with the box ticked only swaps the values to 64 1E. The 0x80 marker
        // belongs to LongPress alone.
        QTest::newRow("switch CC Decrease ticked on a long-press model: no marker")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=6",
                           "Message_Number=9",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=100",
                           "switch_cc_comboBox_mode=4",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 06 09 02 00 00 00 00 64 1E 04 00 00 00 00 00 00 00 F7")
            << QStringList();
        // After the ZRT-30 identity, a ticked Toggle is still sent with its values swapped and
        // mode 01.
        QTest::newRow("switch CC Toggle ticked on a model without long press")
            << QStringList{"model=ZRT-30",
                           "pendal_type_comboBox0=1",
                           "Pedal_Number=6",
                           "Message_Number=9",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_valmax=100",
                           "switch_cc_comboBox_mode=1",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 06 09 02 00 00 00 00 64 1E 01 00 00 00 00 00 00 00 F7")
            << QStringList();
        // A model without long press takes the mode away; the page falls back to Single.
        QTest::newRow("switch CC LongPress, then a model without long press")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=6",
                           "Message_Number=10",
                           "switch_cc_comboBox_valmin=30",
                           "switch_cc_comboBox_mode=5",
                           "sw_Evert_checkBox=1",
                           "model=ZRT-30"}
            << hex("F0 00 21 5E 10 03 06 0A 02 00 00 00 00 1E 00 00 00 00 00 00 00 00 00 F7")
            << QStringList{"sw_Evert_checkBox=0"};
        // Switch NOTE puts 02 in byte 10 and the note number 60 in byte 11 (0x3C). The Reset mode
        // sends 02 in byte 15 with both values 0A 5A.
        QTest::newRow("switch NOTE Reset")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=7",
                           "Message_Number=0",
                           "switch_comboBox0=2",
                           "switch_note_comboBox_chl=2",
                           "switch_note_comboBox_nno=60",
                           "switch_note_comboBox_valmin=10",
                           "switch_note_comboBox_valmax=90",
                           "switch_note_comboBox_mode=2"}
            << hex("F0 00 21 5E 10 03 07 00 02 02 02 3C 00 0A 5A 02 00 00 00 00 00 00 00 F7")
            << QStringList();
        // The LongPress marker also applies to switch NOTE: byte 13 carries 70 (0x46) and byte 14
        // carries 0x80.
        QTest::newRow("switch NOTE LongPress ticked: the marker")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=7",
                           "Message_Number=1",
                           "switch_comboBox0=2",
                           "switch_note_comboBox_nno=61",
                           "switch_note_comboBox_valmin=70",
                           "switch_note_comboBox_mode=5",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 07 01 02 00 02 3D 00 46 80 05 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Switch PC puts 01 in byte 10, and its value 12 goes to byte 11 (0x0C) rather than byte
        // 13. Bytes 12 to 14 stay 00 in Single.
        QTest::newRow("switch PC Single")
            << QStringList{"pendal_type_comboBox0=1",  "Pedal_Number=8",
                           "Message_Number=2",         "switch_comboBox0=1",
                           "switch_pc_comboBox_chl=1", "switch_pc_comboBox_valmin=12"}
            << hex("F0 00 21 5E 10 03 08 02 02 01 01 0C 00 00 00 00 00 00 00 00 00 00 00 F7")
            << QStringList();
        // PC Increase (mode 03) sends its second value 40 in byte 12 (0x28), so PC uses bytes 11
        // and 12 for its pair.
        QTest::newRow("switch PC Increase")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=8",
                           "Message_Number=3",
                           "switch_comboBox0=1",
                           "switch_pc_comboBox_chl=1",
                           "switch_pc_comboBox_valmin=12",
                           "switch_pc_comboBox_valmax=40",
                           "switch_pc_comboBox_mode=3"}
            << hex("F0 00 21 5E 10 03 08 03 02 01 01 0C 28 00 00 03 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Decrease with the invert box ticked swaps bytes 11 and 12 to 28 0C. Channel 0 is from
        // the previous row's reset.
        QTest::newRow("switch PC Decrease inverted")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=8",
                           "Message_Number=3",
                           "switch_comboBox0=1",
                           "switch_pc_comboBox_valmin=12",
                           "switch_pc_comboBox_valmax=40",
                           "switch_pc_comboBox_mode=4",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 08 03 02 00 01 28 0C 00 00 04 00 00 00 00 00 00 00 F7")
            << QStringList();
        // For PC the LongPress marker 0x80 goes to byte 12, the slot of its second value.
        QTest::newRow("switch PC LongPress ticked: the marker")
            << QStringList{"pendal_type_comboBox0=1",
                           "Pedal_Number=8",
                           "Message_Number=4",
                           "switch_comboBox0=1",
                           "switch_pc_comboBox_valmin=12",
                           "switch_pc_comboBox_mode=5",
                           "sw_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 08 04 02 00 01 0C 80 00 00 05 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Stop puts 07 in byte 10, with all data bytes 00 and its own mode box giving 01 in byte
        // 15.
        QTest::newRow("switch Stop, Toggle")
            << QStringList{"pendal_type_comboBox0=1", "Pedal_Number=0", "Message_Number=8",
                           "switch_comboBox0=3", "switch_stop_comboBox_mode=1"}
            << hex("F0 00 21 5E 10 03 00 08 02 00 07 00 00 00 00 01 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Continue puts 06 in byte 10 and sends nothing else.
        QTest::newRow("switch Continue")
            << QStringList{"pendal_type_comboBox0=1", "Pedal_Number=0", "Message_Number=9",
                           "switch_comboBox0=4"}
            << hex("F0 00 21 5E 10 03 00 09 02 00 06 00 00 00 00 00 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Start puts 05 in byte 10, with mode 01 from its own mode box.
        QTest::newRow("switch Start, Toggle")
            << QStringList{"pendal_type_comboBox0=1", "Pedal_Number=0", "Message_Number=10",
                           "switch_comboBox0=5", "switch_start_comboBox_mode=1"}
            << hex("F0 00 21 5E 10 03 00 0A 02 00 05 00 00 00 00 01 00 00 00 00 00 00 00 F7")
            << QStringList();
        // Tempo puts 08 in byte 10. On pedal index 3 its data bytes stay 00.
        QTest::newRow("switch Tempo on the fourth pedal")
            << QStringList{"pendal_type_comboBox0=1", "Pedal_Number=3", "Message_Number=0",
                           "switch_comboBox0=6"}
            << hex("F0 00 21 5E 10 03 03 00 02 00 08 00 00 00 00 00 00 00 00 00 00 00 00 F7")
            << QStringList();
        // The same Tempo selection on pedal index 1 sends 01 F4 in bytes 13 and 14, so the Tempo
        // bytes depend on the pedal.
        QTest::newRow("switch Tempo on the second pedal")
            << QStringList{"pendal_type_comboBox0=1", "Pedal_Number=1", "Message_Number=0",
                           "switch_comboBox0=6"}
            << hex("F0 00 21 5E 10 03 01 00 02 00 08 00 00 01 F4 00 00 00 00 00 00 00 00 F7")
            << QStringList();

        // A hi-hat record carries type 03 in byte 8. Channel 10 goes to byte 9 (0x0A), gain 60 to
        // byte 16 (0x3C), trigger 20 to byte 17 (0x14), notes 42 and 44 to 2A 2C, and the curve
        // value 40 to byte 20 (0x28).
        QTest::newRow("hi-hat CC with gain, curve, trigger and notes")
            << QStringList{"pendal_type_comboBox0=2", "Pedal_Number=8",        "Message_Number=12",
                           "hat_cc_comboBox_chl=10",  "hat_cc_comboBox_ctl=4", "hat_cc_comboBox_gain=60",
                           "hat_cc_comboBox_ql=40",   "hat_trigger_level=20",  "hat_press_note=42",
                           "hat_release_note=44"}
            << hex("F0 00 21 5E 10 03 08 0C 03 0A 00 04 00 00 7F 00 3C 14 2A 2C 28 00 00 F7")
            << QStringList();
        // The hi-hat invert box swaps the range 20..100 to 64 14 in bytes 13 and 14.
        QTest::newRow("hi-hat CC inverted")
            << QStringList{"pendal_type_comboBox0=2",   "Pedal_Number=8",
                           "Message_Number=13",         "hat_cc_comboBox_ctl=4",
                           "hat_cc_comboBox_valmin=20", "hat_cc_comboBox_valmax=100",
                           "ht_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 08 0D 03 00 00 04 00 64 14 00 32 00 00 00 32 00 00 F7")
            << QStringList();
        // Hi-hat NOTE puts 02 in byte 10 and note 46 in byte 11 (0x2E). Its curve value 55 goes to
        // byte 20 (0x37).
        QTest::newRow("hi-hat NOTE")
            << QStringList{"pendal_type_comboBox0=2",    "Pedal_Number=4",
                           "Message_Number=11",          "hat_comboBox0=1",
                           "hat_note_comboBox_chl=1",    "hat_note_comboBox_ctl=46",
                           "hat_note_comboBox_valmin=1", "hat_note_comboBox_valmax=120",
                           "hat_note_comboBox_ql=55"}
            << hex("F0 00 21 5E 10 03 04 0B 03 01 02 2E 00 01 78 00 32 00 00 00 37 00 00 F7")
            << QStringList();
        // Inverted hi-hat NOTE swaps 1 and 120 to 78 01.
        QTest::newRow("hi-hat NOTE inverted")
            << QStringList{"pendal_type_comboBox0=2",
                           "Pedal_Number=4",
                           "Message_Number=11",
                           "hat_comboBox0=1",
                           "hat_note_comboBox_ctl=46",
                           "hat_note_comboBox_valmin=1",
                           "hat_note_comboBox_valmax=120",
                           "ht_Evert_checkBox=1"}
            << hex("F0 00 21 5E 10 03 04 0B 03 00 02 2E 00 78 01 00 32 00 00 00 32 00 00 F7")
            << QStringList();
    }

    // Sets the row's editor state and presses the page's Set button; returns the
    // request with byte 21 as the curve's reach, and the request the window wrote.
    void setFromEditor(const QStringList& settings, QByteArray request, QByteArray* expected,
                       QByteArray* sent, State* configured)
    {
        // Every box is answered OK, so neither the result box nor any warning can hold the click
        // up.
        ModalWatcher boxes("OK");
        boxes.answerAll();
        // freshEditor keeps the slot selectors, so a row without Pedal_Number or Message_Number
        // would keep the previous row's slot.
        freshEditor();
        applySettings(settings);
        // Taken after the settings and before the click, so roundTrip compares the read-back with
        // what the editor showed when Set was pressed.
        if (configured)
            *configured = editorState();
        // The reach cannot be written into the table. It is read from the plot once the settings
        // are applied and put over byte 21 of the expected request.
        QVERIFY(window->expressionPlot);
        request[21] = char(window->expressionPlot->reachPercent);
        *expected = request;
        *sent = written(setButtonOfPage());
        // QTRY because the result box opens only after the simulator's set result has come back. A
        // count of exactly one excludes a range warning.
        QTRY_COMPARE(boxes.history().size(), 1);
        QCOMPARE(boxes.history().at(0).title, QString("Information"));
        QCOMPARE(boxes.history().at(0).text,
                 QString("Set pedal success!")); // and no range warning on the way
    }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        // Set before the Widget is built, so nothing the window starts for upgrades goes to a real
        // server.
        DownloadServer::setBaseAddressForTesting(
            QStringLiteral("https://127.0.0.1:9")); // nothing answers there
        bus = std::make_unique<FakeDeviceEnumerator>();
        device = std::make_unique<PedalSimulator>();
        // Set before start(). connectTo later waits for Pedal_Number to hold exactly this many
        // entries.
        device->setJackCount(kJacks);
        // A failure here fails initTestCase, and QTest then runs none of the test functions.
        QVERIFY(device->start());
        window = std::make_unique<Widget>();
        window->show();
        // Taken before any connection and before freshEditor has run, so it records what a newly
        // built window shows, without the slot selectors.
        freshState = editorState(false);
        // A model with the Tempo event and the long press.
        connectTo("Quorvane KX-3", -1, "KX-3");
        freshEditor();
        // Proves that freshEditor reproduces a newly built editor after connecting. Every later
        // reset depends on this.
        QCOMPARE(differences(freshState, editorState(false)), QString());
    }

    void cleanupTestCase()
    {
        // Torn down in reverse order of creation: the window with its port, then the simulator,
        // then the enumerator.
        window.reset();
        device.reset();
        bus.reset();
    }

    // Some rows stand for the identity reply of another model ("model=..."); the next
    // row starts from the KX-3 this test is connected to.
    void cleanup() { window->setDeviceModel(QStringLiteral("KX-3")); }

    void lookupTable_data()
    {
        // Each row asks getselectComboBox for the control of a pedal type (1 expression, 2 switch,
        // 3 hi-hat), a mode and a field. An empty name marks combinations that have no control.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("control"); // empty: no control
        // Mode 0 reaches controls outside the event pages, such as the trigger level, the legacy
        // switch status and the hi-hat notes. Other modes are the event box index plus one, as
        // modeIndexes shows: switch PC at index 1 is mode 2, and Tempo at index 6 is mode 7.
        QTest::newRow("expression trigger level") << 1 << 0 << 1 << "expression_trigger_level";
        QTest::newRow("expression CC maximum") << 1 << 1 << 5 << "expression_cc_comboBox_valmax";
        QTest::newRow("expression pitch has no number") << 1 << 3 << 3 << "";
        QTest::newRow("channel pressure first value") << 1 << 4 << 3 << "expression_ch_comboBox_val1";
        QTest::newRow("channel pressure has no field 5") << 1 << 4 << 5 << "";
        QTest::newRow("legacy switch status") << 2 << 0 << 1 << "switch_status";
        QTest::newRow("switch PC channel") << 2 << 2 << 2 << "switch_pc_comboBox_chl";
        QTest::newRow("switch NOTE number") << 2 << 3 << 3 << "switch_note_comboBox_nno";
        QTest::newRow("switch Start mode") << 2 << 6 << 1 << "switch_start_comboBox_mode";
        QTest::newRow("switch Stop has no channel") << 2 << 4 << 2 << "";
        QTest::newRow("switch Tempo has nothing") << 2 << 7 << 1 << "";
        QTest::newRow("hi-hat release note") << 3 << 0 << 3 << "hat_release_note";
        QTest::newRow("hi-hat NOTE minimum") << 3 << 2 << 4 << "hat_note_comboBox_valmin";
        QTest::newRow("no type 4") << 4 << 1 << 1 << "";
        QTest::newRow("no field 6") << 1 << 1 << 6 << "";
    }
    void lookupTable()
    {
        QFETCH(int, type);
        QFETCH(int, mode);
        QFETCH(int, field);
        QFETCH(QString, control);
        // A null result becomes an empty name, so rows without a control compare against "".
        QComboBox* found = window->getselectComboBox(type, mode, field);
        QCOMPARE(found ? found->objectName() : QString(), control);
        // The same object on every call.
        QCOMPARE(window->getselectComboBox(type, mode, field), found);
    }

    void modeIndexes()
    {
        // Expression index 3 (Channel Pressure), switch index 6 (Tempo) and hi-hat index 1 (NOTE)
        // give mode indexes 4, 7 and 2: each event box's index plus one.
        box("expression_comboBox0")->setCurrentIndex(3);
        box("switch_comboBox0")->setCurrentIndex(6);
        box("hat_comboBox0")->setCurrentIndex(1);
        QCOMPARE(window->getComboBoxModeIndex(1), 4);
        QCOMPARE(window->getComboBoxModeIndex(2), 7);
        QCOMPARE(window->getComboBoxModeIndex(3), 2);
        // Type 0 and type 4 have no event box and give -1.
        QCOMPARE(window->getComboBoxModeIndex(0), -1);
        QCOMPARE(window->getComboBoxModeIndex(4), -1);
        window->setComboBoxIndex(nullptr, 3); // no box: nothing happens
        // The three event boxes were moved, so the editor is reset for the tests that follow.
        freshEditor();
    }

    void setRequestBytes_data() { editorStates(); }
    void setRequestBytes()
    {
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, request);
        QByteArray expected, sent;
        // No configured state is wanted here, so nullptr is passed.
        setFromEditor(settings, request, &expected, &sent, nullptr);
        // Compared as spaced hex, so a failure prints both frames byte by byte.
        QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        // getUiValue builds the record from the editor without sending it, and it must equal what
        // was written.
        QCOMPARE(window->getUiValue().toByteArray().toHex(' '), expected.toHex(' '));
        // The controller got the same bytes.
        QCOMPARE(device->setRequests().last().toHex(' '), expected.toHex(' '));
    }

    // Set from the editor, read back with Check into a fresh editor: the editor shows the
    // state that was set, but for what the read-back rules make of the record.
    void roundTrip_data() { editorStates(); }
    void roundTrip()
    {
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, request);
        QFETCH(QStringList, readBack);
        QByteArray expected, sent;
        State configured;
        setFromEditor(settings, request, &expected, &sent, &configured);
        QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        // Bytes 6 and 7 of the request are the pedal and message, read as unsigned bytes.
        const int pedal = quint8(expected.at(6)), message = quint8(expected.at(7));
        // The simulator stored the request byte for byte as the record of that slot.
        QCOMPARE(device->record(pedal, message).toHex(' '), expected.toHex(' '));

        // A new watcher: any box from here on, a read-back warning included, fails the last check
        // of the function.
        ModalWatcher boxes("OK");
        boxes.answerAll();
        freshEditor();
        // The editor must match freshState before the Check, so every difference afterwards comes
        // from the reply.
        QCOMPARE(differences(freshState, editorState(false)), QString());
        // freshEditor kept the slot, so the Check below asks for the slot that was just set.
        QCOMPARE(box("Pedal_Number")->currentIndex(), pedal);
        QCOMPARE(box("Message_Number")->currentIndex(), message);

        QSignalSpy replies(port(), &SerialPort::pedalMidiDataSignal);
        // The page's Check button writes the short query form for the current slot.
        QCOMPARE(written(child<QPushButton>("checkButton_2")), Protocol::queryShort(pedal, message));
        // Waits until some emitted package is a QueryReply, whatever else the port passes on
        // first.
        QTRY_VERIFY(std::any_of(replies.cbegin(), replies.cend(), [](const QList<QVariant>& args) {
            return args.at(0).value<Protocol::MsgPackage>().cmdType == Protocol::QueryReply;
        }));

        // The state when Set was pressed, with the row's readBack lines written over the controls
        // that the read-back rules change.
        State expectedState = configured;
        const State changes = parseState(readBack);
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            expectedState.insert(it.key(), it.value());
        QCOMPARE(differences(expectedState, editorState()), QString());
        // Pedal_Type and MIDI_Channel are outside editorState, so they are checked separately. The
        // type text must match the page's type box, and the channel index must equal byte 9 of the
        // record.
        QCOMPARE(box("Pedal_Type")->currentText(), box("pendal_type_comboBox0")->currentText());
        QCOMPARE(box("MIDI_Channel")->currentIndex(), int(quint8(expected.at(9))));
        // On failure, the titles of any boxes that opened are printed.
        QVERIFY2(boxes.history().isEmpty(), qPrintable(boxes.titles().join(", ")));
    }

    // Byte 21 is the expression curve's reach, whatever the pedal type.
    void reachByteFollowsTheCurve()
    {
        freshEditor();
        QByteArray record = window->getUiValue().toByteArray();
        // With a fresh editor the reach is 100 before any curve change.
        QCOMPARE(int(quint8(record.at(21))), 100); // straight line: the maximum at full travel
        // Gain 90 bends the curve, so its reach lies strictly between 0 and 100 percent.
        box("expression_cc_comboBox_gain")->setCurrentIndex(90);
        const int reach = window->expressionPlot->reachPercent;
        QVERIFY2(reach > 0 && reach < 100, qPrintable(QString::number(reach)));
        // On the hi-hat page, byte 8 becomes 3, but byte 21 keeps the expression curve's reach.
        box("pendal_type_comboBox0")->setCurrentIndex(2);
        record = window->getUiValue().toByteArray();
        QCOMPARE(int(quint8(record.at(8))), 3);
        QCOMPARE(int(quint8(record.at(21))), reach);
        // Gain and pedal type were changed, so the editor is reset for the next test.
        freshEditor();
    }

    // Records the editor cannot make, straight from the controller.
    void readBackOfOtherRecords_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("shown"); // controls that change, "name=index"
        // Tempo: the channel byte 9 (05) and the mode byte 15 (01) are not shown. Only the type
        // and event pages move, with every switch_comboBox0..6 at index 6, and the selectors take
        // pedal 1 and message 2.
        QTest::newRow("Tempo: page only, neither mode nor channel")
            << hex("F0 00 21 5E 10 04 01 02 02 05 08 00 00 01 F4 01 00 00 00 00 00 00 00 F7")
            << QStringList{"Pedal_Number=1",          "Message_Number=2",           "pendal_type_comboBox0=1",
                           "pendal_type_comboBox1=1", "pendal_type_comboBox2=1",    "page:pedal_type_stack=1",
                           "switch_comboBox0=6",      "switch_comboBox1=6",         "switch_comboBox2=6",
                           "switch_comboBox3=6",      "switch_comboBox4=6",         "switch_comboBox5=6",
                           "switch_comboBox6=6",      "page:switch_stackedWidget=6"};
        // Stop with 01 in byte 15: that mode lands on all five switch mode boxes. Pedal byte 00
        // leaves Pedal_Number at 0, so it is not listed.
        QTest::newRow("Stop: its trigger mode only")
            << hex("F0 00 21 5E 10 04 00 03 02 05 07 00 00 00 00 01 00 00 00 00 00 00 00 F7")
            << QStringList{"Message_Number=3",
                           "pendal_type_comboBox0=1",
                           "pendal_type_comboBox1=1",
                           "pendal_type_comboBox2=1",
                           "page:pedal_type_stack=1",
                           "switch_comboBox0=3",
                           "switch_comboBox1=3",
                           "switch_comboBox2=3",
                           "switch_comboBox3=3",
                           "switch_comboBox4=3",
                           "switch_comboBox5=3",
                           "switch_comboBox6=3",
                           "page:switch_stackedWidget=3",
                           "switch_stop_comboBox_mode=1",
                           "switch_start_comboBox_mode=1",
                           "switch_cc_comboBox_mode=1",
                           "switch_note_comboBox_mode=1",
                           "switch_pc_comboBox_mode=1"};
        // 0x80 in byte 14 with mode 05 is read back as LongPress (index 5) on the cc, note and pc
        // mode boxes, with the invert box ticked. Byte 13 (0x1E) becomes valmin 30, and channel 03
        // and control 07 show as 3 and 7.
        QTest::newRow("switch CC LongPress marker from the controller")
            << hex("F0 00 21 5E 10 04 00 00 02 03 00 07 00 1E 80 05 00 00 00 00 00 00 00 F7")
            << QStringList{
                   "pendal_type_comboBox0=1",      "pendal_type_comboBox1=1",   "pendal_type_comboBox2=1",
                   "page:pedal_type_stack=1",      "switch_cc_comboBox_mode=5", "switch_note_comboBox_mode=5",
                   "switch_pc_comboBox_mode=5",    "switch_cc_comboBox_chl=3",  "switch_cc_comboBox_ctl=7",
                   "switch_cc_comboBox_valmin=30", "sw_Evert_checkBox=1"};
        // The frame ends after byte 22 without a closing F7 and is still loaded: channel 2,
        // control 11, and range 10 to 20.
        QTest::newRow("23-byte reply")
            << hex("F0 00 21 5E 10 04 00 04 01 02 00 0B 00 0A 14 00 32 00 00 00 32 00 00")
            << QStringList{"Message_Number=4", "expression_cc_comboBox_chl=2",
                           "expression_cc_comboBox_ctl=11", "expression_cc_comboBox_valmin=10",
                           "expression_cc_comboBox_valmax=20"};
        // No page for the type: the editor keeps its pedal type, and says what the byte held.
        QTest::newRow("pedal type 0: slot only, and a warning")
            << hex("F0 00 21 5E 10 04 02 05 00 03 00 0B 00 0A 14 00 32 00 00 00 32 00 00 F7")
            << QStringList{"Pedal_Number=2", "Message_Number=5", "warning=Pedal type held 0"};
    }
    void readBackOfOtherRecords()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, shown);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        freshEditor();
        // Slot 0,0 first, so a row that leaves Pedal_Number or Message_Number out expects it to
        // stay 0.
        box("Pedal_Number")->setCurrentIndex(0);
        box("Message_Number")->setCurrentIndex(0);
        // The expected state starts from the whole current state, selectors included, and the
        // row's changes are written over it.
        State expected = editorState();
        const State changes = parseState(shown);
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            expected.insert(it.key(), it.value());
        // The warning is the text after "warning=", the 8 characters that mid(8) skips. It is
        // empty when the row has no such line.
        const QString warning = shown.filter(QRegularExpression("^warning=")).value(0).mid(8);
        // parseState also stored the warning line as a key with value 0. It is no control, so it
        // is taken out.
        expected.remove(QStringLiteral("warning"));
        // The reply goes straight into the window's slot, bypassing the port, so the frame reaches
        // the window exactly as written, even without its F7.
        window->pedalMidiDataSlot({Protocol::QueryReply, frame});
        QCOMPARE(differences(expected, editorState()), QString());
        if (warning.isEmpty()) {
            // With no warning expected, a short wait gives a queued box the chance to open before
            // the test asserts that none did.
            QTest::qWait(50);
            QVERIFY(boxes.history().isEmpty());
        } else {
            // One box, once the reply has been handled.
            QVERIFY(boxes.history().isEmpty());
            // The box is queued: the check above runs before the event loop turns, and this one
            // after.
            QTRY_COMPARE(boxes.history().size(), 1);
            QCOMPARE(boxes.history().at(0).title, QString("Loaded values adjusted"));
            QVERIFY2(boxes.history().at(0).text.contains(warning), qPrintable(boxes.history().at(0).text));
        }
        box("pendal_type_comboBox0")->setCurrentIndex(0);
        freshEditor();
    }

    // An event code past the table names no event: the reply is dropped, the editor
    // stays as it is.
    void unknownEventCodeLeavesTheEditor_data()
    {
        // 9 is the first code past the event table, 0x7F the largest 7-bit value, and 0xFF a byte
        // with the high bit set.
        QTest::addColumn<int>("code");
        QTest::newRow("9") << 9;
        QTest::newRow("0x7F") << 0x7F;
        QTest::newRow("0xFF") << 0xFF;
    }
    void unknownEventCodeLeavesTheEditor()
    {
        QFETCH(int, code);
        freshEditor();
        box("expression_cc_comboBox_valmax")->setCurrentIndex(99);
        box("Pedal_Number")->setCurrentIndex(0);
        box("Message_Number")->setCurrentIndex(3);
        // A switch CC Toggle record for slot 0,3 whose event byte 10 is replaced by the row's code
        // and stored in the simulator.
        QByteArray record = hex("F0 00 21 5E 10 04 00 03 02 04 00 40 00 1E 64 01 00 00 00 00 00 00 00 F7");
        record[10] = char(code);
        device->setRecord(0, 3, record);
        // Taken once the selectors point at slot 0,3 and valmax is 99, so any loaded value would
        // show in the diff.
        const State before = editorState();

        // Hides the window's critical log line for the code. QTest also fails the test if the
        // expected message is never logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("unknown event code"));
        QSignalSpy replies(port(), &SerialPort::pedalMidiDataSignal);
        child<QPushButton>("checkButton_2")->click();
        // Exactly one reply arrives, and it is a QueryReply: the port passes it on and the window
        // drops it.
        QTRY_COMPARE(replies.count(), 1);
        QCOMPARE(replies.at(0).at(0).value<Protocol::MsgPackage>().cmdType, int(Protocol::QueryReply));
        QCOMPARE(differences(before, editorState()), QString());
        // A record of another slot with such a code leaves the slot selectors too.
        record[6] = 4;
        record[7] = 9;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("unknown event code"));
        // Fed straight to the window with pedal 4 and message 9 in the record, so a second
        // critical message is expected first.
        window->pedalMidiDataSlot({Protocol::QueryReply, record});
        QCOMPARE(differences(before, editorState()), QString());
        // The altered record leaves the simulator's store, and the editor is reset.
        device->resetStore();
        freshEditor();
    }

    void setResults_data()
    {
        QTest::addColumn<int>("code");     // -1: the 8-byte result without a code
        QTest::addColumn<QString>("text"); // empty: the latest-release notice
        // Codes 0 to 3 each have their own text. The Tempo text ends in a space and is compared
        // with it.
        QTest::newRow("0 stored") << 0 << "Set pedal success!";
        QTest::newRow("1 wrong pedal number") << 1 << "The pedal number is wrong!";
        QTest::newRow("2 wrong pedal type") << 2 << "Wrong pedal type!";
        QTest::newRow("3 Tempo only once")
            << 3 << "Only one message configuration can be set in Tempo mode. ";
        // Codes without a text, and the 8-byte result, bring the latest-release notice instead.
        QTest::newRow("4 unknown") << 4 << "";
        QTest::newRow("0x7F unknown") << 0x7F << "";
        QTest::newRow("8-byte result") << -1 << "";
    }
    void setResults()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // A negative row code selects the short 8-byte result without a code byte. Otherwise the
        // code goes into the result, and qMax keeps it at 0 or above.
        device->setShortSetResult(code < 0);
        device->setSetResultCode(qMax(code, 0));
        freshEditor();

        // Filled in by the watcher's callback while the box is open, and checked only after it has
        // closed.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags flags;
        bool parentless = false, externalLinks = false;
        ModalWatcher watcher([&](QWidget* dialog) {
            auto* msg = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(msg);
            icon = msg->icon();
            format = msg->textFormat();
            flags = msg->textInteractionFlags();
            parentless = msg->parentWidget() == nullptr;
            // externalLinks becomes true when the label that shows the box's own text opens links
            // itself.
            for (QLabel* label : msg->findChildren<QLabel*>())
                externalLinks = externalLinks || (label->text() == msg->text() && label->openExternalLinks());
            // The callback closes the box itself with its OK button.
            msg->button(QMessageBox::Ok)->click();
        });
        child<QPushButton>("setButton_6")->click();
        QVERIFY(watcher.waitHandled());
        // The simulator's result goes back to a full code-0 result before any compare, so a
        // failing compare cannot leave later rows and tests with a short or failing result.
        device->setShortSetResult(false);
        device->setSetResultCode(0);

        QCOMPARE(watcher.title(), QString("Information"));
        QCOMPARE(watcher.buttonTexts(), QStringList{"OK"});
        QCOMPARE(icon, QMessageBox::Information);
        // Known codes show plain text in a box with a parent, and the function returns before the
        // notice checks.
        if (!text.isEmpty()) {
            QCOMPARE(watcher.text(), text);
            QVERIFY(!parentless);
            return;
        }
        // The notice must link to VendorSite::host() as an href and carry the #FFA500 colour. It
        // must have no parent, be rich text with links reachable by mouse and keyboard, and open
        // them externally.
        const QString site = VendorSite::host();
        QVERIFY2(
            watcher.text().startsWith(
                "This software is the latest release. Please ensure that your product is using the latest "
                "firmware. Download the latest firmware from the official website: "),
            qPrintable(watcher.text()));
        QVERIFY2(watcher.text().contains(QStringLiteral("href=\"%1\"").arg(site)),
                 qPrintable(watcher.text()));
        QVERIFY2(watcher.text().contains(QLatin1String("#FFA500")), qPrintable(watcher.text()));
        QVERIFY(parentless);
        QCOMPARE(format, Qt::RichText);
        QCOMPARE(flags,
                 Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        QVERIFY(externalLinks);
    }

    // The boxes open once the receive path has returned, one per result. (Each opens
    // inside the event loop of the box before it, so the last lies on top.)
    void resultBoxesAreQueued()
    {
        ModalWatcher watcher("OK");
        watcher.answerAll();
        // A SetResult with code 02, a DeleteResult, then a SetResult with 00. Their texts are
        // wrong pedal type, delete success and set success.
        window->pedalMidiDataSlot({Protocol::SetResult, hex("F0 00 21 5E 00 03 00 02 F7")});
        window->pedalMidiDataSlot({Protocol::DeleteResult, hex("F0 00 21 5E 00 05 00 F7")});
        window->pedalMidiDataSlot({Protocol::SetResult, hex("F0 00 21 5E 00 03 00 00 F7")});
        // Nothing opens while the three calls run. The boxes wait for the event loop.
        QVERIFY(watcher.history().isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_COMPARE(watcher.history().size(), 3);
        QStringList texts;
        for (const ModalWatcher::Seen& seen : watcher.history())
            texts << seen.text;
        // Sorted because the order in which the nested boxes reach the watcher differs from the
        // order of the results. The set of texts stays the same.
        texts.sort();
        QCOMPARE(texts, (QStringList{"Delete message success!", "Set pedal success!", "Wrong pedal type!"}));
        QCOMPARE(watcher.titles(), (QStringList{"Information", "Information", "Information"}));
    }

    void deleteButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pedalType");
        QTest::newRow("expression page") << "pushButton" << 0;
        QTest::newRow("switch page") << "pushButton_3" << 1;
        QTest::newRow("hi-hat page") << "pushButton_2" << 2;
        // A hidden legacy button still sends the delete when clicked from code.
        QTest::newRow("hidden legacy button") << "deleteButton" << 0;
    }
    void deleteButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, pedalType);
        freshEditor();
        box("pendal_type_comboBox0")->setCurrentIndex(pedalType);
        // Pedal index 2 is sent as 02 and named pedal 3 in the confirmation box.
        box("Pedal_Number")->setCurrentIndex(2);
        box("Message_Number")->setCurrentIndex(11); // not part of the request
        // Byte 13 of slot 2,11 is changed to 0x22, so the delete shows as that record returning to
        // its default.
        QByteArray changed = PedalSimulator::defaultRecord(2, 11);
        changed[13] = 0x22;
        device->setRecord(2, 11, changed);

        ModalWatcher watcher("OK");
        watcher.answerAll();
        // A snapshot of the store (a query per slot) goes first, the delete request last.
        const QByteArray bytes = written(child<QPushButton>(button));
        // kJacks * 16 * 9 + 8 = 9 * 16 * 9 + 8 = 1304 bytes: 144 slot queries of 9 bytes each,
        // then the 8-byte delete request.
        QCOMPARE(bytes.size(), kJacks * 16 * 9 + 8);
        // The delete request carries pedal byte 02 and no message byte.
        QCOMPARE(bytes.right(8).toHex(' '), hex("F0 00 21 5E 03 05 02 F7").toHex(' '));
        // Two boxes: the confirmation, answered OK, then the result.
        QTRY_COMPARE(watcher.history().size(), 2);
        QCOMPARE(watcher.history().at(0).text, QString("Delete all messages of pedal 3?"));
        QCOMPARE(watcher.history().at(1).title, QString("Information"));
        QCOMPARE(watcher.history().at(1).text, QString("Delete message success!"));
        // The changed slot is back to the simulator's default record.
        QCOMPARE(device->record(2, 11), PedalSimulator::defaultRecord(2, 11));
        freshEditor();
    }

    void factoryReset_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("confirmed") << "OK" << true;
        QTest::newRow("cancelled") << "Cancel" << false;
    }
    void factoryReset()
    {
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QAction* reset = nullptr;
        // Looked up by text. If several actions had that text, the last one found would be used.
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QLatin1String("Factory Reset"))
                reset = action;
        QVERIFY(reset);
        // The count before the trigger, so the check holds whatever earlier rows did.
        const int before = device->factoryResetCount();
        QSignalSpy tx(port(), &SerialPort::txBytes);
        ModalWatcher watcher(answer);
        watcher.answerAll();
        reset->trigger();
        // The confirmation was answered with the row's button.
        QVERIFY(watcher.pressed());
        QCOMPARE(watcher.history().at(0).text, QString("Factory Reset?"));
        if (sent) {
            // Reported once the request has gone out, after a snapshot of the store
            // (a query per slot).
            QTRY_COMPARE(watcher.history().size(), 2);
            QVERIFY2(watcher.history().at(1).text.startsWith("Factory reset sent."),
                     qPrintable(watcher.history().at(1).text));
            // kJacks * 16 + 1 = 145 writes: one query per slot, then the reset request as the last
            // write.
            QCOMPARE(tx.count(), kJacks * 16 + 1);
            QCOMPARE(tx.last().at(0).toByteArray().toHex(' '), hex("F0 00 21 5E 03 05 58 F7").toHex(' '));
            QTRY_COMPARE(device->factoryResetCount(), before + 1);
        } else {
            // Cancelled: after a 100 ms wait there is neither a write nor a reset.
            QTest::qWait(100);
            QCOMPARE(tx.count(), 0);
            QCOMPARE(device->factoryResetCount(), before);
        }
    }

    // The top Check button chooses the query form by the port's model text and the
    // capability report; the page's Check button always asks in the short form.
    void checkButtonQueryForms_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("caps");
        QTest::addColumn<QList<bool>>("longForPedals"); // pedal indexes 0 .. 3
        // The product name passed to connectTo varies by row, while the model text is always
        // ZRT-10. caps is the simulator's capability report, and each flag says whether the top
        // Check button uses the long form for that pedal.
        QTest::newRow("ZRT-10, capability 2")
            << QByteArray("Quorvane ZRT-10") << 2 << QList<bool>{false, true, false, false};
        QTest::newRow("ZRT-10, capability 0")
            << QByteArray("Quorvane ZRT-10") << 0 << QList<bool>{true, true, true, true};
        QTest::newRow("ZRT-20, capability 5")
            << QByteArray("Quorvane ZRT-20") << 5 << QList<bool>{true, false, true, false};
        QTest::newRow("ZRT-20, capability 0x0F")
            << QByteArray("Quorvane ZRT-20") << 0x0F << QList<bool>{false, false, false, false};
        QTest::newRow("KX-1, capability 0")
            << QByteArray("Quorvane KX-1") << 0 << QList<bool>{false, false, false, false};
    }
    void checkButtonQueryForms()
    {
        QFETCH(QByteArray, product);
        QFETCH(int, caps);
        QFETCH(QList<bool>, longForPedals);
        connectTo(product, caps, "ZRT-10");
        // The port keeps the reported capabilities as deviceCaps.
        QCOMPARE(port()->deviceCaps, caps);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        QSignalSpy replies(port(), &SerialPort::pedalMidiDataSignal);
        for (int pedal = 0; pedal < longForPedals.size(); ++pedal) {
            // Each reply loads its record (an expression slot) into the editor.
            box("Pedal_Number")->setCurrentIndex(pedal);
            box("Message_Number")->setCurrentIndex(6);
            // Page 2 is set before each query, and queryLong takes it as its third argument.
            box("pendal_type_comboBox0")->setCurrentIndex(2);
            const QByteArray expected =
                longForPedals.at(pedal) ? Protocol::queryLong(pedal, 6, 2) : Protocol::queryShort(pedal, 6);
            // The top Check button: the long or short form, as the row's flag for this pedal says.
            QCOMPARE(written(child<QPushButton>("checkButton")).toHex(' '), expected.toHex(' '));
            QCOMPARE(written(child<QPushButton>("checkButton_2")).toHex(' '),
                     Protocol::queryShort(pedal, 6).toHex(' '));
            // Two replies per pass, one for each Check button, so after pedal p there are 2*(p+1),
            // ending at 8.
            QTRY_COMPARE(replies.count(), 2 * (pedal + 1));
        }
        QVERIFY(boxes.history().isEmpty());
        // The replies moved the editor, so it is reset for the next row.
        freshEditor();
    }

    // Without a capability report every model asks in the short form.
    void checkButtonWithoutCapabilityReport()
    {
        connectTo("Quorvane ZRT-10", -1, "ZRT-10");
        // The last connection's controller reported one; this one sent none.
        QCOMPARE(port()->deviceCaps, -1);
        box("Pedal_Number")->setCurrentIndex(0);
        box("Message_Number")->setCurrentIndex(0);
        // The ZRT-10 product with report 0 asked in the long form for pedal 0. Without a report,
        // the top button asks in the short form.
        QCOMPARE(written(child<QPushButton>("checkButton")).toHex(' '),
                 Protocol::queryShort(0, 0).toHex(' '));
        // A short wait lets the query's reply arrive before the test ends.
        QTest::qWait(20);
    }
};

// QTEST_MAIN creates the application object the widgets need and runs the private slots as test
// functions.
QTEST_MAIN(TestRecordExchange)
#include "tst_record_exchange.moc"
