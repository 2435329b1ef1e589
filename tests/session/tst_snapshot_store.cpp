// The snapshot folder of the engine: saving, listing newest first, pruning, loading; and
// which slots a restore would change.
#include "engine/backup/snapshot_store.h"
#include "support/pedal_simulator.h"

#include <QDir>
#include <QtTest>

using Protocol::MsgSetPandelAsk;

namespace {

// One jack of sixteen default records, all with the same gain byte. Gain and note are the only
// things that tell one snapshot's content from another's.
BackupFile::Backup oneJack(const QDateTime& date, const QString& note, int gain = 50)
{
    BackupFile::Backup backup;
    backup.model = QStringLiteral("ZRT-10");
    backup.firmware = QStringLiteral("V1.0.3");
    backup.jacks = 1;
    backup.date = date;
    backup.note = note;
    // Message numbers run from 0 to messagesPerPedal - 1 on pedal 0, matching a one-jack
    // controller read.
    for (int m = 0; m < BackupFile::messagesPerPedal; ++m) {
        MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(PedalSimulator::defaultRecord(0, m));
        record[MsgSetPandelAsk::Gain] = quint8(gain);
        backup.entries.append({0, m, record});
    }
    return backup;
}

} // namespace

class TestSnapshotStore : public QObject
{
    Q_OBJECT

private slots:
    // Empties the snapshot folder before every test function and every planRestore row, so the
    // counts start at zero.
    void init() { QDir(SnapshotStore::folder()).removeRecursively(); }

    // Dates out of name order (time zones differ): the list goes by the recorded time, and
    // pruning removes the oldest by it, never the one just saved.
    void saveListPruneLoad()
    {
        // The base time is in UTC. Each snapshot is one minute later than the one before.
        const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 0);
        // Two more saves than the store keeps, so pruning has to run on the last two saves.
        const int count = SnapshotStore::kept + 2;
        for (int i = 0; i < count; ++i) {
            // Every other one recorded in a zone far east: its local time (and name) reads later.
            const QDateTime at = base.addSecs(60 * i).toOffsetFromUtc(i % 2 ? 12 * 3600 : -10 * 3600);
            BackupFile::Backup backup = oneJack(at, QStringLiteral("before step %1").arg(i), 40 + i);
            QString error;
            const QString path = SnapshotStore::save(&backup, &error);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
            QVERIFY(QFile::exists(path));
            // Pruning happens inside save, so the folder never holds more than kept files, even
            // between saves.
            QVERIFY(SnapshotStore::entries().size() <= SnapshotStore::kept);
        }
        const QVector<SnapshotStore::Listing> listed = SnapshotStore::list();
        QCOMPARE(listed.size(), SnapshotStore::kept);
        for (int i = 0; i < listed.size(); ++i) {
            // Newest first by recorded instant. Entry 0 is step count - 1, and the two oldest
            // steps are the ones pruned.
            QCOMPARE(listed.at(i).note, QStringLiteral("before step %1").arg(count - 1 - i));
            QCOMPARE(listed.at(i).model, QStringLiteral("ZRT-10"));
            // QDateTime equality compares instants, so the listed date may carry any offset as
            // long as it names the same moment.
            QCOMPARE(listed.at(i).date, base.addSecs(60 * (count - 1 - i)));
        }

        BackupFile::Backup loaded;
        QString error;
        // Loads the newest listing. Its gain of 40 + count - 1 proves that the right file was
        // read.
        QVERIFY2(SnapshotStore::load(listed.first().fileName, &loaded, &error), qPrintable(error));
        QCOMPARE(loaded.entries.size(), BackupFile::messagesPerPedal);
        QCOMPARE(loaded.entries.at(5).record[MsgSetPandelAsk::Gain], quint8(40 + count - 1));
        QCOMPARE(loaded.note, QStringLiteral("before step %1").arg(count - 1));
    }

    void savesInTheSameMillisecondKeepBoth()
    {
        // Both backups carry the same instant. If names came from the time alone, the second save
        // would overwrite the first.
        const QDateTime at = QDateTime::currentDateTime();
        BackupFile::Backup first = oneJack(at, QStringLiteral("first"));
        BackupFile::Backup second = oneJack(at, QStringLiteral("second"));
        QString error;
        const QString a = SnapshotStore::save(&first, &error);
        const QString b = SnapshotStore::save(&second, &error);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(a != b);
        QCOMPARE(SnapshotStore::list().size(), 2);
    }

    void planRestore_data()
    {
        QTest::addColumn<int>("currentJacks");
        QTest::addColumn<int>("changedGainAt"); // -1: none
        QTest::addColumn<bool>("onlyCommandBytesDiffer");
        QTest::addColumn<int>("writable");
        QTest::addColumn<QVector<int>>("changing");

        // writable counts the slots the current controller could take. changing lists the messages
        // whose content would change.
        QTest::newRow("same content") << 1 << -1 << false << 16 << QVector<int>{};
        // A query reply and a set request of the same record hold the same.
        QTest::newRow("set request form") << 1 << -1 << true << 16 << QVector<int>{};
        QTest::newRow("one slot differs") << 1 << 9 << false << 16 << QVector<int>{9};
        // A controller with no jacks can take none of the snapshot's slots, so none are writable
        // or changing.
        QTest::newRow("no such jack") << 0 << 9 << false << 0 << QVector<int>{};
    }
    void planRestore()
    {
        QFETCH(int, currentJacks);
        QFETCH(int, changedGainAt);
        QFETCH(bool, onlyCommandBytesDiffer);
        QFETCH(int, writable);
        QFETCH(QVector<int>, changing);

        BackupFile::Backup current = oneJack(QDateTime::currentDateTime(), QString());
        current.jacks = currentJacks;
        // No jacks also means no entries, like a controller read that found nothing.
        if (currentJacks == 0)
            current.entries.clear();
        BackupFile::Backup wanted = oneJack(QDateTime::currentDateTime(), QString());
        if (changedGainAt >= 0) {
            MsgSetPandelAsk changed = wanted.entries.at(changedGainAt).record;
            changed[MsgSetPandelAsk::Gain] = 99;
            wanted.entries[changedGainAt].record = changed;
        }
        if (onlyCommandBytesDiffer)
            for (BackupFile::Slot& slot : wanted.entries) {
                // Only these two bytes change. planRestore must compare slot content, not the
                // whole frame.
                slot.record[MsgSetPandelAsk::Length] = 0x10;
                slot.record[MsgSetPandelAsk::Command] = 0x03;
            }

        const SnapshotStore::RestorePlan plan = SnapshotStore::planRestore(wanted, current);
        QCOMPARE(plan.writable.size(), writable);
        QVector<int> messages;
        for (const BackupFile::Slot& slot : plan.changing)
            messages << slot.message;
        QCOMPARE(messages, changing);
    }
};

QTEST_GUILESS_MAIN(TestSnapshotStore)
#include "tst_snapshot_store.moc"
