#pragma once

#include "engine/backup/backup_file.h"
#include "engine/protocol/record_words.h"

#include <QStringList>
#include <QVector>

// Two setups of a controller compared slot by slot: backups, setup texts or what a
// controller holds now. Either side may hold only some slots. Slots count as the same
// when RecordWords::diff finds nothing: the frame bytes and the reach byte (sent, never
// read back) are not compared, as in the verified Set.
namespace SetupDiff {

enum class Kind {
    OnlyInA,  // the slot is in A only
    OnlyInB,  // in B only
    Changed,  // set on both sides, differently
    EmptyInA, // empty in A, set in B
    EmptyInB, // set in A, empty in B
};

struct SlotDifference {
    int pedal = 0;   // 0-based
    int message = 0; // 0-based
    Kind kind = Kind::Changed;
    // Field by field: name, the value in A ("written") and in B ("stored"); none for
    // a slot on one side only.
    QVector<RecordWords::Difference> fields;
};

struct Result {
    QString modelA, modelB;
    bool modelsDiffer = false; // both name a model and the models are not the same
    QVector<SlotDifference> differences;

    // Nothing differs: no slot, no model.
    bool same() const { return !modelsDiffer && differences.isEmpty(); }
};

Result compare(const BackupFile::Backup& a, const BackupFile::Backup& b, int noteConvention = 2);

// The differences as lines, the models first, then one line per field difference:
//   "jack 2 slot 5: Controller 11 (Expression) → 7 (Volume)"
//   "jack 4 slot 1: only in before.txt"
// nameA and nameB say where A and B came from ("before.txt", "the controller").
QStringList render(const Result& result, const QString& nameA, const QString& nameB);

// The slots of `wanted` that `current` does not hold as they are (absent or differing),
// in wanted's order: what applying `wanted` has to write.
QVector<BackupFile::Slot> slotsToWrite(const BackupFile::Backup& current, const BackupFile::Backup& wanted);

} // namespace SetupDiff
