// Preset files through the real window: the File menu's dialogs, Save As and Save into
// one window and Load into another, the order that spares the range warnings, and the
// files that cannot be loaded or written.
#include "app/widget.h"
#include "curve/mycustomplot.h"
#include "engine/storage/preset_file.h"
#include "storage/read_only_folder.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/window_fixture.h"
#include "engine/upgrade/download_server.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Values = QMap<QString, int>;

namespace {

// What one menu command showed: its file dialog and the message boxes after it.
struct Outcome {
    // Set only when a QFileDialog appeared, so a test can tell a cancelled dialog from one that
    // never opened.
    bool dialogShown = false;
    // Read from the dialog before it is answered. A lowercase "configuration files" filter marks
    // the Save As path and "Configuration files" marks a plain Save.
    QString dialogTitle;
    QStringList filters;
    // Kept in the order the boxes appeared; pairText joins them into the one string the tests
    // compare.
    QList<QPair<QString, QString>> boxes; // title, text
};

// Flattens the groups PresetFile::keysToWrite returns into one list of control names, in group
// order.
QStringList keysOf(PresetFile::Variant variant)
{
    QStringList keys;
    for (const PresetFile::Group& group : PresetFile::keysToWrite(variant))
        keys << group.keys;
    return keys;
}

QStringList everyKey()
{
    // The Save As keys plus Message_Number_2. The tests below show that a Save As file lacks
    // Message_Number_2 and a plain Save file holds it, so this covers both files.
    return keysOf(PresetFile::Variant::SaveAs) << QStringLiteral("Message_Number_2");
}

// An empty list gives an empty string, so comparing against QString() asserts that no box was
// shown at all; one warning gives e.g. "Warning: No file selected!".
QString pairText(const QList<QPair<QString, QString>>& boxes)
{
    QStringList lines;
    for (const auto& box : boxes)
        lines << box.first + QStringLiteral(": ") + box.second;
    return lines.join(QStringLiteral(" | "));
}

} // namespace

