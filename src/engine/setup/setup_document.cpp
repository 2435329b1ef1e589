/*
 * Holds two copies of each slot record, the document's editable one and the one last known to be
 * on the controller, and compares them to tell which slots a write must send. Content comes in
 * from a controller read, from a backup or setup-text file, or from edits such as paste, clear,
 * swap and field changes. Every edit is checked by refuseEdit and checkPlaces, then passes through
 * commit, which turns it into one undoable history entry and applies it. Outcomes of a write run
 * come back through markWritten, which updates the controller copies or marks slots unconfirmed.
 * keepingClean wraps each change so cleanChanged is emitted only when the clean state actually
 * flips.
 */
#include "engine/setup/setup_document.h"

#include "engine/backup/setup_text.h"
#include "engine/backup/snapshot_rules.h"
#include "engine/protocol/model_features.h"
#include "engine/protocol/record_words.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

using Protocol::MsgSetPandelAsk;

namespace {

QString tr(const char* text, const char* comment = nullptr, int n = -1)
{
    // n picks the plural form for texts holding %n; -1 means the text has none.
    return QCoreApplication::translate("SetupDocument", text, comment, n);
}

QString where(int pedal, int message)
{
    // Places are zero-based inside and one-based in words: pedal 0, message 3 reads "jack 1 slot
    // 4".
    return tr("jack %1 slot %2").arg(pedal + 1).arg(message + 1);
}

// The record as a query reply of its place carries it: envelope, 10 04, pedal, slot.
MsgSetPandelAsk placed(MsgSetPandelAsk record, int pedal, int message)
{
    // Every record kept in the document passes through here, so records read from the controller,
    // loaded from files or pasted carry the same header and place bytes, and sameContent can
    // compare them whole.
    record.bytes[0] = 0xF0;
    record.bytes[1] = 0x00;
    record.bytes[2] = 0x21;
    record.bytes[3] = 0x5E;
    record[MsgSetPandelAsk::Length] = 0x10;
    record[MsgSetPandelAsk::Command] = 0x04;
    record[MsgSetPandelAsk::Pedal] = quint8(pedal);
    record[MsgSetPandelAsk::Message] = quint8(message);
    record[MsgSetPandelAsk::End] = 0xF7;
    return record;
}

bool sameContent(const std::optional<MsgSetPandelAsk>& a, const std::optional<MsgSetPandelAsk>& b)
{
    // Two empty slots count as equal, and an empty slot never equals a filled one; otherwise every
    // byte must match.
    if (!a || !b)
        return !a && !b;
    return a->bytes == b->bytes;
}

bool knownType(int type)
{
    // Only these three types count; 0 or any other byte means no type is settled, and the paste
    // and swap checks then put no constraint on the jack.
    return type == Protocol::ExpressionPedal || type == Protocol::SwitchPedal || type == Protocol::HiHatPedal;
}

// A record taken to another place. Some bytes follow from the jack (Tempo's value bytes
// are 00 00 on the fourth jack, 01 F4 on the others): the record is read in words on its own
// jack and made again from them on the new one.
MsgSetPandelAsk moved(const MsgSetPandelAsk& record, int toPedal, int toMessage)
{
    const int fromPedal = record[MsgSetPandelAsk::Pedal], fromMessage = record[MsgSetPandelAsk::Message];
    // On the same jack no byte depends on the jack, so only the slot byte changes.
    if (fromPedal == toPedal)
        return placed(record, toPedal, toMessage);
    // section(':', 1) keeps everything after the first colon, which is the field words without the
    // leading place, and any later colons stay with them.
    const QString fields = SetupText::slotLine(fromPedal, fromMessage, record).section(QLatin1Char(':'), 1);
    BackupFile::Backup one;
    // The jack count is maxJacks so that any target jack is in range. Reading the line back lets
    // SetupText build the jack-dependent bytes for the new jack.
    const QString line = QStringLiteral("jacks = %1\njack %2 slot %3:%4\n")
                             .arg(SetupDocument::maxJacks)
                             .arg(toPedal + 1)
                             .arg(toMessage + 1)
                             .arg(fields);
    if (SetupText::read(line, &one, nullptr) && one.entries.size() == 1)
        return placed(one.entries.first().record, toPedal, toMessage);
    // When the words do not read back as exactly one entry, the bytes are moved as they are.
    return placed(record, toPedal, toMessage);
}

QString pedalTypeName(int type)
{
    switch (type) {
    case Protocol::ExpressionPedal:
        return tr("an expression pedal");
    case Protocol::SwitchPedal:
        return tr("a switch pedal");
    default:
        // Every value other than the first two falls here; callers pass only types that pass
        // knownType.
        return tr("a hi-hat pedal");
    }
}

bool sameModel(const QString& a, const QString& b)
{
    // The keys from SnapshotRules::modelKey are compared, ignoring case, not the raw model texts.
    return SnapshotRules::modelKey(a).compare(SnapshotRules::modelKey(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Storage always has room for maxJacks jacks. m_jacks only limits which slots valid() accepts, so
// the index math in at() does not depend on the current jack count.
SetupDocument::SetupDocument(QObject* parent)
    : QObject(parent), m_slots(maxJacks * slotsPerJack)
{
}

SetupDocument::~SetupDocument() = default;

bool SetupDocument::valid(int pedal, int message) const
{
    // Slots beyond m_jacks still exist in storage but are out of reach through any accessor that
    // checks valid().
    return pedal >= 0 && pedal < m_jacks && message >= 0 && message < slotsPerJack;
}

const SetupDocument::SlotData& SetupDocument::at(int pedal, int message) const
{
    // Slots are stored jack by jack: index = pedal * slotsPerJack + message. Callers check valid()
    // first, because at() does not.
    return m_slots.at(pedal * slotsPerJack + message);
}

SetupDocument::SlotData& SetupDocument::at(int pedal, int message)
{
    return m_slots[pedal * slotsPerJack + message];
}

bool SetupDocument::hasRecord(int pedal, int message) const
{
    return valid(pedal, message) && at(pedal, message).record.has_value();
}

MsgSetPandelAsk SetupDocument::record(int pedal, int message) const
{
    // An invalid or empty slot yields a default-constructed record.
    return hasRecord(pedal, message) ? *at(pedal, message).record : MsgSetPandelAsk();
}

std::optional<MsgSetPandelAsk> SetupDocument::controllerRecord(int pedal, int message) const
{
    return valid(pedal, message) ? at(pedal, message).controller : std::nullopt;
}

SetupDocument::SlotState SetupDocument::state(int pedal, int message) const
{
    if (!valid(pedal, message))
        return SlotState::NotRead;
    const SlotData& slot = at(pedal, message);
    // An unconfirmed write comes before the comparison, because the controller may hold either the
    // old or the new content.
    if (slot.record && slot.unconfirmed)
        return SlotState::WrittenUnconfirmed;
    if (!slot.record || !slot.controller)
        return SlotState::NotRead;
    // The comparison is by record words, so it decides between the two remaining states.
    return RecordWords::diff(*slot.controller, *slot.record).isEmpty() ? SlotState::AsOnController
                                                                       : SlotState::Edited;
}

bool SetupDocument::differsFromController(int pedal, int message) const
{
    if (!hasRecord(pedal, message))
        return false;
    const SlotData& slot = at(pedal, message);
    // A slot is a write candidate when its last write went unconfirmed, when the controller's copy
    // was never read, or when the words differ. An empty document slot is never a candidate.
    return slot.unconfirmed || !slot.controller || !RecordWords::diff(*slot.controller, *slot.record).isEmpty();
}

QVector<SetupDocument::Place> SetupDocument::changedSlots() const
{
    QVector<Place> changed;
    // Collected jack by jack, then slot by slot, and only within m_jacks.
    for (int p = 0; p < m_jacks; ++p)
        for (int m = 0; m < slotsPerJack; ++m)
            if (differsFromController(p, m))
                changed.append({p, m});
    return changed;
}

// --- loading and saving ---

template <typename F> void SetupDocument::keepingClean(F&& change)
{
    // isClean is read before and after the change, so callers can make many changes and get at
    // most one signal.
    const bool wasClean = isClean();
    change();
    if (wasClean != isClean())
        emit cleanChanged(isClean());
}

void SetupDocument::resetTo(const QString& model, const QString& firmware, int jacks)
{
    m_model = model;
    m_firmware = firmware;
    // A jack count above maxJacks becomes maxJacks, and a negative one becomes 0.
    m_jacks = qBound(0, jacks, int(maxJacks));
    m_readOnlyReason.clear();
    m_lastWrite = {};
    // Only the document side is dropped. The controller copies stay, so a file opened later can
    // still be compared with the controller.
    for (SlotData& slot : m_slots)
        slot.record.reset(), slot.unconfirmed = false;
}

void SetupDocument::loadFromController(const BackupFile::Backup& read)
{
    keepingClean([&] {
        resetTo(read.model, read.firmware, read.jacks);
        m_controllerModel = read.model;
        m_controllerFirmware = read.firmware;
        // The clamped count is stored, and m_controllerJacks > 0 is what loadBackup takes as "a
        // controller is known".
        m_controllerJacks = m_jacks;
        for (SlotData& slot : m_slots)
            slot.controller.reset();
        for (const BackupFile::Slot& entry : read.entries) {
            // Entries outside the reported jacks are skipped silently.
            if (!valid(entry.pedal, entry.message))
                continue;
            const MsgSetPandelAsk record = placed(entry.record, entry.pedal, entry.message);
            at(entry.pedal, entry.message).record = record;
            // Both sides get the same record, so every read slot starts as AsOnController.
            at(entry.pedal, entry.message).controller = record;
        }
        // The history is cleared because its entries describe a document that no longer exists.
        m_history.clear();
    });
    // modelReset is emitted after keepingClean, so views rebuild after cleanChanged has gone out.
    emit modelReset();
}

bool SetupDocument::loadBackup(const BackupFile::Backup& backup, const QString& source, QString* error)
{
    // All checks come before any state changes, so a file that fails leaves the document
    // untouched.
    if (backup.jacks < 1 || backup.jacks > maxJacks) {
        if (error)
            *error = tr("%1 names %2 jacks; a controller has 1 to %3.").arg(source).arg(backup.jacks).arg(maxJacks);
        return false;
    }
    for (const BackupFile::Slot& entry : backup.entries) {
        if (entry.pedal < 0 || entry.pedal >= backup.jacks || entry.message < 0 || entry.message >= slotsPerJack) {
            if (error)
                *error = tr("%1 holds a slot outside its jacks: %2.").arg(source, where(entry.pedal, entry.message));
            return false;
        }
    }

    const bool controllerKnown = m_controllerJacks > 0;
    QString readOnlyReason;
    // Read-only applies when both models are named and differ, or when the file has more jacks
    // than the controller. A file with fewer jacks is accepted.
    if (controllerKnown && !backup.model.isEmpty() && !m_controllerModel.isEmpty() && !sameModel(backup.model, m_controllerModel))
        readOnlyReason = tr("%1 is a setup of a %2; the controller is a %3. It is open for reading only.")
                             .arg(source, backup.model, m_controllerModel);
    else if (controllerKnown && backup.jacks > m_controllerJacks)
        readOnlyReason = tr("%1 has %2 jacks; the controller has %3. It is open for reading only.")
                             .arg(source)
                             .arg(backup.jacks)
                             .arg(m_controllerJacks);

    // The file replaces the whole document here. With no controller known it stays editable. In
    // the read-only case its slots are still shown against the controller copies, which the reset
    // keeps.
    if (!controllerKnown || !readOnlyReason.isEmpty()) {
        // The document becomes the file; the controller's records stay known.
        keepingClean([&] {
            resetTo(backup.model, backup.firmware, backup.jacks);
            m_readOnlyReason = readOnlyReason;
            for (const BackupFile::Slot& entry : backup.entries)
                at(entry.pedal, entry.message).record = placed(entry.record, entry.pedal, entry.message);
            m_history.clear();
        });
        emit modelReset();
        return true;
    }

    // Otherwise the file is laid over the controller's records as an edit. A document still
    // showing a read-only file is first returned to the controller's records, so the edit starts
    // from them.
    if (readOnly()) // the document shows another file: back to the controller first
        loadFromController(controllerBackup());
    QVector<BackupFile::Slot> entries = backup.entries;
    // The load goes through commit, so it is one undo step and unchanged slots are left out of it.
    if (!loadSlots(entries, tr("Load %1").arg(source), error))
        return false;
    // The loaded file then counts as the saved state.
    setClean();
    return true;
}

bool SetupDocument::openBackupFile(const QString& path, QString* error)
{
    BackupFile::Backup backup;
    if (!BackupFile::read(path, &backup, error))
        return false;
    // Error texts name the file without its directory.
    return loadBackup(backup, QFileInfo(path).fileName(), error);
}

bool SetupDocument::openTextFile(const QString& path, QString* error)
{
    BackupFile::Backup backup;
    if (!SetupText::readFile(path, &backup, error))
        return false;
    return loadBackup(backup, QFileInfo(path).fileName(), error);
}

BackupFile::Backup SetupDocument::toBackup() const
{
    return backupOf(false);
}

BackupFile::Backup SetupDocument::controllerBackup() const
{
    return backupOf(true);
}

BackupFile::Backup SetupDocument::backupOf(bool controller) const
{
    BackupFile::Backup backup;
    backup.model = controller ? m_controllerModel : m_model;
    backup.firmware = controller ? m_controllerFirmware : m_firmware;
    // The jack count chosen here also bounds the loop below, so controller slots beyond the
    // controller's own count never go into its backup.
    backup.jacks = controller ? m_controllerJacks : m_jacks;
    // The date is the moment the backup is made, not the moment of the read.
    backup.date = QDateTime::currentDateTime();
    for (int p = 0; p < backup.jacks; ++p)
        for (int m = 0; m < slotsPerJack; ++m)
            if (const auto& record = controller ? at(p, m).controller : at(p, m).record)
                backup.entries.append({p, m, *record});
    return backup;
}

bool SetupDocument::saveBackupFile(const QString& path, QString* error)
{
    if (!BackupFile::write(path, toBackup(), error))
        return false;
    // The document becomes clean only after the write succeeded.
    setClean();
    return true;
}

bool SetupDocument::saveTextFile(const QString& path, QString* error)
{
    if (!SetupText::writeFile(path, toBackup(), error))
        return false;
    setClean();
    return true;
}

// --- edits ---

bool SetupDocument::refuseEdit(QString* error) const
{
    // Returns true when it refuses, so callers write "if (refuseEdit(error) || ...) return false".
    if (!readOnly())
        return false;
    if (error)
        *error = m_readOnlyReason;
    return true;
}

bool SetupDocument::checkPlaces(const QVector<Place>& places, QString* error) const
{
    // An empty selection is refused. Otherwise the first place outside the jacks names the
    // failure.
    if (places.isEmpty()) {
        if (error)
            *error = tr("No slot is selected.");
        return false;
    }
    for (const Place& place : places) {
        if (!valid(place.pedal, place.message)) {
            if (error)
                *error = tr("There is no %1: this controller has jacks 1 to %2 with slots 1 to %3.")
                             .arg(where(place.pedal, place.message))
                             .arg(m_jacks)
                             .arg(slotsPerJack);
            return false;
        }
    }
    return true;
}

bool SetupDocument::commit(const QString& text, const QVector<BackupFile::Slot>& contents, QString* error)
{
    QVector<SetupHistory::Change> changes;
    for (const BackupFile::Slot& slot : contents) {
        SetupHistory::Change change;
        change.pedal = slot.pedal;
        change.message = slot.message;
        change.before = at(slot.pedal, slot.message).record;
        // The new content is placed first, so its header and place bytes cannot make it look
        // different from what is there.
        change.after = placed(slot.record, slot.pedal, slot.message);
        if (sameContent(change.before, change.after))
            continue;
        // A slot given twice keeps its last content.
        auto same = std::find_if(changes.begin(), changes.end(), [&](const SetupHistory::Change& c) {
            return c.pedal == change.pedal && c.message == change.message;
        });
        if (same != changes.end())
            same->after = change.after;
        else
            changes.append(change);
    }
    if (changes.isEmpty()) {
        // The error text is cleared, so a caller reading it after true finds no stale text.
        if (error)
            error->clear();
        return true; // nothing to do is no failure, and no step of the history
    }
    keepingClean([&] {
        // One history entry per commit, so a single undo reverses a whole paste, clear or swap.
        m_history.push({text, changes});
        apply(changes, true);
    });
    return true;
}

void SetupDocument::apply(const QVector<SetupHistory::Change>& changes, bool forward)
{
    for (const SetupHistory::Change& change : changes) {
        SlotData& slot = at(change.pedal, change.message);
        // Applying clears the unconfirmed mark, so a slot edited, undone or redone after an
        // unanswered write is compared with its controller copy again.
        slot.record = forward ? change.after : change.before;
        slot.unconfirmed = false;
    }
    // All slots are set before any slotChanged, so a listener never sees a half-applied change.
    for (const SetupHistory::Change& change : changes)
        emit slotChanged(change.pedal, change.message);
}

bool SetupDocument::setRecord(int pedal, int message, const MsgSetPandelAsk& record, QString* error)
{
    if (refuseEdit(error) || !checkPlaces({{pedal, message}}, error))
        return false;
    // Single-slot edit: one history entry, skipped by commit when nothing changes.
    return commit(tr("Edit %1").arg(where(pedal, message)), {{pedal, message, record}}, error);
}

bool SetupDocument::loadSlots(const QVector<BackupFile::Slot>& entries, const QString& text, QString* error)
{
    // Refused on a read-only document; loadBackup turns such a document back to the controller
    // before it gets here.
    if (refuseEdit(error))
        return false;
    QVector<Place> places;
    for (const BackupFile::Slot& slot : entries)
        places.append({slot.pedal, slot.message});
    if (!checkPlaces(places, error))
        return false;
    return commit(text, entries, error);
}

MsgSetPandelAsk SetupDocument::clearedRecord(int pedal, int message)
{
    // Expression pedal, channel 1, CC 11, 0..127, gain and curve 0, trigger off.
    MsgSetPandelAsk record;
    record[MsgSetPandelAsk::PedalType] = Protocol::ExpressionPedal;
    record[MsgSetPandelAsk::Data1] = 11;
    record[MsgSetPandelAsk::Data4] = 127;
    record[MsgSetPandelAsk::Gain] = 50;
    record[MsgSetPandelAsk::Curve] = 50;
    // placed supplies the header and place bytes; the other bytes stay as the default-constructed
    // record has them.
    return placed(record, pedal, message);
}

int SetupDocument::jackPedalType(int pedal) const
{
    // The first slot in slot order with a known type decides. 0 means nothing on the jack settles
    // a type.
    for (int m = 0; m < slotsPerJack; ++m) {
        if (!hasRecord(pedal, m))
            continue;
        const int type = at(pedal, m).record->operator[](MsgSetPandelAsk::PedalType);
        if (knownType(type))
            return type;
    }
    return 0;
}

SetupDocument::PastePlan SetupDocument::planPaste(const QVector<MsgSetPandelAsk>& records,
                                                  const QString& sourceModel, const QVector<Place>& targets) const
{
    PastePlan plan;
    // A plan is returned even when refused; the reason goes in plan.refusal and nothing is
    // changed.
    if (refuseEdit(&plan.refusal) || !checkPlaces(targets, &plan.refusal))
        return plan;
    // One record goes onto every target, or one record per target in order: 1 onto 3 slots gives
    // three copies, while 2 onto 3 is refused.
    if (records.isEmpty() || (records.size() != 1 && records.size() != targets.size())) {
        plan.refusal = tr("%n record(s) cannot be pasted onto %1 slot(s).", nullptr, records.size())
                           .arg(targets.size());
        return plan;
    }
    // Only two named models that differ count as another model; an unnamed side never triggers the
    // model checks.
    const bool otherModel = !sourceModel.isEmpty() && !m_model.isEmpty() && !sameModel(sourceModel, m_model);
    for (int i = 0; i < targets.size(); ++i) {
        const Place& to = targets.at(i);
        // The record is moved first, so its jack-dependent bytes already fit the target before
        // types and features are checked.
        const MsgSetPandelAsk source = moved(records.at(records.size() == 1 ? 0 : i), to.pedal, to.message);
        MsgSetPandelAsk result = source;
        const QString slot = where(to.pedal, to.message);
        const int type = source[MsgSetPandelAsk::PedalType];
        const int jackType = jackPedalType(to.pedal);
        // A source type of 0 is taken as is. A different known type is converted through the
        // "type" field. The record is refused when its state is Unknown or the conversion fails,
        // and the first failing target refuses the whole plan.
        if (type != 0 && knownType(jackType) && type != jackType) {
            QString why;
            if (BackupFile::slotState(source) == BackupFile::SlotState::Unknown
                || !SetupText::applyField(&result, QStringLiteral("type"), QString::number(jackType), &why)) {
                plan.refusal = tr("%1: the jack has %2, and this record cannot be made into one for it. %3")
                                   .arg(slot, pedalTypeName(jackType), why)
                                   .trimmed();
                return plan;
            }
        }
        // From another model: what this model lacks is refused, or reset where it can be.
        if (otherModel && result[MsgSetPandelAsk::PedalType] == Protocol::SwitchPedal) {
            // Tempo and long press are refused, not changed, when the target model lacks them.
            if (result[MsgSetPandelAsk::Event] == 8 && !ModelFeatures::offersTempo(m_model)) {
                plan.refusal = tr("%1: a %2 has no Tempo event.").arg(slot, m_model);
                return plan;
            }
            if (result[MsgSetPandelAsk::Mode] == Protocol::LongPress && !ModelFeatures::offersLongPress(m_model)) {
                plan.refusal = tr("%1: a %2 has no long press.").arg(slot, m_model);
                return plan;
            }
        }
        const int resultType = result[MsgSetPandelAsk::PedalType];
        // Curve and trigger are reset for expression and hi-hat records when the target model
        // offers no curve; the loop below reports these resets.
        if (otherModel && !ModelFeatures::offersCurve(m_model)
            && (resultType == Protocol::ExpressionPedal || resultType == Protocol::HiHatPedal)) {
            result[MsgSetPandelAsk::Curve] = 50;
            result[MsgSetPandelAsk::TriggerLow] = 0;
            result[MsgSetPandelAsk::TriggerHigh] = 0;
        }
        // Each word that differs between the moved record and the result becomes one line, so type
        // conversions and resets are shown before the paste is made.
        for (const RecordWords::Difference& d : RecordWords::diff(source, result))
            plan.changes << tr("%1: %2 %3 \u2192 %4").arg(slot, d.name, d.written, d.stored);
        plan.result.append({to.pedal, to.message, result});
    }
    if (otherModel)
        plan.changes.prepend(tr("The records come from a %1 and go to a %2.").arg(sourceModel, m_model));
    return plan;
}

bool SetupDocument::paste(const QVector<MsgSetPandelAsk>& records, const QString& sourceModel,
                          const QVector<Place>& targets, QString* error)
{
    // planPaste runs again here, so what is committed is exactly what the plan showed.
    const PastePlan plan = planPaste(records, sourceModel, targets);
    if (!plan.ok()) {
        if (error)
            *error = plan.refusal;
        return false;
    }
    return commit(tr("Paste %n slot(s)", nullptr, targets.size()), plan.result, error);
}

bool SetupDocument::clear(const QVector<Place>& targets, QString* error)
{
    if (refuseEdit(error) || !checkPlaces(targets, error))
        return false;
    QVector<BackupFile::Slot> contents;
    for (const Place& place : targets)
        contents.append({place.pedal, place.message, clearedRecord(place.pedal, place.message)});
    return commit(tr("Clear %n slot(s)", nullptr, targets.size()), contents, error);
}

bool SetupDocument::swapSlots(const Place& a, const Place& b, QString* error)
{
    if (refuseEdit(error) || !checkPlaces({a, b}, error))
        return false;
    if (!hasRecord(a.pedal, a.message) || !hasRecord(b.pedal, b.message)) {
        if (error)
            *error = tr("Only slots that hold a record can be swapped.");
        return false;
    }
    // Each record would land on a pedal of another type, which the controller refuses.
    const int typeA = jackPedalType(a.pedal), typeB = jackPedalType(b.pedal);
    if (typeA != typeB && knownType(typeA) && knownType(typeB)) {
        if (error)
            *error = tr("Jack %1 and jack %2 have pedals of different types: paste the slot instead, which says what changes.")
                         .arg(a.pedal + 1)
                         .arg(b.pedal + 1);
        return false;
    }
    // Both records are read before commit applies anything, so each slot gets the other's original
    // content, moved to fit its jack.
    return commit(tr("Swap %1 and %2").arg(where(a.pedal, a.message), where(b.pedal, b.message)),
                  {{a.pedal, a.message, moved(record(b.pedal, b.message), a.pedal, a.message)},
                   {b.pedal, b.message, moved(record(a.pedal, a.message), b.pedal, b.message)}},
                  error);
}

bool SetupDocument::swapJacks(int pedalA, int pedalB, QString* error)
{
    // Slot 0 is used only to check both jack numbers. The same jack given twice yields records
    // equal to what is there, so commit changes nothing.
    if (refuseEdit(error) || !checkPlaces({{pedalA, 0}, {pedalB, 0}}, error))
        return false;
    QVector<BackupFile::Slot> contents;
    for (int m = 0; m < slotsPerJack; ++m) {
        // All or nothing: a single empty slot on either jack refuses the swap before anything is
        // committed.
        if (!hasRecord(pedalA, m) || !hasRecord(pedalB, m)) {
            if (error)
                *error = tr("Only jacks whose slots all hold a record can be swapped.");
            return false;
        }
        contents.append({pedalA, m, moved(record(pedalB, m), pedalA, m)});
        contents.append({pedalB, m, moved(record(pedalA, m), pedalB, m)});
    }
    return commit(tr("Swap jack %1 and jack %2").arg(pedalA + 1).arg(pedalB + 1), contents, error);
}

bool SetupDocument::setField(const QVector<Place>& targets, const QString& key, const QString& value, QString* error)
{
    if (refuseEdit(error) || !checkPlaces(targets, error))
        return false;
    QVector<BackupFile::Slot> contents;
    for (const Place& place : targets) {
        if (!hasRecord(place.pedal, place.message)) {
            if (error)
                *error = tr("%1 holds no record yet.").arg(where(place.pedal, place.message));
            return false;
        }
        // Each target gets its own copy of its own record; the first record the field cannot be
        // applied to refuses every target.
        MsgSetPandelAsk changed = record(place.pedal, place.message);
        QString why;
        if (!SetupText::applyField(&changed, key, value, &why)) {
            if (error)
                *error = tr("%1: %2").arg(where(place.pedal, place.message), why);
            return false;
        }
        contents.append({place.pedal, place.message, changed});
    }
    // %n is the target count, and %1 is then filled with the field key.
    return commit(tr("Set %1 on %n slot(s)", nullptr, targets.size()).arg(key), contents, error);
}

// --- history ---

bool SetupDocument::undo()
{
    return step(false);
}

bool SetupDocument::redo()
{
    return step(true);
}

bool SetupDocument::step(bool forward)
{
    bool done = false;
    keepingClean([&] {
        // The history returns the entry to replay, or none at its end. Forward applies the entry's
        // after contents, backward its before contents.
        if (const SetupHistory::Entry* entry = forward ? m_history.redo() : m_history.undo()) {
            apply(entry->changes, forward);
            done = true;
        }
    });
    return done;
}

void SetupDocument::setClean()
{
    // The history's current position becomes the clean one; keepingClean emits if that flips the
    // state.
    keepingClean([&] { m_history.setClean(); });
}

// --- writing ---

void SetupDocument::markWritten(const Session::RunResult& run)
{
    // The run is kept whole for lastWritten and lastWriteReport. Only controller copies and
    // unconfirmed marks change; records and history are left alone.
    m_lastWrite = run;
    for (const Session::SlotOutcome& outcome : run.outcomes) {
        if (!valid(outcome.pedal, outcome.message))
            continue;
        SlotData& slot = at(outcome.pedal, outcome.message);
        switch (outcome.status) {
        case Session::SlotOutcome::Written:
        case Session::SlotOutcome::Unchanged:
        case Session::SlotOutcome::Mismatch:
            // What the read-back found is what the controller holds now.
            slot.controller = placed(outcome.stored, outcome.pedal, outcome.message);
            slot.unconfirmed = false;
            break;
        case Session::SlotOutcome::NoAnswer:
        case Session::SlotOutcome::Unconfirmed:
        case Session::SlotOutcome::Interrupted:
            // The document record stays, and the slot now shows as WrittenUnconfirmed, so
            // differsFromController includes it in the next write.
            slot.unconfirmed = true;
            break;
        case Session::SlotOutcome::Refused:
        case Session::SlotOutcome::NotReached:
            // Refused and unreached slots keep their old controller copy, so they still differ and
            // stay candidates.
            break;
        }
        emit slotChanged(outcome.pedal, outcome.message);
    }
}

QVector<SetupDocument::Place> SetupDocument::lastWritten() const
{
    QVector<Place> written;
    // Only verified outcomes count as written; Mismatch and Unconfirmed do not.
    for (const Session::SlotOutcome& outcome : m_lastWrite.outcomes)
        if (outcome.verified())
            written.append({outcome.pedal, outcome.message});
    return written;
}

QStringList SetupDocument::lastWriteReport() const
{
    QStringList lines;
    QStringList written;
    for (const Place& place : lastWritten())
        written << where(place.pedal, place.message);
    lines << (written.isEmpty() ? tr("No slot was written.") : tr("Written: %1.").arg(written.join(QStringLiteral(", "))));
    // A lost port is reported in place of cancellation, because the run records both.
    if (m_lastWrite.portLost)
        lines << tr("The controller went away during the write.");
    else if (m_lastWrite.cancelled)
        lines << tr("The write was cancelled.");
    for (const Session::SlotOutcome& outcome : m_lastWrite.outcomes)
        if (!outcome.verified())
            lines << outcome.text();
    return lines;
}
