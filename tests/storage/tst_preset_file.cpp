// Preset files without a window: the keys of both save variants, writing and checking
// the file, and loading into stand-in controls (order, pairs, bad values, bad files).
#include "engine/storage/preset_file.h"

#include "storage/read_only_folder.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stand-ins for the window's combo boxes: indexes, list sizes and a log of the sets.
struct FakeControls {
    // Current index per control key; a key never set reads as 0 through currentIndex, so tests can
    // leave most controls out.
    QMap<QString, int> index;
    // List size per control key; a key not listed reports 128 entries, so indexes 0 to 127 fit
    // unless a test gives a smaller count.
    QMap<QString, int> count;
    QStringList log; // "key=value" in the order set

    // The callbacks capture this, so this object must outlive the returned Controls; tests keep
    // both in the same scope.
    PresetFile::Controls controls()
    {
        PresetFile::Controls c;
        c.count = [this](const QString& key) { return count.value(key, 128); };
        c.currentIndex = [this](const QString& key) { return index.value(key, 0); };
        // Each set both updates the index and appends to the log, so tests can check final values
        // and the order of the sets.
        c.setCurrentIndex = [this](const QString& key, int value) {
            index.insert(key, value);
            log << QStringLiteral("%1=%2").arg(key).arg(value);
        };
        return c;
    }
    // Returns the first log entry for the key, or -1 if it was never set. Matching on key plus '='
    // keeps one key from matching a longer key that starts with it.
    int position(const QString& key) const
    {
        for (int i = 0; i < log.size(); ++i)
            if (log.at(i).startsWith(key + QLatin1Char('=')))
                return i;
        return -1;
    }
};

// Flattens the groups in their written order; a key listed twice would appear twice, which
// variantsDifferInOneKey checks against.
QStringList allKeys(PresetFile::Variant variant)
{
    QStringList keys;
    for (const PresetFile::Group& group : PresetFile::keysToWrite(variant))
        keys << group.keys;
    return keys;
}

// QVERIFY returns only from this helper, so a failed open is recorded but the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

} // namespace

class TestPresetFile : public QObject
{
    Q_OBJECT

private:
    // One folder serves every slot and every data row, so tests that reuse a file name remove it
    // first.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Save As holds Pedal_Number, Save holds Message_Number_2, and apart from these the two key
    // sets must match with no key listed twice.
    void variantsDifferInOneKey()
    {
        const QStringList saveAs = allKeys(PresetFile::Variant::SaveAs);
        const QStringList save = allKeys(PresetFile::Variant::Save);
        QVERIFY(saveAs.contains("Pedal_Number"));
        QVERIFY(!saveAs.contains("Message_Number_2"));
        QVERIFY(save.contains("Message_Number_2"));
        QVERIFY(!save.contains("Pedal_Number"));
        QStringList a = saveAs, b = save;
        a.removeAll("Pedal_Number");
        b.removeAll("Message_Number_2");
        a.sort();
        b.sort();
        QCOMPARE(a, b);
        // The lists are already equal, so no duplicate in one means none in the other.
        QCOMPARE(a.removeDuplicates(), 0);
        // Loading reads every key of both.
        QStringList read;
        // A paired item supplies two keys, its own and pairedMax; both are counted so the sorted
        // list can equal the union of the two variants.
        for (const PresetFile::LoadGroup& group : PresetFile::loadOrder())
            for (const PresetFile::LoadItem& item : group.items)
                read << item.key << (item.pairedMax.isEmpty() ? QStringList() : QStringList{item.pairedMax});
        read.sort();
        QStringList both = saveAs + QStringList{"Message_Number_2"};
        both.sort();
        QCOMPARE(read, both);
    }

