// The backup file: what it holds, how it round-trips, and the damaged files it refuses.
#include "engine/backup/backup_file.h"
#include "storage/read_only_folder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Protocol::MsgSetPandelAsk;

namespace {

// Builds a backup with 16 message slots per jack, entries in pedal-then-message order, so entry
// index = pedal * 16 + message. For example, pedal 1 message 2 is entry 18 and pedal 1 message 3
// is entry 19. Each record is the same 24-byte frame with byte 6 set to the pedal, byte 7 to the
// message and byte 11 to pedal * 16 + message, so every slot is distinct.
BackupFile::Backup sample(int jacks)
{
    BackupFile::Backup b;
    b.model = QStringLiteral("ZRT-20");
    b.firmware = QStringLiteral("V1.0.3");
    b.jacks = jacks;
    b.date = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    for (int p = 0; p < jacks; ++p)
        for (int m = 0; m < 16; ++m) {
            QByteArray bytes =
                QByteArray::fromHex("F0 00 21 5E 10 04 00 00 02 00 00 0B 00 05 64 01 00 00 00 00 00 00 00 F7");
            bytes[6] = char(p);
            bytes[7] = char(m);
            bytes[11] = char(p * 16 + m);
            if (p == 1 && m == 2)
                bytes[8] = 0; // a slot the controller reports empty
            if (p == 1 && m == 3)
                bytes[8] = char(9); // one it holds in a form unknown here
            b.entries.append({p, m, MsgSetPandelAsk::fromFrame(bytes)});
        }
    return b;
}

} // namespace

