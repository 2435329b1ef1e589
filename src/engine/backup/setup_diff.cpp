/*
 * Compares two backups slot by slot, and turns the result into text or into the list of slots that
 * still need writing. Both compare() and slotsToWrite() index a backup's entries by (pedal,
 * message) through byPlace(). Both decide whether two slots are the same through
 * RecordWords::diff, so bytes that function ignores never make a difference. render() works only
 * from a Result that compare() produced.
 */
#include "engine/backup/setup_diff.h"

#include "engine/backup/snapshot_rules.h"

#include <QCoreApplication>
#include <QMap>

#include <utility>

namespace SetupDiff {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SetupDiff", text);
}

using SlotKey = std::pair<int, int>;

// The map holds pointers into backup.entries, so it is usable only while that backup lives and its
// entries stay unchanged. If two entries share a place, the later one is kept, because
// QMap::insert replaces.
QMap<SlotKey, const BackupFile::Slot*> byPlace(const BackupFile::Backup& backup)
{
    QMap<SlotKey, const BackupFile::Slot*> found;
    for (const BackupFile::Slot& slot : backup.entries)
        found.insert({slot.pedal, slot.message}, &slot);
    return found;
}

bool isEmpty(const BackupFile::Slot& slot)
{
    return BackupFile::slotState(slot.record) == BackupFile::SlotState::Empty;
}

} // namespace

Result compare(const BackupFile::Backup& a, const BackupFile::Backup& b, int noteConvention)
{
    Result result;
    result.modelA = a.model;
    result.modelB = b.model;
    const QString keyA = SnapshotRules::modelKey(a.model), keyB = SnapshotRules::modelKey(b.model);
    // If either key is empty, that model is taken as unknown and no model difference is reported.
    result.modelsDiffer = !keyA.isEmpty() && !keyB.isEmpty() && keyA.compare(keyB, Qt::CaseInsensitive) != 0;

    const auto inA = byPlace(a), inB = byPlace(b);
    // This is the union of both sides' places. Being a QMap, it yields them ordered by pedal, then
    // message, so differences come out in that order.
    QMap<SlotKey, bool> places;
    for (auto it = inA.constBegin(); it != inA.constEnd(); ++it)
        places.insert(it.key(), true);
    for (auto it = inB.constBegin(); it != inB.constEnd(); ++it)
        places.insert(it.key(), true);
    for (auto it = places.constBegin(); it != places.constEnd(); ++it) {
        const BackupFile::Slot* x = inA.value(it.key());
        const BackupFile::Slot* y = inB.value(it.key());
        SlotDifference d;
        d.pedal = it.key().first;
        d.message = it.key().second;
        if (!y) {
            d.kind = Kind::OnlyInA;
        } else if (!x) {
            d.kind = Kind::OnlyInB;
        } else {
            d.fields = RecordWords::diff(x->record, y->record, noteConvention);
            if (d.fields.isEmpty())
                continue;
            // The kind is Changed when both sides or neither are empty; otherwise the empty side
            // names it. Empty in A and set in B gives EmptyInA. All three kinds keep their field
            // list.
            d.kind = isEmpty(*x) == isEmpty(*y) ? Kind::Changed : isEmpty(*x) ? Kind::EmptyInA : Kind::EmptyInB;
        }
        result.differences.append(d);
    }
    return result;
}

QStringList render(const Result& result, const QString& nameA, const QString& nameB)
{
    QStringList lines;
    if (result.modelsDiffer)
        lines << tr("The setups are of different models: %1 is from a %2, %3 from a %4.")
                     .arg(nameA, result.modelA, nameB, result.modelB);
    for (const SlotDifference& d : result.differences) {
        // Jack and slot are shown counted from 1, since pedal and message are 0-based.
        const QString where = tr("jack %1 slot %2").arg(d.pedal + 1).arg(d.message + 1);
        if (d.kind == Kind::OnlyInA || d.kind == Kind::OnlyInB) {
            lines << tr("%1: only in %2").arg(where, d.kind == Kind::OnlyInA ? nameA : nameB);
            continue;
        }
        // EmptyInA and EmptyInB render like Changed, one line per field, with A's value before the
        // arrow and B's after.
        for (const RecordWords::Difference& field : d.fields)
            lines << tr("%1: %2 %3 \u2192 %4").arg(where, field.name, field.written, field.stored);
    }
    return lines;
}

QVector<BackupFile::Slot> slotsToWrite(const BackupFile::Backup& current, const BackupFile::Backup& wanted)
{
    const auto now = byPlace(current);
    QVector<BackupFile::Slot> toWrite;
    for (const BackupFile::Slot& slot : wanted.entries) {
        const BackupFile::Slot* there = now.value({slot.pedal, slot.message});
        // A slot is kept when current lacks it or when it differs in anything RecordWords::diff
        // compares. diff is called without a note convention, so it uses its default.
        if (!there || !RecordWords::diff(there->record, slot.record).isEmpty())
            toWrite.append(slot);
    }
    return toWrite;
}

} // namespace SetupDiff