// The tests depend on their order, which QtTest takes from the slot declarations: later tests open
// files that earlier ones wrote (full_save_as.ini, full_save.ini) and rely on the save name the
// source window remembers.
class TestPresets : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed after every other member.
    FakeDeviceEnumerator bus;
    // Holds every file the tests write; QTemporaryDir removes it with its contents when the test
    // object is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<Widget> source; // saves
    std::unique_ptr<Widget> target; // loads

    // The form's combo box of that name (the window's dialogs have form objects too).
    static QComboBox* formBox(Widget* w, const QString& name)
    {
        // findChildren searches recursively and also finds dialogs the window owns. Comparing
        // window() keeps only controls whose top-level window is the main window. The first match
        // wins, and nullptr means no such control.
        const auto boxes = w->findChildren<QComboBox*>(name);
        for (QComboBox* b : boxes)
            if (b->window() == w)
                return b;
        return nullptr;
    }
    // The invert boxes are kept as 0 (not ticked) and 1 (ticked).
    static QCheckBox* formCheckBox(Widget* w, const QString& name)
    {
        // The same window filter as formBox, for check boxes.
        for (QCheckBox* b : w->findChildren<QCheckBox*>(name))
            if (b->window() == w)
                return b;
        return nullptr;
    }
    static int valueOf(Widget* w, const QString& name)
    {
        // A check box of that name takes priority and reads as 0 or 1; any other name is read as a
        // combo box's current index.
        if (QCheckBox* check = formCheckBox(w, name))
            return check->isChecked() ? 1 : 0;
        return box(w, name)->currentIndex();
    }
    static QComboBox* box(Widget* w, const QString& name)
    {
        QComboBox* found = formBox(w, name);
        // qFatal aborts the whole run rather than failing one test, so a misspelled key stops
        // every later test too.
        if (!found)
            qFatal("no combo box %s", qPrintable(name));
        return found;
    }

    static QAction* action(Widget* w, const char* text)
    {
        // Matches the exact action text, mnemonic ampersand included; the first match wins.
        for (QAction* a : w->findChildren<QAction*>())
            if (a->text() == QLatin1String(text))
                return a;
        qFatal("no action %s", text);
        // Never reached after qFatal; the return only satisfies the signature.
        return nullptr;
    }

    // Runs a command; its file dialog gets fileName (empty: Cancel), message boxes their
    // first button.
    static Outcome run(const std::function<void()>& command, const QString& fileName)
    {
        // Collects whatever the command shows; the watcher answers each dialog so the command
        // cannot block waiting for a user.
        Outcome out;
        // Captures out and fileName by reference; this is sound because the watcher lives only
        // inside this function.
        ModalWatcher watcher([&](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                out.dialogShown = true;
                out.dialogTitle = files->windowTitle();
                out.filters = files->nameFilters();
                // An empty name stands for the user pressing Cancel, through reject().
                if (fileName.isEmpty()) {
                    files->reject();
                } else {
                    ModalWatcher::chooseFile(files, fileName); // a refused name shows in the boxes
                }
            } else if (auto* message = qobject_cast<QMessageBox*>(dialog)) {
                out.boxes << qMakePair(message->windowTitle(), message->text());
                // Clicks the first button, which the tests treat as the box's answer.
                message->buttons().value(0)->click();
            } else {
                // Any other dialog is closed unanswered so it cannot hold up the command.
                dialog->close();
            }
        });
        // Armed before the command runs, because the dialogs appear while the command is still
        // executing.
        watcher.answerAll();
        command();
        return out;
    }
    Outcome run(Widget* w, const char* menuText, const QString& fileName)
    {
        // Aborts the run if no action carries that text.
        QAction* a = action(w, menuText);
        return run([a] { a->trigger(); }, fileName);
    }

    static Values valuesOf(Widget* w, const QStringList& keys)
    {
        // Values is a QMap keyed by control name, so a repeated key keeps only its last value.
        Values values;
        for (const QString& key : keys)
            values.insert(key, valueOf(w, key));
        return values;
    }

    // Only expected keys are checked, so extra keys in actual never count. A key missing from
    // actual reads -100 in the check and so always differs. Example: expected Pedal_Number 5
    // against an actual 0 gives "Pedal_Number: expected 5, got 0".
    static QString differences(const Values& expected, const Values& actual)
    {
        QStringList lines;
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            if (actual.value(it.key(), -100) != it.value())
                lines << QStringLiteral("%1: expected %2, got %3")
                             .arg(it.key())
                             .arg(it.value())
                             .arg(actual.value(it.key()));
        return lines.join(QStringLiteral("; "));
    }

    // Picks the entries in the order given, with no warning expected on the way.
    static void pick(Widget* w, const QList<QPair<QString, int>>& picks)
    {
        // Answers any box with "OK" and records it; the order of picks matters because each pick
        // must leave the form valid on its own.
        ModalWatcher warnings("OK");
        warnings.answerAll();
        for (const auto& p : picks)
            box(w, p.first)->setCurrentIndex(p.second);
        // On failure, the titles of the boxes that did appear become the message.
        QVERIFY2(warnings.history().isEmpty(), qPrintable(warnings.titles().join(", ")));
    }

    // A state far from a new window's: pitch bend with a 14-bit trigger level, switch
    // NOTE in Toggle mode, hi-hat CC, values on every page.
    static void configureSource(Widget* w)
    {
        // Selectors come before the values they govern. Index 300 of expression_trigger_level only
        // exists once expression_comboBox0 is 2, because the list then holds 16384 entries. Each
        // minimum/maximum pair is ordered so that it is never inverted along the way.
        pick(w, {{"Message_Number", 7},
                 {"Message_Number_2", 9},
                 {"Pedal_Number", 5},
                 {"expression_comboBox0", 2},
                 {"expression_trigger_level", 300},
                 {"expression_press_note", 40},
                 {"expression_release_note", 41},
                 {"expression_cc_comboBox_gain", 60},
                 {"expression_cc_comboBox_chl", 3},
                 {"expression_cc_comboBox_ctl", 11},
                 {"expression_cc_comboBox_valmax", 110},
                 {"expression_cc_comboBox_valmin", 20},
                 {"expression_cc_comboBox_ql", 45},
                 {"expression_note_comboBox_gain", 61},
                 {"expression_note_comboBox_chl", 4},
                 {"expression_note_comboBox_ctl", 60},
                 {"expression_note_comboBox_valmax", 100},
                 {"expression_note_comboBox_valmin", 21},
                 {"expression_note_comboBox_ql", 46},
                 {"expression_pitch_comboBox_gain", 62},
                 {"expression_pitch_comboBox_chl", 5},
                 {"expression_pitch_comboBox_valmax", 15000},
                 {"expression_pitch_comboBox_valmin", 1000},
                 {"expression_pitch_comboBox_ql", 47},
                 {"expression_ch_comboBox_gain", 63},
                 {"expression_ch_comboBox_chl", 6},
                 {"expression_ch_comboBox_val2", 99},
                 {"expression_ch_comboBox_val1", 22},
                 {"expression_ch_comboBox_ql", 48},
                 {"switch_comboBox0", 2},
                 {"switch_cc_comboBox_chl", 7},
                 {"switch_cc_comboBox_ctl", 64},
                 {"switch_cc_comboBox_valmin", 23},
                 {"switch_cc_comboBox_valmax", 98},
                 {"switch_note_comboBox_chl", 8},
                 {"switch_note_comboBox_nno", 62},
                 {"switch_note_comboBox_valmin", 24},
                 {"switch_note_comboBox_valmax", 97},
                 {"switch_pc_comboBox_chl", 9},
                 {"switch_pc_comboBox_valmin", 25},
                 {"switch_pc_comboBox_valmax", 96},
                 {"switch_cc_comboBox_mode", 1},
                 {"hat_comboBox0", 0},
                 {"hat_trigger_level", 33},
                 {"hat_press_note", 42},
                 {"hat_release_note", 43},
                 {"hat_cc_comboBox_gain", 64},
                 {"hat_cc_comboBox_chl", 10},
                 {"hat_cc_comboBox_ctl", 4},
                 {"hat_cc_comboBox_valmin", 26},
                 {"hat_cc_comboBox_valmax", 95},
                 {"hat_cc_comboBox_ql", 49},
                 {"hat_note_comboBox_gain", 65},
                 {"hat_note_comboBox_chl", 11},
                 {"hat_note_comboBox_ctl", 46},
                 {"hat_note_comboBox_valmin", 27},
                 {"hat_note_comboBox_valmax", 94},
                 {"hat_note_comboBox_ql", 51},
                 {"pendal_type_comboBox0", 1}});
        // pick handles combo boxes only, so the invert boxes are set directly. configureOther sets
        // the opposite, so every check box differs between the two states.
        for (const char* name : {"ex_Evert_checkBox", "ht_Evert_checkBox"})
            formCheckBox(w, name)->setChecked(true);
        formCheckBox(w, "sw_Evert_checkBox")->setChecked(false);
    }

    // Other values: expression CC, switch PC in Single mode, hi-hat NOTE.
    static void configureOther(Widget* w)
    {
        // The opposite of configureSource's invert boxes.
        for (const char* name : {"ex_Evert_checkBox", "ht_Evert_checkBox"})
            formCheckBox(w, name)->setChecked(false);
        formCheckBox(w, "sw_Evert_checkBox")->setChecked(true);
        // switch_cc_comboBox_mode 0 comes before the switch values, so the inverted switch_pc
        // (120) and switch_cc (10) values raise no warning. Each min-0, max, min sequence lowers
        // the minimum first, so the new maximum never falls below it.
        pick(w, {{"pendal_type_comboBox0", 2},
                 {"Message_Number", 1},
                 {"Message_Number_2", 2},
                 {"Pedal_Number", 1},
                 {"switch_cc_comboBox_mode", 0},
                 {"expression_comboBox0", 1},
                 {"expression_comboBox0", 0},
                 {"expression_cc_comboBox_valmin", 0},
                 {"expression_cc_comboBox_valmax", 50},
                 {"expression_cc_comboBox_valmin", 5},
                 {"expression_cc_comboBox_ctl", 90},
                 {"expression_trigger_level", 7},
                 {"switch_comboBox0", 1},
                 {"switch_pc_comboBox_valmin", 120},
                 {"switch_cc_comboBox_valmax", 10},
                 {"hat_comboBox0", 1},
                 {"hat_note_comboBox_valmin", 0},
                 {"hat_note_comboBox_valmax", 3},
                 {"hat_note_comboBox_valmin", 2},
                 {"hat_trigger_level", 1}});
    }

    static void handshake(Widget* w)
    {
        // Delivers a reply tagged HandshakeReply straight to the window's slot, with no device
        // involved. loadIntoAFreshWindow's window skips this step and has no pedal numbers.
        w->pedalMidiDataSlot({Protocol::HandshakeReply, QByteArray::fromHex("F0 00 21 5E 01 09 F7")});
    }

    // No suffix is added here; ".ini" is appended only by the application's save path.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        DownloadServer::setBaseAddressForTesting(
            QStringLiteral("https://127.0.0.1:9")); // nothing answers there
        // Stops at once if the folder could not be created, since every test writes into it.
        QVERIFY(dir.isValid());
        source = std::make_unique<Widget>();
        target = std::make_unique<Widget>();
        source->show();
        target->show();
        // Both windows take the handshake, so their Pedal_Number lists are filled, unlike a window
        // that is not connected.
        handshake(source.get());
        handshake(target.get());
    }

    void cleanupTestCase()
    {
        // The windows are destroyed here, at the end of the run, before the test object itself
        // goes.
        source.reset();
        target.reset();
    }

    void everyKeyIsAControl()
    {
        // Every key the tests read must name a form control. Otherwise valueOf would qFatal in the
        // middle of a later test; here the failure names the key instead.
        for (const QString& key : everyKey())
            QVERIFY2(formBox(source.get(), key) || formCheckBox(source.get(), key), qPrintable(key));
    }

    // "Save File" before any save behaves as "Save File As".
    void saveRightAfterStartIsSaveAs()
    {
        // The target has never saved, so Save shows the Save As dialog. "first" has no suffix and
        // is written as first.ini, with the Save As key set: Pedal_Number in, Message_Number_2
        // out.
        const Outcome out = run(target.get(), "Save File", file("first"));
        QVERIFY(out.dialogShown);
        QCOMPARE(out.dialogTitle, QString("Save configuration"));
        QCOMPARE(out.filters, QStringList{"configuration files (*.ini)"});
        QCOMPARE(pairText(out.boxes), QString("Success: Configuration file saved successfully."));
        QVERIFY(QFile::exists(file("first.ini")));
        QSettings written(file("first.ini"), QSettings::IniFormat);
        QVERIFY(written.contains("Expression/Pedal_Number"));
        QVERIFY(!written.contains("Switch/Message_Number_2"));
    }

    void saveAsThenSaveThenLoad()
    {
        configureSource(source.get());
        // The snapshot is taken before saving, so it is what both files should restore.
        const Values saved = valuesOf(source.get(), everyKey());

        // Given without a suffix; the application writes full_save_as.ini.
        Outcome out = run(source.get(), "Save File As", file("full_save_as"));
        QCOMPARE(out.dialogTitle, QString("Save configuration"));
        QCOMPARE(out.filters, QStringList{"configuration files (*.ini)"});
        QCOMPARE(pairText(out.boxes), QString("Success: Configuration file saved successfully."));

        // With a name chosen before, Save asks again, with its own filter, and says nothing.
        out = run(source.get(), "Save File", file("full_save.ini"));
        QCOMPARE(out.dialogTitle, QString("Save configuration"));
        QCOMPARE(out.filters, QStringList{"Configuration files (*.ini)"});
        QCOMPARE(pairText(out.boxes), QString());
        QSettings written(file("full_save.ini"), QSettings::IniFormat);
        // A plain Save writes the other key set, and 9 is the index configureSource picked for
        // Message_Number_2.
        QVERIFY(!written.contains("Expression/Pedal_Number"));
        QCOMPARE(written.value("Switch/Message_Number_2").toInt(), 9);

        // Each file lacks one key. The control for that key is expected to read 0 after loading,
        // not the 2 or 1 that configureOther gave it.
        const struct {
            const char* name;
            const char* missing;
        } files[] = {{"full_save_as.ini", "Message_Number_2"}, {"full_save.ini", "Pedal_Number"}};
        for (const auto& f : files) {
            // Reset to the other state before each load, so any value that failed to load shows up
            // as a difference.
            configureOther(target.get());
            out = run(target.get(), "Open File", file(QLatin1String(f.name)));
            QCOMPARE(out.dialogTitle, QString("Load configuration"));
            QCOMPARE(out.filters, QStringList{"configuration files (*.ini)"});
            QCOMPARE(pairText(out.boxes), QString()); // no message, no range warning
            Values expected = saved;
            expected.insert(QLatin1String(f.missing), 0);
            QCOMPARE(differences(expected, valuesOf(target.get(), everyKey())), QString());
            // The pages follow the loaded selectors, the pedal type included.
            QCOMPARE(target->findChild<QStackedWidget*>("pedal_type_stack")->currentIndex(), 1);
            // 2^14 = 16384 entries: the pitch-bend selector loaded from the file gives the trigger
            // level its 14-bit list.
            QCOMPARE(box(target.get(), "expression_trigger_level")->count(), 16384);
            QCOMPARE(target->findChild<QStackedWidget*>("expression_stackedWidget")->currentIndex(), 2);
            QCOMPARE(target->findChild<QStackedWidget*>("switch_stackedWidget")->currentIndex(), 1);
            QCOMPARE(target->findChild<QStackedWidget*>("hat_stackedWidget")->currentIndex(), 0);
        }
    }

    // A window that is not connected has no pedal numbers: that is no fault of the file.
    // The expression curve editor shows the event shown, not the last curve read.
    void loadIntoAFreshWindow()
    {
        // Never takes the handshake, and is destroyed at the end of this test.
        Widget fresh;
        const Outcome out = run(&fresh, "Open File", file("full_save_as.ini"));
        QCOMPARE(pairText(out.boxes), QString());
        // The Pedal_Number list stays empty although the file holds a value, and no warning is
        // shown for it.
        QCOMPARE(box(&fresh, "Pedal_Number")->count(), 0);
        QCOMPARE(box(&fresh, "expression_comboBox0")->currentIndex(), 2);
        auto* plot = fresh.findChild<QWidget*>("widget_13")->findChild<MyCustomPlot*>();
        QVERIFY(plot);
        // The plot holds combo index minus 50. With the pitch page selected, gain index 62 from
        // configureSource becomes 12.0 and curve index 47 becomes -3.0.
        QCOMPARE(plot->curveValue, double(box(&fresh, "expression_pitch_comboBox_ql")->currentIndex() - 50));
        QCOMPARE(plot->gainValue, double(box(&fresh, "expression_pitch_comboBox_gain")->currentIndex() - 50));
    }

    void suffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // A name without a suffix gets ".ini"; a name that already has one is kept in any letter
        // case.
        QTest::newRow("appended") << "plain"
                                  << "plain.ini";
        QTest::newRow("upper case kept") << "UPPER.INI"
                                         << "UPPER.INI";
    }
    void suffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        const Outcome out = run(source.get(), "Save File As", file(chosen));
        QCOMPARE(pairText(out.boxes), QString("Success: Configuration file saved successfully."));
        QVERIFY(QFile::exists(file(written)));
        // The suffix must not be doubled, as in UPPER.INI.ini.
        QVERIFY(!QFile::exists(file(written + ".ini")));
    }

    // A cancelled save dialog warns, writes nothing and forgets the name, so the next
    // "Save File" is a "Save File As" again.
    void cancelledSave()
    {
        // Relies on saveAsThenSaveThenLoad having given the source window a remembered name.
        QVERIFY(QFile::exists(file("full_save.ini"))); // a name was chosen before
        // Listed before and compared after, to show that the cancel wrote no file at all.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        Outcome out = run(source.get(), "Save File", QString());
        QVERIFY(out.dialogShown);
        QCOMPARE(pairText(out.boxes), QString("Warning: No file selected!"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);

        out = run(source.get(), "Save File", file("after_cancel"));
        // The lowercase filter shows that the Save ran as Save As, so the earlier cancel had
        // dropped the remembered name.
        QCOMPARE(out.filters, QStringList{"configuration files (*.ini)"});
        QCOMPARE(pairText(out.boxes), QString("Success: Configuration file saved successfully."));

        // A cancelled Save As warns too, whereas a cancelled load shows nothing.
        out = run(source.get(), "Save File As", QString());
        QCOMPARE(pairText(out.boxes), QString("Warning: No file selected!"));
    }

    void cancelledLoad()
    {
        configureOther(target.get());
        // The snapshot lets the test show that cancelling the load changed no control.
        const Values before = valuesOf(target.get(), everyKey());
        const Outcome out = run(target.get(), "Open File", QString());
        QVERIFY(out.dialogShown);
        QCOMPARE(pairText(out.boxes), QString());
        QCOMPARE(differences(before, valuesOf(target.get(), everyKey())), QString());
    }

    void legacyButtons()
    {
        // Both sit in the hidden legacy group and are enabled while connected.
        QPushButton* open = target->findChild<QPushButton*>("openButton");
        QPushButton* save = target->findChild<QPushButton*>("saveButton");
        // Enabled explicitly because click() on a disabled button does nothing and no dialog would
        // open.
        open->setEnabled(true);
        save->setEnabled(true);
        // Cancelled at once; only the title of each dialog is checked.
        Outcome out = run([open] { open->click(); }, QString());
        QCOMPARE(out.dialogTitle, QString("Load configuration"));
        out = run([save] { save->click(); }, QString());
        QCOMPARE(out.dialogTitle, QString("Save configuration"));
    }

    // A file without a group leaves that group's pages as they are: an empty file
    // changes nothing.
    void emptyFileChangesNothing()
    {
        // A file of zero bytes.
        QFile empty(file("empty.ini"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // Brought to a known state, so any change the load made would show in differences.
        configureSource(target.get());
        const Values before = valuesOf(target.get(), everyKey());
        const Outcome out = run(target.get(), "Open File", file("empty.ini"));
        QCOMPARE(pairText(out.boxes), QString());
        QCOMPARE(differences(before, valuesOf(target.get(), everyKey())), QString());
    }

    // The minimum goes first when it lies below the maximum shown, else the maximum: no
    // range warning either way.
    void pairsLoadWithoutWarnings_data()
    {
        // The maximum shown before loading. The file's pairs are 100 and 110: with 127 the minimum
        // 100 already fits and goes first; with 20 the maximum 110 must go first.
        QTest::addColumn<int>("shownMax");
        QTest::newRow("editor shows 0 ... 127") << 127;
        QTest::newRow("editor shows 0 ... 20") << 20;
    }
    void pairsLoadWithoutWarnings()
    {
        QFETCH(int, shownMax);
        const QString path = file("pairs.ini");
        // Removed so that QSettings starts from an empty file and does not keep keys from an
        // earlier row.
        QFile::remove(path);
        {
            // Scoped so that its destructor writes the file to disk before the load opens it.
            QSettings settings(path, QSettings::IniFormat);
            for (const char* key :
                 {"Expression/expression_cc_comboBox_val", "Expression/expression_note_comboBox_val",
                  "Switch/switch_cc_comboBox_val", "Switch/switch_pc_comboBox_val",
                  "Hat/hat_cc_comboBox_val"}) {
                // Builds keys such as Expression/expression_cc_comboBox_valmin and its max.
                settings.setValue(QLatin1String(key) + "min", 100);
                settings.setValue(QLatin1String(key) + "max", 110);
            }
            // The channel pair uses val1/val2 names instead of min/max.
            settings.setValue("Expression/expression_ch_comboBox_val1", 100);
            settings.setValue("Expression/expression_ch_comboBox_val2", 110);
            settings.setValue("Expression/expression_pitch_comboBox_valmin", 100);
            settings.setValue("Expression/expression_pitch_comboBox_valmax", 110);
            for (const char* key : {"Switch/switch_cc_comboBox_mode", "Switch/switch_note_comboBox_mode",
                                    "Switch/switch_pc_comboBox_mode"})
                settings.setValue(QLatin1String(key), 1); // Toggle: the switch pages check their pairs
        }
        configureOther(target.get());
        // Toggle mode makes the switch pages check their pairs during the picks as well, and it is
        // picked before the values.
        QList<QPair<QString, int>> shown = {{"switch_cc_comboBox_mode", 1}};
        const QStringList maxima = {"expression_cc_comboBox_valmax", "expression_note_comboBox_valmax",
                                    "expression_ch_comboBox_val2",   "expression_pitch_comboBox_valmax",
                                    "switch_cc_comboBox_valmax",     "switch_pc_comboBox_valmax",
                                    "hat_cc_comboBox_valmax"};
        // Example: expression_ch_comboBox_val2 gives expression_ch_comboBox_val1, and
        // hat_cc_comboBox_valmax drops "max" to give hat_cc_comboBox_valmin.
        const auto minimumOf = [](const QString& maxKey) {
            return maxKey.endsWith(QLatin1String("val2"))
                       ? maxKey.left(maxKey.size() - 1) + QLatin1Char('1')
                       : maxKey.left(maxKey.size() - 3) + QStringLiteral("min");
        };
        for (const QString& key : maxima) {
            // The minimum goes to 0 before the maximum goes to shownMax, so no pick leaves a pair
            // inverted.
            shown << qMakePair(minimumOf(key), 0);
            shown << qMakePair(key, shownMax);
        }
        pick(target.get(), shown);

        const Outcome out = run(target.get(), "Open File", path);
        QCOMPARE(pairText(out.boxes), QString());
        for (const QString& key : maxima) {
            // Both members of every pair must hold the file's values after the load.
            QCOMPARE(box(target.get(), minimumOf(key))->currentIndex(), 100);
            QCOMPARE(box(target.get(), key)->currentIndex(), 110);
        }
    }

    // A switch page in Single mode leaves its hidden pair unchecked, so it may stand
    // inverted; a preset in Toggle mode still loads without a warning.
    void invertedHiddenSwitchPair()
    {
        const QString path = file("toggle_pairs.ini");
        QFile::remove(path);
        {
            QSettings settings(path, QSettings::IniFormat);
            for (const char* event : {"cc", "note", "pc"}) {
                settings.setValue(QStringLiteral("Switch/switch_%1_comboBox_mode").arg(QLatin1String(event)),
                                  1);
                settings.setValue(
                    QStringLiteral("Switch/switch_%1_comboBox_valmin").arg(QLatin1String(event)), 100);
                settings.setValue(
                    QStringLiteral("Switch/switch_%1_comboBox_valmax").arg(QLatin1String(event)), 110);
            }
            settings.setValue("Switch/switch_stop_comboBox_mode",
                              1); // Toggle there too, as the mirror keeps it
            settings.setValue("Switch/switch_start_comboBox_mode", 1);
        }
        // Single mode goes first, so the inverted pairs picked next (120 over 20) raise no
        // warning.
        QList<QPair<QString, int>> shown = {{"switch_cc_comboBox_mode", 0}};
        for (const char* event : {"cc", "note", "pc"}) {
            shown << qMakePair(QStringLiteral("switch_%1_comboBox_valmin").arg(QLatin1String(event)), 120);
            shown << qMakePair(QStringLiteral("switch_%1_comboBox_valmax").arg(QLatin1String(event)), 20);
        }
        pick(target.get(), shown);

        // The load must turn each mode to Toggle and reach 100/110 without a range warning, even
        // though the pairs stand inverted at 120/20.
        const Outcome out = run(target.get(), "Open File", path);
        QCOMPARE(pairText(out.boxes), QString());
        for (const char* event : {"cc", "note", "pc"}) {
            QCOMPARE(box(target.get(), QStringLiteral("switch_%1_comboBox_mode").arg(QLatin1String(event)))
                         ->currentIndex(),
                     1);
            QCOMPARE(box(target.get(), QStringLiteral("switch_%1_comboBox_valmin").arg(QLatin1String(event)))
                         ->currentIndex(),
                     100);
            QCOMPARE(box(target.get(), QStringLiteral("switch_%1_comboBox_valmax").arg(QLatin1String(event)))
                         ->currentIndex(),
                     110);
        }
    }

    void unreadableFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // sizeof minus one drops the literal's terminating null; the explicit length keeps the
        // embedded nulls.
        static const char picture[] = "\x89PNG\r\n\x1a\n\0\0\0IHDR\0\0\0\x10\xff\xfe";
        QTest::newRow("picture") << QByteArray(picture, int(sizeof picture) - 1);
        // The first group header has no closing bracket.
        QTest::newRow("unterminated group") << QByteArray("[Expression\nMessage_Number=3\n[Switch]\nx=1\n");
        // Holds only a General group and none of the preset groups.
        QTest::newRow("no preset groups") << QByteArray("[General]\nexpression_comboBox0=2\n");
    }
    void unreadableFilesChangeNothing()
    {
        QFETCH(QByteArray, contents);
        // Spaces in the data tag become underscores, e.g. bad_unterminated_group.ini.
        const QString path =
            file(QStringLiteral("bad_%1.ini").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile f(path);
        // Truncate so that rewriting a file left by an earlier run leaves no old bytes behind.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
        f.close();
        configureOther(target.get());
        const Values before = valuesOf(target.get(), everyKey());
        const Outcome out = run(target.get(), "Open File", path);
        // Exactly one warning, naming the file in native separators, and no success message.
        QCOMPARE(out.boxes.size(), 1);
        QCOMPARE(out.boxes.at(0).first, QString("Warning"));
        QVERIFY2(out.boxes.at(0).second.contains(QDir::toNativeSeparators(path)),
                 qPrintable(out.boxes.at(0).second));
        QVERIFY(!out.boxes.at(0).second.contains("saved successfully"));
        QCOMPARE(differences(before, valuesOf(target.get(), everyKey())), QString());
    }

    // A value that is no number reads as 0; values outside a list leave their control as
    // it was, the rest loads, and one warning names the keys.
    void badValuesInAGoodFile()
    {
        // Reconfigured and saved afresh, so the file holds the full configureSource state before
        // it is altered.
        configureSource(source.get());
        Outcome out = run(source.get(), "Save File As", file("to_spoil"));
        QCOMPARE(pairText(out.boxes), QString("Success: Configuration file saved successfully."));
        {
            QSettings settings(file("to_spoil.ini"), QSettings::IniFormat);
            // Five numeric values the test expects to be refused as outside their lists, and one
            // text value the test expects to read as 0.
            settings.setValue("Expression/Message_Number", 16);
            settings.setValue("Expression/Pedal_Number", -5);
            settings.setValue("Expression/expression_pitch_comboBox_valmin", 20000);
            settings.setValue("Expression/expression_note_comboBox_ctl", "sixty");
            settings.setValue("Switch/switch_note_comboBox_nno", 300);
            settings.setValue("Switch/switch_pc_comboBox_chl", 16);
        }
        configureOther(target.get());
        const Values before = valuesOf(target.get(), everyKey());
        Values expected = valuesOf(source.get(), everyKey());
        // A Save As file lacks Message_Number_2, which again reads 0, as in
        // saveAsThenSaveThenLoad.
        expected.insert("Message_Number_2", 0);
        // Controls on pages that loading the events does not reset keep their values.
        for (const char* kept : {"Message_Number", "Pedal_Number", "expression_pitch_comboBox_valmin",
                                 "switch_note_comboBox_nno", "switch_pc_comboBox_chl"})
            expected.insert(QLatin1String(kept), before.value(QLatin1String(kept)));
        // "sixty" is no number, so it loads as index 0 rather than keeping the old value.
        expected.insert("expression_note_comboBox_ctl", 0);

        out = run(target.get(), "Open File", file("to_spoil.ini"));
        // One warning lists the controls' labels, not their keys, in this order.
        QCOMPARE(
            pairText(out.boxes),
            QString(
                "Warning: These values lie outside the lists of their controls and were not loaded:\n"
                "Message number\nPedal number\nExpression Pitch Bend: Minimum value\nSwitch NOTE: Note number\n"
                "Switch PC: Channel"));
        QCOMPARE(differences(expected, valuesOf(target.get(), everyKey())), QString());
    }

    // A file that cannot be written is never reported as saved.
    void readOnlyFolder()
    {
        const QString folder = file("locked");
        ReadOnlyFolder locked(folder);
        // Skipped when ReadOnlyFolder reports that the folder is still writable.
        if (!locked.holds())
            QSKIP("this process can write into any folder");
        // The failed write warns instead of reporting success, and names the path with ".ini"
        // appended.
        Outcome out = run(source.get(), "Save File As", folder + "/preset");
        QCOMPARE(pairText(out.boxes),
                 QStringLiteral("Warning: The configuration file could not be written:\n%1")
                     .arg(QDir::toNativeSeparators(folder + "/preset.ini")));
        QVERIFY(!QFile::exists(folder + "/preset.ini"));

        // Unlike a cancel, a failed write keeps the chosen name, so this Save does not ask as Save
        // As.
        out = run(source.get(), "Save File", folder + "/again.ini");
        QCOMPARE(out.filters, QStringList{"Configuration files (*.ini)"}); // the name stayed: a real Save
        QCOMPARE(pairText(out.boxes),
                 QStringLiteral("Warning: The configuration file could not be written:\n%1")
                     .arg(QDir::toNativeSeparators(folder + "/again.ini")));
        QVERIFY(!QFile::exists(folder + "/again.ini"));
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order; the moc
// include is needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestPresets)
#include "tst_presets.moc"