    // The rows expect the suffix to count only at the end of the file name and in any letter case;
    // a folder named x.ini or an inner .ini still gets .ini appended.
    void suffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "/tmp/preset"
                                   << "/tmp/preset.ini";
        QTest::newRow("suffix") << "/tmp/preset.ini"
                                << "/tmp/preset.ini";
        QTest::newRow("upper-case suffix") << "/tmp/PRESET.INI"
                                           << "/tmp/PRESET.INI";
        QTest::newRow("mixed case") << "/tmp/preset.Ini"
                                    << "/tmp/preset.Ini";
        QTest::newRow("suffix not at the end") << "/tmp/preset.ini.bak"
                                               << "/tmp/preset.ini.bak.ini";
        QTest::newRow("folder named .ini") << "/tmp/x.ini/preset"
                                           << "/tmp/x.ini/preset.ini";
    }
    void suffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(PresetFile::withIniSuffix(chosen), written);
    }

    // Every key written comes back into the control of the same name.
    void writeThenLoad_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("Save As") << true;
        QTest::newRow("Save") << false;
    }
    // Each variant is written with its own key set and then loaded, so both directions of the
    // round trip are checked.
    void writeThenLoad()
    {
        QFETCH(bool, saveAs);
        const auto variant = saveAs ? PresetFile::Variant::SaveAs : PresetFile::Variant::Save;
        const QStringList keys = allKeys(variant);
        QMap<QString, int> saved;
        // Since 7 and 100 share no factor, (i * 7 + 3) % 100 gives distinct values for any 100
        // consecutive keys (i = 0, 1, 2 give 3, 10, 17), so two swapped keys would show.
        for (int i = 0; i < keys.size(); ++i)
            saved.insert(keys.at(i), (i * 7 + 3) % 100);
        const QString file = path(saveAs ? "all_save_as.ini" : "all_save.ini");
        QVERIFY(PresetFile::write(file, variant, [&](const QString& key) { return saved.value(key); }));

        FakeControls target;
        // 101 is above any saved value (at most 99), so a key the load leaves alone cannot pass by
        // chance.
        for (const QString& key : allKeys(PresetFile::Variant::SaveAs) + QStringList{"Message_Number_2"})
            target.index.insert(key, 101); // other values everywhere
        const PresetFile::LoadResult result = PresetFile::load(file, target.controls());
        QVERIFY(result.readable);
        // Every saved value is below the default count of 128, so nothing may be rejected.
        QCOMPARE(result.skipped, QStringList());
        for (const QString& key : keys)
            QVERIFY2(target.index.value(key) == saved.value(key), qPrintable(key));
        // The key the variant lacks reads as 0.
        QCOMPARE(target.index.value(saveAs ? "Message_Number_2" : "Pedal_Number"), 0);
    }

    // The old file holds a key the Save variant lacks, a foreign key and a foreign group; the test
    // expects none of them to survive the write.
    void writeReplacesAnOlderFile()
    {
        const QString file = path("replaced.ini");
        writeFile(file, "[Expression]\nPedal_Number=7\nforeign=1\n[Other]\nx=2\n");
        QVERIFY(PresetFile::write(file, PresetFile::Variant::Save, [](const QString&) { return 4; }));
        QSettings settings(file, QSettings::IniFormat);
        QVERIFY(!settings.contains("Expression/Pedal_Number"));
        QVERIFY(!settings.contains("Expression/foreign"));
        QVERIFY(!settings.contains("Other/x"));
        QCOMPARE(settings.value("Switch/Message_Number_2").toInt(), 4);
    }

    // The settings class reports the unreadable old contents as an error even after it
    // wrote the new ones; the file is checked instead.
    void writeOverAMalformedFile()
    {
        const QString file = path("malformed_before.ini");
        static const char picture[] = "\x89PNG\r\n\x1a\n\0\0\0junk\xff\xfe";
        // Subtracting 1 drops only the terminating null of the literal and keeps the embedded zero
        // bytes, which a plain char pointer conversion would cut at.
        writeFile(file, QByteArray(picture, int(sizeof picture) - 1));
        QVERIFY(PresetFile::write(file, PresetFile::Variant::SaveAs, [](const QString&) { return 2; }));
        QSettings settings(file, QSettings::IniFormat);
        // Reading the value back shows the new contents replaced the unreadable bytes.
        QCOMPARE(settings.value("Hat/hat_comboBox0").toInt(), 2);
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("folder is a file") << "file_not_folder/preset.ini";
        QTest::newRow("read-only folder") << "read_only/preset.ini";
    }
    // Both fixtures are made on every row: a plain file where a folder is needed, and a folder the
    // process should not be able to write into.
    void writeFailures()
    {
        QFETCH(QString, where);
        writeFile(path("file_not_folder"), "x");
        ReadOnlyFolder readOnly(path("read_only"));
        // If the folder does not restrict this process, the row has nothing to show and is
        // skipped.
        if (where.startsWith("read_only") && !readOnly.holds())
            QSKIP("this process can write into any folder");
        QVERIFY(
            !PresetFile::write(path(where), PresetFile::Variant::SaveAs, [](const QString&) { return 1; }));
        // A failed write must not leave a partial file behind.
        QVERIFY(!QFile::exists(path(where)));
    }

    // A pair is set so that the minimum never lies above the maximum on the way.
    void pairOrder_data()
    {
        QTest::addColumn<int>("shownMin");
        QTest::addColumn<int>("shownMax");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QStringList>("steps"); // what the pair's two boxes get, in order
        // New minimum 100 lies below the shown maximum 127, so setting it first keeps 100 at most
        // 127, then 110 follows.
        QTest::newRow("100 ... 110 over 0 ... 127: minimum first")
            << 0 << 127 << 100 << 110 << QStringList{"min=100", "max=110"};
        // Setting the minimum 100 first would put it above the shown maximum 20, so the maximum
        // 110 goes first.
        QTest::newRow("100 ... 110 over 0 ... 20: maximum first")
            << 0 << 20 << 100 << 110 << QStringList{"max=110", "min=100"};
        // The rows expect a new minimum equal to the shown maximum to be handled like one above
        // it.
        QTest::newRow("new minimum equal to the shown maximum: maximum first")
            << 0 << 100 << 100 << 110 << QStringList{"max=110", "min=100"};
        QTest::newRow("5 ... 8 over 0 ... 6: minimum first")
            << 0 << 6 << 5 << 8 << QStringList{"min=5", "max=8"};
        QTest::newRow("20 ... 30 over 40 ... 50: minimum first")
            << 40 << 50 << 20 << 30 << QStringList{"min=20", "max=30"};
        // A hidden pair of a switch page in Single mode may stand inverted.
        QTest::newRow("100 ... 110 over an inverted 120 ... 20: minimum steps down first")
            << 120 << 20 << 100 << 110 << QStringList{"min=20", "max=110", "min=100"};
        // The new maximum 110 is not below the shown minimum 105, so it can go first without
        // inverting the pair further.
        QTest::newRow("100 ... 110 over an inverted 105 ... 20: maximum first")
            << 105 << 20 << 100 << 110 << QStringList{"max=110", "min=100"};
    }
    // The same minimum and maximum go into four pairs; the one whose key holds _ch_ uses the
    // suffixes 1 and 2 in place of min and max.
    void pairOrder()
    {
        QFETCH(int, shownMin);
        QFETCH(int, shownMax);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QStringList, steps);
        const QString file = path("pair.ini");
        // Each data row writes the same file name, so the previous row's file is removed first.
        QFile::remove(file);
        {
            // The inner scope ends the QSettings object, which writes the file before load reads
            // it.
            QSettings settings(file, QSettings::IniFormat);
            for (const char* pair :
                 {"Expression/expression_cc_comboBox_val", "Expression/expression_ch_comboBox_val",
                  "Switch/switch_pc_comboBox_val", "Hat/hat_note_comboBox_val"}) {
                const QString key = QLatin1String(pair);
                const bool pressure = key.contains("_ch_");
                settings.setValue(key + (pressure ? "1" : "min"), min);
                settings.setValue(key + (pressure ? "2" : "max"), max);
            }
        }
        const QList<QPair<QString, QString>> pairs = {
            {"expression_cc_comboBox_valmin", "expression_cc_comboBox_valmax"},
            {"expression_ch_comboBox_val1", "expression_ch_comboBox_val2"},
            {"switch_pc_comboBox_valmin", "switch_pc_comboBox_valmax"},
            {"hat_note_comboBox_valmin", "hat_note_comboBox_valmax"}};
        FakeControls target;
        for (const auto& pair : pairs) {
            target.index.insert(pair.first, shownMin);
            target.index.insert(pair.second, shownMax);
        }
        QVERIFY(PresetFile::load(file, target.controls()).readable);
        for (const auto& pair : pairs) {
            QStringList got;
            // Log entries of the pair are relabelled min and max so one steps list fits all four
            // pairs; sets of other keys are ignored.
            for (const QString& line : qAsConst(target.log)) {
                if (line.startsWith(pair.first + '='))
                    got << "min=" + line.section('=', 1);
                else if (line.startsWith(pair.second + '='))
                    got << "max=" + line.section('=', 1);
            }
            QCOMPARE(got, steps);
        }
    }

    // Choosing an event resets the page's trigger level and notes, so the event comes
    // first; the hi-hat curves come last.
    void readingOrder()
    {
        const QString file = path("order.ini");
        // All values are 1 and every control starts at 0, so each loaded key shows up in the log
        // as a change.
        QVERIFY(PresetFile::write(file, PresetFile::Variant::SaveAs, [](const QString&) { return 1; }));
        FakeControls target;
        QVERIFY(PresetFile::load(file, target.controls()).readable);
        QVERIFY(target.position("expression_comboBox0") < target.position("expression_trigger_level"));
        QVERIFY(target.position("expression_comboBox0") < target.position("expression_release_note"));
        QVERIFY(target.position("hat_comboBox0") < target.position("hat_trigger_level"));
        QVERIFY(target.position("switch_comboBox0") < target.position("switch_cc_comboBox_mode"));
        QVERIFY(target.position("expression_comboBox1") < target.position("expression_note_comboBox_gain"));
        QVERIFY(target.position("hat_note_comboBox_valmax") < target.position("hat_cc_comboBox_ql"));
        // The two hi-hat ql curves must be the last two sets, cc before note.
        QCOMPARE(target.log.last(), QString("hat_note_comboBox_ql=1"));
        QCOMPARE(target.log.at(target.log.size() - 2), QString("hat_cc_comboBox_ql=1"));
    }

    // Traced through the counts: valmax 500 exceeds the default 128 and valmin -3 is negative, so
    // the pair is skipped and keeps 90 and 10; ctl "abc" becomes 0; chl -1 is kept as 5 and not
    // reported; gain 127 fits 128; mode 5 is out of range for a list of 5 and stays 1.
    void badValues()
    {
        const QString file = path("bad_values.ini");
        writeFile(file, "[Expression]\n"
                        "Message_Number=3\n"
                        "expression_cc_comboBox_valmax=500\n"
                        "expression_cc_comboBox_valmin=-3\n"
                        "expression_cc_comboBox_ctl=abc\n"
                        "expression_cc_comboBox_chl=-1\n"
                        "expression_cc_comboBox_gain=127\n"
                        "[Switch]\n"
                        "switch_cc_comboBox_mode=5\n"
                        "switch_comboBox0=2\n");
        FakeControls target;
        target.index = {{"expression_cc_comboBox_valmax", 90}, {"expression_cc_comboBox_valmin", 10},
                        {"expression_cc_comboBox_ctl", 33},    {"expression_cc_comboBox_chl", 5},
                        {"switch_cc_comboBox_mode", 1},        {"Pedal_Number", 2}};
        target.count = {{"switch_cc_comboBox_mode", 5}, {"Pedal_Number", 0}};
        const PresetFile::LoadResult result = PresetFile::load(file, target.controls());
        QVERIFY(result.readable);
        // The skipped keys follow the load order, minimum before maximum, not the order of the
        // file, which lists valmax first.
        QCOMPARE(result.skipped, (QStringList{"expression_cc_comboBox_valmin",
                                              "expression_cc_comboBox_valmax", "switch_cc_comboBox_mode"}));
        QCOMPARE(target.index.value("Message_Number"), 3);
        QCOMPARE(target.index.value("expression_cc_comboBox_valmax"), 90); // unchanged
        QCOMPARE(target.index.value("expression_cc_comboBox_valmin"), 10); // unchanged
        QCOMPARE(target.index.value("expression_cc_comboBox_ctl"), 0);     // no number: 0
        QCOMPARE(target.index.value("expression_cc_comboBox_chl"), 5);     // saved without a selection
        QCOMPARE(target.index.value("expression_cc_comboBox_gain"), 127);
        QCOMPARE(target.index.value("switch_cc_comboBox_mode"), 1); // LongPress not offered here
        QCOMPARE(target.index.value("switch_comboBox0"), 2);
        QCOMPARE(target.index.value("Pedal_Number"), 2);      // empty list, key missing
        QCOMPARE(target.index.value("hat_trigger_level"), 0); // missing: 0
        // A control with an empty list and no key in the file is never set and is not reported as
        // skipped.
        QVERIFY(target.position("Pedal_Number") < 0);
    }

    void files_data()
    {
        QTest::addColumn<QByteArray>("contents"); // "-": no file at all
        QTest::addColumn<bool>("readable");
        // An empty file counts as readable but, holding no group, changes nothing.
        QTest::newRow("empty file: nothing changes") << QByteArray() << true;
        static const char picture[] = "\x89PNG\r\n\x1a\n\0\0\0IHDR\0\0\0\x10\xff\xfe";
        QTest::newRow("picture") << QByteArray(picture, int(sizeof picture) - 1) << false;
        QTest::newRow("text without groups") << QByteArray("just some words\nand more\n") << false;
        QTest::newRow("unterminated group")
            << QByteArray("[Expression\nMessage_Number=3\n[Switch]\nx=1\n") << false;
        // A file must hold at least one group the load reads to count as readable.
        QTest::newRow("other groups only") << QByteArray("[General]\nsize=3\n") << false;
        QTest::newRow("one group is enough") << QByteArray("[Hat]\nhat_comboBox0=1\n") << true;
        QTest::newRow("missing file") << QByteArray("-") << false;
        // A serialized value asking for more memory than there is: decoding it aborted the
        // program (found by fuzz_preset_file). Also where it is spelt with escapes or split
        // over a line continuation, and in a group the load does not read.
        static const char serialized[] = "[Expression]\nMessage_Number=@Variant(\\0\\0\\0\\\x91" "1ueV\\0)\n";
        QTest::newRow("serialized value") << QByteArray(serialized) << false;
        QTest::newRow("serialized value in another group")
            << QByteArray("[Hat]\nhat_comboBox0=1\n[Other]\n") + QByteArray(serialized).mid(13) << false;
        QTest::newRow("serialized value spelt with an escape")
            << QByteArray("[Hat]\nhat_comboBox0=\\x40Variant(\\0\\0\\0\\x91)\n") << false;
        QTest::newRow("serialized value over a line continuation")
            << QByteArray("[Hat]\nhat_comboBox0=@Vari\\\nant(\\0\\0\\0\\x91)\n") << false;
        QTest::newRow("serialized value split by a quote")
            << QByteArray("[Hat]\nhat_comboBox0=1\n[Other]\nd=@Vari\"ant(\\0\\0\\0\\\x91" "1ueV\\0)\n") << false;
        // QSettings writes text beyond ASCII with such escapes: they are read.
        QTest::newRow("escaped text is read")
            << QByteArray("[Hat]\nhat_comboBox0=1\n[Other]\nnote=\\xbd\\xcf \\101 variant\n") << true;
        // Only serialized Variant values reject a file; other values starting with @ pass.
        QTest::newRow("other @ values are read")
            << QByteArray("[Hat]\nhat_comboBox0=1\n[Other]\nnote=@ByteArray(x)\n") << true;
    }
    // Each row gets its own file named from its data tag, spaces turned into underscores, and a
    // missing file is made by not writing one.
    void files()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, readable);
        const QString file =
            path(QStringLiteral("file_%1.ini").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile::remove(file);
        if (contents != "-")
            writeFile(file, contents);
        FakeControls target;
        // 9 is a value no row writes, so any control the load touches shows a change;
        // Message_Number_2 is left out as Save As lacks it.
        for (const QString& key : allKeys(PresetFile::Variant::SaveAs))
            target.index.insert(key, 9);
        const PresetFile::LoadResult result = PresetFile::load(file, target.controls());
        QCOMPARE(result.readable, readable);
        if (!readable) {
            // An unreadable file must leave every control untouched, not half loaded.
            QVERIFY(target.log.isEmpty());
            return;
        }
        QVERIFY(result.skipped.isEmpty());
        // Only the groups the file holds are read; the keys older files lack stay as they are.
        const QStringList added = {"pendal_type_comboBox0", "ex_Evert_checkBox", "switch_comboBox6",
                                   "switch_tempo_comboBox_mode", "sw_Evert_checkBox", "ht_Evert_checkBox"};
        for (const PresetFile::Group& group : PresetFile::keysToWrite(PresetFile::Variant::SaveAs)) {
            // A group counts as read when its header appears in the raw contents.
            const bool read = contents.contains("[" + group.name.toLatin1() + "]");
            for (const QString& key : group.keys) {
                // Unread groups and the keys listed in added stay at 9; in a read group the file's
                // only key, hat_comboBox0, becomes 1 and the other keys become 0. For the
                // one-group row, Hat keys become 0 except hat_comboBox0 and ht_Evert_checkBox, and
                // all Expression keys stay 9.
                const int expected = !read || added.contains(key) ? 9 : key == "hat_comboBox0" ? 1 : 0;
                QVERIFY2(target.index.value(key) == expected, qPrintable(key));
            }
        }
    }
};

// The test runs under QCoreApplication, with no window system.
QTEST_GUILESS_MAIN(TestPresetFile)
#include "tst_preset_file.moc"