// All tests write into one temporary folder, which is removed together with the test object; each
// test uses its own file name, and data-driven tests rewrite theirs for every row.
class TestBackupFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void roundTripKeepsEveryByte()
    {
        const QString path = dir.filePath(QStringLiteral("round.ini"));
        const BackupFile::Backup written = sample(3);
        QString error;
        QVERIFY2(BackupFile::write(path, written, &error), qPrintable(error));
        BackupFile::Backup read;
        QVERIFY2(BackupFile::read(path, &read, &error), qPrintable(error));
        QCOMPARE(read.model, written.model);
        QCOMPARE(read.firmware, written.firmware);
        QCOMPARE(read.jacks, 3);
        QCOMPARE(read.date, written.date);
        // Three jacks of 16 messages give 48 entries, and each one must come back byte for byte.
        QCOMPARE(read.entries.size(), 48);
        for (int i = 0; i < 48; ++i)
            QCOMPARE(read.entries.at(i).record.toByteArray(), written.entries.at(i).record.toByteArray());
        // Entries 18 and 19 are the slots that sample made empty and unknown; their state must
        // survive the round trip.
        QCOMPARE(BackupFile::slotState(read.entries.at(18).record), BackupFile::SlotState::Empty);
        QCOMPARE(BackupFile::slotState(read.entries.at(19).record), BackupFile::SlotState::Unknown);

        // Readable by a person: the fields in words beside the bytes.
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Backup/FormatVersion")).toInt(), BackupFile::formatVersion);
        // Group names count from 1: Pedal1_Message02 holds pedal 0, message 1, and
        // Pedal2_Message03 holds pedal 1, message 2, the empty slot.
        QCOMPARE(file.value(QStringLiteral("Pedal1_Message02/TriggerMode")).toString(), QStringLiteral("Toggle"));
        QCOMPARE(file.value(QStringLiteral("Pedal1_Message02/Controller")).toString(),
                 QStringLiteral("1 (Modulation)"));
        QCOMPARE(file.value(QStringLiteral("Pedal2_Message03/State")).toString(), QStringLiteral("empty"));
        QCOMPARE(file.value(QStringLiteral("Pedal2_Message04/State")).toString(), QStringLiteral("unknown"));
    }

    // Each row damages one key of a newly written three-jack backup, removing the key when value
    // is empty, and gives a part of the text the error must contain. Jacks 4 with only three
    // pedals written fails at the first missing slot, pedal 4 message 1.
    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the key is removed
        QTest::addColumn<QString>("reason");
        QTest::newRow("newer format") << "Backup/FormatVersion" << "2" << "format version 2";
        QTest::newRow("no format version") << "Backup/FormatVersion" << "" << "not a controller backup";
        QTest::newRow("jack count 0") << "Backup/Jacks" << "0" << "jack count";
        QTest::newRow("jack count above the slots held") << "Backup/Jacks" << "4" << "Pedal 4, message 1";
        QTest::newRow("missing slot") << "Pedal2_Message16/Record" << "" << "Pedal 2, message 16";
        QTest::newRow("short record") << "Pedal1_Message01/Record" << "f0 00 21 5e 10 04" << "Pedal 1, message 1";
        QTest::newRow("not hex") << "Pedal1_Message05/Record"
                                 << "f0 00 21 5e 10 04 00 04 02 00 00 0b 00 05 64 01 00 00 00 00 00 00 zz f7"
                                 << "Pedal 1, message 5";
        QTest::newRow("record of another slot")
            << "Pedal3_Message01/Record" << "f0 00 21 5e 10 04 02 01 02 00 00 0b 00 05 64 01 00 00 00 00 00 00 00 f7"
            << "Pedal 3, message 1";
        QTest::newRow("no end byte")
            << "Pedal1_Message02/Record" << "f0 00 21 5e 10 04 00 01 02 00 00 0b 00 05 64 01 00 00 00 00 00 00 00 00"
            << "Pedal 1, message 2";
    }
    void refusesDamagedFiles()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const QString path = dir.filePath(QStringLiteral("damaged.ini"));
        QString error;
        QVERIFY(BackupFile::write(path, sample(3), &error));
        {
            QSettings file(path, QSettings::IniFormat);
            if (value.isEmpty())
                file.remove(key);
            else
                file.setValue(key, value);
        }
        BackupFile::Backup read;
        read.model = QStringLiteral("untouched");
        // A refused file leaves the output backup as it was passed in: model still reads
        // "untouched".
        QVERIFY(!BackupFile::read(path, &read, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(read.model, QStringLiteral("untouched"));
    }

    // A value QSettings would decode as a serialized one ("@Variant(...)" with a length
    // that asks for gigabytes) used to end the program while the file was read.
    void refusesSerializedValue()
    {
        const QString path = dir.filePath(QStringLiteral("serialized.ini"));
        QString error;
        QVERIFY(BackupFile::write(path, sample(3), &error));
        // The model line as the bytes a damaged file may hold.
        QByteArray bytes = contents(path);
        // The +1 skips the newline, so model points at the start of the Model= line. If the search
        // fails, -1 + 1 gives 0, which the next check rejects.
        const int model = bytes.indexOf("\nModel=") + 1;
        QVERIFY(model > 0);
        // Replaces the rest of that line, up to its newline, with the damaged value.
        bytes.replace(model, bytes.indexOf('\n', model) - model, QByteArray("Model=@Variant(\\0\\0\\0\\\x91" "1ueV\\0)"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        BackupFile::Backup read;
        read.model = QStringLiteral("untouched");
        QVERIFY(!BackupFile::read(path, &read, &error));
        QVERIFY2(error.contains(QLatin1String("damaged")), qPrintable(error));
        QCOMPARE(read.model, QStringLiteral("untouched"));
    }

    void missingFileAndUnusablePath()
    {
        BackupFile::Backup read;
        QString error;
        QVERIFY(!BackupFile::read(dir.filePath(QStringLiteral("none.ini")), &read, &error));
        QVERIFY(error.contains(QLatin1String("cannot be read")));
        QFile plain(dir.filePath(QStringLiteral("plain")));
        // A plain file named plain makes any path below it impossible to write.
        QVERIFY(plain.open(QIODevice::WriteOnly)); // a file where the folder would be
        plain.close();
        QVERIFY(!BackupFile::write(dir.filePath(QStringLiteral("plain/b.ini")), sample(1), &error));
        QVERIFY(error.contains(QLatin1String("could not be written")));
    }

    // A failed write leaves an earlier file of that name as it was: a folder that became
    // read-only after the first backup.
    void failedWriteKeepsTheOldFile()
    {
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/keep.ini");
        QString error;
        QVERIFY(BackupFile::write(path, sample(1), &error));
        const QByteArray before = contents(path);
        {
            ReadOnlyFolder locked(folder);
            // The lock cannot always take effect, for example for a process allowed to write
            // anywhere; the test is skipped in that case.
            if (!locked.holds())
                QSKIP("this process may write into any folder");
            QVERIFY(!BackupFile::write(path, sample(2), &error));
            QVERIFY2(error.contains(QLatin1String("could not be written")), qPrintable(error));
        }
        QCOMPARE(contents(path), before);
        // Hidden is included so that a dot file left behind by the failed write would also be
        // found; only the earlier file may remain.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.ini"});
    }

    // A backup that the reader would refuse is not saved: "saved" means "restores".
    // Here a record that is not a whole record (no end byte, as a short reply once gave).
    void unrestorableBackupIsNotSaved()
    {
        const QString path = dir.filePath(QStringLiteral("unrestorable.ini"));
        QString error;
        QVERIFY(BackupFile::write(path, sample(1), &error));
        const QByteArray before = contents(path);
        BackupFile::Backup broken = sample(2);
        QByteArray bytes = broken.entries[5].record.toByteArray();
        // Byte 23 is the last of the 24-byte record, so the record loses its end byte. Entry 5 is
        // pedal 0, message 5, which the error names as "Pedal 1, message 6".
        bytes[23] = 0;
        broken.entries[5].record = MsgSetPandelAsk::fromFrame(bytes);
        QVERIFY(!BackupFile::write(path, broken, &error));
        QVERIFY2(error.contains(QLatin1String("would not restore")) && error.contains(QLatin1String("Pedal 1, message 6")),
                 qPrintable(error));
        QCOMPARE(contents(path), before);
        // Checks that fresh.ini did not exist before, so its absence afterwards shows that a
        // refused write to a new name creates no file.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("fresh.ini"))));
        QVERIFY(!BackupFile::write(dir.filePath(QStringLiteral("fresh.ini")), broken, &error));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("fresh.ini"))));
    }

    // Readable fields edited by hand are compared with the record bytes; words that say
    // the same as the bytes ("11" for "11 (Expression)") are not a disagreement.
    void handEditedWords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field"); // empty: no disagreement
        QTest::addColumn<QString>("recordValue");
        QTest::newRow("controller changed") << "Pedal1_Message03/Controller" << "74" << "Controller" << "2 (Breath)";
        QTest::newRow("controller without its name") << "Pedal1_Message03/Controller" << "2" << "" << "";
        QTest::newRow("trigger mode") << "Pedal1_Message01/TriggerMode" << "Single" << "Trigger mode" << "Toggle";
        QTest::newRow("trigger mode in other case") << "Pedal1_Message01/TriggerMode" << "toggle" << "" << "";
        QTest::newRow("pedal type") << "Pedal1_Message02/PedalType" << "Expression" << "Pedal type" << "Switch";
        QTest::newRow("state") << "Pedal2_Message03/State" << "configured" << "State" << "empty";
        QTest::newRow("field the record has not") << "Pedal1_Message04/Gain" << "+10" << "Gain" << "(none)";
        QTest::newRow("a comma in the words") << "Pedal1_Message01/TriggerMode" << "Toggle, Reset" << "Trigger mode"
                                              << "Toggle";
    }
    void handEditedWords()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(QString, recordValue);
        const QString path = dir.filePath(QStringLiteral("edited.ini"));
        QString error;
        QVERIFY(BackupFile::write(path, sample(2), &error));
        BackupFile::Backup read;
        QVERIFY2(BackupFile::read(path, &read, &error), qPrintable(error));
        // A newly written file must agree with itself before the edit, so any disagreement found
        // afterwards comes from the edit.
        QVERIFY(read.disagreements.isEmpty());
        editAsText(path, key, value);
        QVERIFY2(BackupFile::read(path, &read, &error), qPrintable(error));
        if (field.isEmpty()) {
            QVERIFY(read.disagreements.isEmpty());
            return;
        }
        QCOMPARE(read.disagreements.size(), 1);
        const BackupFile::Disagreement d = read.disagreements.at(0);
        const QString group = key.section(QLatin1Char('/'), 0, 0);
        // groupName turns the 0-based pedal and message back into the group the edit was made in.
        QCOMPARE(BackupFile::groupName(d.pedal, d.message), group);
        QCOMPARE(d.field, field);
        QCOMPARE(d.fileValue, value);
        QCOMPARE(d.recordValue, recordValue);
    }

