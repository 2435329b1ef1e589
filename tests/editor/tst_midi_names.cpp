// Note and controller names: the naming unit and the window's list fillers.
#include "app/widget.h"
#include "engine/protocol/midi_names.h"
#include "support/fake_device_enumerator.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QSet>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

// Gathers every item text in list order, so a whole combo box can be compared with one QStringList
// in a single QCOMPARE.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// Each naming case is checked twice, once through the MidiNames functions and once through the
// window's wrapper methods, so both must give the same text. The window's list fillers are checked
// on loose QComboBox objects, not on the window's own controls.
class TestMidiNames : public QObject
{
    Q_OBJECT

private:
    // Declared before window, so it is built before the Widget and is destroyed after it.
    FakeDeviceEnumerator devices;
    std::unique_ptr<Widget> window;

private slots:
    // One window serves every test in this class. The list-filler tests write only into local
    // boxes, so the window's own controls are not changed.
    void initTestCase()
    {
        applyApplicationLook();
        window = std::make_unique<Widget>();
    }
    void cleanupTestCase() { window.reset(); }

    // The convention picks the octave number of C at note 60: 1 gives C4, 2 gives C3 and 3 gives
    // C5. The octave is note / 12 minus 1, 2 or 0. For example, 127 is 10 * 12 + 7, so it is G,
    // with octave 10 - 1 = 9 in convention 1.
    void noteNames_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("convention");
        QTest::addColumn<QString>("name");
        // Note 60 in the three conventions, and both ends of the range.
        QTest::newRow("60 C4") << 60 << 1 << "C4";
        QTest::newRow("60 C3") << 60 << 2 << "C3";
        QTest::newRow("60 C5") << 60 << 3 << "C5";
        QTest::newRow("0 C4") << 0 << 1 << "C-1";
        QTest::newRow("0 C3") << 0 << 2 << "C-2";
        QTest::newRow("0 C5") << 0 << 3 << "C0";
        QTest::newRow("127 C4") << 127 << 1 << "G9";
        QTest::newRow("127 C3") << 127 << 2 << "G8";
        QTest::newRow("127 C5") << 127 << 3 << "G10";
        // The octave changes between B and C.
        QTest::newRow("11 C4") << 11 << 1 << "B-1";
        // 11 and 12 straddle the first octave boundary in convention 1. Rows 23 and 24 do the same
        // in convention 2, where the octave offset is 2.
        QTest::newRow("12 C4") << 12 << 1 << "C0";
        QTest::newRow("23 C3") << 23 << 2 << "B-1";
        QTest::newRow("24 C3") << 24 << 2 << "C0";
        // Every pitch class, sharps only.
        const char* const classes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        // Notes 60 to 71 in convention 1, with classes[pc] as the pitch class. For example, pc 1
        // gives note 61 and "C#4", in a row named "61 C4".
        for (int pc = 0; pc < 12; ++pc)
            QTest::addRow("%d C4", 60 + pc) << 60 + pc << 1 << QString("%1%2").arg(classes[pc]).arg(4);
        // Range first, then the convention.
        QTest::newRow("-1") << -1 << 1 << "Invalid Note";
        // An out-of-range note gives "Invalid Note" even when the convention is also invalid, as
        // rows 71 and 72 show. Only an in-range note with an unknown convention (0, 4 or -1) gives
        // an empty string.
        QTest::newRow("128") << 128 << 1 << "Invalid Note";
        QTest::newRow("128, no convention") << 128 << 0 << "Invalid Note";
        QTest::newRow("-1, no convention") << -1 << 7 << "Invalid Note";
        QTest::newRow("convention 0") << 60 << 0 << "";
        QTest::newRow("convention 4") << 60 << 4 << "";
        QTest::newRow("convention -1") << 0 << -1 << "";
    }
    void noteNames()
    {
        QFETCH(int, note);
        QFETCH(int, convention);
        QFETCH(QString, name);
        // Same expectation for the library function and the window method, so any drift between
        // them fails here.
        QCOMPARE(MidiNames::noteName(note, convention), name);
        QCOMPARE(window->getMidiNoteName(note, convention), name);
    }

    // Expected texts for notes 0, 60 and 127, in the form "index / name".
    void noteEntries_data()
    {
        QTest::addColumn<int>("convention");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::newRow("C4") << 1 << "0 / C-1"
                            << "60 / C4"
                            << "127 / G9";
        QTest::newRow("C3") << 2 << "0 / C-2"
                            << "60 / C3"
                            << "127 / G8";
        QTest::newRow("C5") << 3 << "0 / C0"
                            << "60 / C5"
                            << "127 / G10";
    }
    void noteEntries()
    {
        QFETCH(int, convention);
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, last);
        // One entry per note 0..127, in note order.
        const QStringList entries = MidiNames::noteEntries(convention);
        QCOMPARE(entries.size(), 128);
        QCOMPARE(entries.first(), first);
        QCOMPARE(entries.at(60), middle);
        QCOMPARE(entries.last(), last);
        // The number in front is the index, so the editor can use the index as the note.
        for (int i = 0; i < entries.size(); ++i)
            QVERIFY2(entries.at(i).startsWith(QString::number(i) + " / "), qPrintable(entries.at(i)));
    }

    // Conventions 0 and 4 make the filler produce no entries, so the box ends empty.
    void populateNoteComboBoxReplacesTheList_data()
    {
        QTest::addColumn<int>("convention");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("at61");
        QTest::newRow("C5") << 3 << 128 << "61 / C#5";
        QTest::newRow("C3") << 2 << 128 << "61 / C#3";
        QTest::newRow("unknown convention empties it") << 0 << 0 << "";
        QTest::newRow("convention 4 empties it") << 4 << 0 << "";
    }
    void populateNoteComboBoxReplacesTheList()
    {
        QFETCH(int, convention);
        QFETCH(int, count);
        QFETCH(QString, at61);
        QComboBox box;
        // Entries placed beforehand prove that the filler clears the box rather than appending to
        // it.
        box.addItems({"old", "entries"});
        window->populateNoteComboBox(&box, convention);
        QCOMPARE(box.count(), count);
        // For an empty box, itemText(61) is an index past the end, and QComboBox returns an empty
        // string there. That is why the empty expectation of the unknown-convention rows matches.
        QCOMPARE(box.itemText(61), at61);
        QVERIFY(box.findText("old") < 0);
    }

    // Three outcomes: a name for a named controller, "***" for an unnamed one inside 0..127, and
    // "Invalid CC" outside that range.
    void controllerNames_data()
    {
        QTest::addColumn<int>("controller");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Bank MSB";
        QTest::newRow("1") << 1 << "Modulation";
        QTest::newRow("7") << 7 << "Volume";
        QTest::newRow("10") << 10 << "PAN";
        QTest::newRow("11") << 11 << "Expression";
        QTest::newRow("64") << 64 << "Pedal (Sustain)";
        QTest::newRow("66") << 66 << "Pedal-Sostenuto";
        QTest::newRow("84") << 84 << "Portamento Ctrl";
        QTest::newRow("101") << 101 << "RPN MSB";
        QTest::newRow("121") << 121 << "Reset Cntrl";
        QTest::newRow("127") << 127 << "Poly On";
        QTest::newRow("3 unnamed") << 3 << "***";
        QTest::newRow("70 unnamed") << 70 << "***";
        QTest::newRow("119 unnamed") << 119 << "***";
        QTest::newRow("-1") << -1 << "Invalid CC";
        QTest::newRow("128") << 128 << "Invalid CC";
    }
    void controllerNames()
    {
        QFETCH(int, controller);
        QFETCH(QString, name);
        QCOMPARE(MidiNames::controllerName(controller), name);
        QCOMPARE(window->getMidiCCName(controller), name);
    }

    // The unnamed numbers are exactly 3, 9, 12-31, 33-37, 39-63, 68, 70, 75-83, 85-90, 102-119.
    void unnamedControllersAreExactlyTheListedRanges()
    {
        // Single unnamed numbers; the ranges below are inclusive at both ends. In total 4 + 20 + 5
        // + 25 + 9 + 6 + 18 = 87 unnamed numbers, leaving 41 named.
        QSet<int> expected = {3, 9, 68, 70};
        const std::initializer_list<std::pair<int, int>> ranges = {{12, 31}, {33, 37}, {39, 63},
                                                                   {75, 83}, {85, 90}, {102, 119}};
        for (const auto& range : ranges)
            for (int n = range.first; n <= range.second; ++n)
                expected << n;
        QSet<int> unnamed;
        // Scans the whole valid range. Comparing sets catches both a number missing from the list
        // and an extra "***".
        for (int n = 0; n < 128; ++n)
            if (MidiNames::controllerName(n) == "***")
                unnamed << n;
        QCOMPARE(unnamed, expected);
    }

    // Controller entries take the form "n) name". Unlike populateNoteComboBox, a second call adds
    // another 128 entries instead of replacing the list.
    void populateComboBoxAppends()
    {
        QComboBox box;
        window->populateComboBox(&box);
        QCOMPARE(box.count(), 128);
        QCOMPARE(box.itemText(0), QString("0) Bank MSB"));
        QCOMPARE(box.itemText(3), QString("3) ***"));
        QCOMPARE(box.itemText(127), QString("127) Poly On"));
        window->populateComboBox(&box);
        QCOMPARE(box.count(), 256);
        // The second batch of 128 must equal the first, entry for entry.
        QCOMPARE(itemTexts(&box).mid(128), itemTexts(&box).mid(0, 128));
    }

    // The number is read from before the first ")" with surrounding blanks allowed. Any text
    // without ")", with nothing before it, or with non-digits there gives -1. For example, "12) x)
    // y" gives 12.
    void extractNumberFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("named entry") << "64) Pedal (Sustain)" << 64;
        QTest::newRow("unnamed entry") << "3) ***" << 3;
        QTest::newRow("blanks around the number") << "  7 ) Volume" << 7;
        QTest::newRow("first parenthesis counts") << "12) x) y" << 12;
        QTest::newRow("plain number") << "64" << -1;
        QTest::newRow("no number") << "Volume) 7" << -1;
        QTest::newRow("nothing before it") << ") Volume" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("digits and letters") << "6a) x" << -1;
    }
    void extractNumberFromString()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(window->extractNumberFromString(text), number);
    }
};

// QTEST_MAIN builds the application object and runs the private slots in declaration order. The
// moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMidiNames)
#include "tst_midi_names.moc"