private:
    // Gives an empty array when the file cannot be opened, so a before-and-after comparison also
    // catches a file that has vanished.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Changes one line of the file in a text editor's way: the value as typed, unquoted.
    static void editAsText(const QString& path, const QString& key, const QString& value)
    {
        // The key splits at the first slash into its group and its name within the group.
        const QString group = key.section(QLatin1Char('/'), 0, 0), name = key.section(QLatin1Char('/'), 1);
        QStringList lines = QString::fromUtf8(contents(path)).split(QLatin1Char('\n'));
        // The group's header line; the lines from here to the next header belong to it.
        int at = lines.indexOf(QStringLiteral("[%1]").arg(group));
        QVERIFY(at >= 0);
        int line = at + 1;
        for (; line < lines.size() && !lines.at(line).startsWith(QLatin1Char('[')); ++line)
            if (lines.at(line).startsWith(name + QLatin1Char('='))) {
                lines[line] = name + QLatin1Char('=') + value;
                break;
            }
        // Reaching the end of the file or the next header means the key was missing, so the line
        // is inserted right after the group header.
        if (line == lines.size() || lines.at(line).startsWith(QLatin1Char('[')))
            lines.insert(at + 1, name + QLatin1Char('=') + value);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    }
};

QTEST_MAIN(TestBackupFile)
#include "tst_backup_file.moc"
