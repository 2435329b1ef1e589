/*
 * Reads a controller into a setup document and writes the document's changes back. readController
 * asks the session for the unit's identity, reads all its jacks and loads the result. plan checks
 * that the document may be written and finds both the differences in words and the slots to write.
 * writeChanges runs plan, checks the connected unit and the session, saves a snapshot, then has
 * the session write and hands the outcome to markWritten.
 */
#include "engine/setup/setup_write.h"

#include "engine/backup/snapshot_rules.h"
#include "engine/backup/snapshot_store.h"
#include "engine/setup/setup_document.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace SetupWrite {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SetupWrite", text);
}

} // namespace

void readController(SetupDocument* document, ControllerSession* session, Session::Progress progress,
                    std::function<void(bool ok, const QString& error)> done)
{
    // QPointer lets the callbacks notice a document or session destroyed while the asynchronous
    // identify and read run.
    QPointer<SetupDocument> target(document);
    QPointer<ControllerSession> link(session);
    session->identify([=](bool ok, const Session::Identity& identity, const QString& error) {
        if (!ok || !link) {
            done(false, error);
            return;
        }
        link->readAll(identity.jacks, progress,
                      [=](bool complete, const BackupFile::Backup& read, const QString& why) {
                          if (!complete) {
                              done(false, why.isEmpty() ? tr("The read was cancelled.") : why);
                              return;
                          }
                          // The read is stamped with the identity's model, firmware and jack
                          // count, so the loaded backup carries what the unit reported.
                          BackupFile::Backup whole = read;
                          whole.model = identity.model;
                          whole.firmware = identity.firmware;
                          whole.jacks = identity.jacks;
                          if (target)
                              target->loadFromController(whole);
                          done(true, QString());
                      });
    });
}

Plan plan(const SetupDocument& document)
{
    Plan result;
    if (document.readOnly()) {
        result.refusal = document.readOnlyReason();
        return result;
    }
    const BackupFile::Backup controller = document.controllerBackup();
    // A whole read has messagesPerPedal entries per jack, e.g. 4 jacks give 4 × messagesPerPedal;
    // a partial read, or none (jacks 0), leaves the controller unknown, so nothing is written.
    if (controller.jacks == 0 || controller.entries.size() != controller.jacks * BackupFile::messagesPerPedal) {
        result.refusal = tr("Read the whole controller first: only then can its changes be written.");
        return result;
    }
    // Slots whose write was not confirmed count as unknown on the controller.
    BackupFile::Backup known = controller;
    known.entries.clear();
    for (const BackupFile::Slot& slot : controller.entries)
        if (document.state(slot.pedal, slot.message) != SetupDocument::SlotState::WrittenUnconfirmed)
            known.entries.append(slot);
    const BackupFile::Backup wanted = document.toBackup();
    // The differences in words use the full controller read; only the slots to write are taken
    // against known.
    result.differences = SetupDiff::compare(controller, wanted);
    result.lines = SetupDiff::render(result.differences, tr("the controller"), tr("the document"));
    result.toWrite = SetupDiff::slotsToWrite(known, wanted);
    return result;
}

void writeChanges(SetupDocument* document, ControllerSession* session, Session::Progress progress,
                  std::function<void(const Result&)> done)
{
    Result result;
    const Plan what = plan(*document);
    // finishLater defers done to the event loop with a copy of the result, so even an early
    // refusal reaches the caller after writeChanges has returned.
    auto finishLater = [&done](const Result& r) { QTimer::singleShot(0, [done, r] { done(r); }); };
    if (!what.refusal.isEmpty() || what.toWrite.isEmpty()) {
        result.error = what.refusal;
        finishLater(result);
        return;
    }
    // The document's controller records are of the unit read: another one in its place
    // would be written blindly.
    const Session::Identity connected = session->identity();
    const BackupFile::Backup read = document->controllerBackup();
    // The unit check runs only when the session reports a jack count; models are compared by
    // modelKey, ignoring case.
    if (connected.jacks > 0
        && (connected.jacks != read.jacks
            || SnapshotRules::modelKey(connected.model).compare(SnapshotRules::modelKey(read.model), Qt::CaseInsensitive) != 0)) {
        result.error = tr("The connected controller (%1, %2 jacks) is not the one the document was read from (%3, %4 jacks): read it first.")
                           .arg(connected.model)
                           .arg(connected.jacks)
                           .arg(read.model)
                           .arg(read.jacks);
        finishLater(result);
        return;
    }
    if (session->busy()) {
        result.error = tr("The controller is busy with another operation.");
        finishLater(result);
        return;
    }
    // The controller's records as read are saved before anything is written; a failed save stops
    // the write.
    BackupFile::Backup snapshot = read;
    snapshot.note = tr("before Write Changes");
    QString error;
    result.snapshotPath = SnapshotStore::save(&snapshot, &error);
    if (result.snapshotPath.isEmpty()) {
        result.error = tr("No snapshot could be taken, so nothing was written: %1").arg(error);
        finishLater(result);
        return;
    }
    result.started = true;
    QPointer<SetupDocument> target(document);
    // The callback gets a copy of result with started and snapshotPath set and adds the run;
    // markWritten runs only if the document still exists.
    session->writeSlots(what.toWrite, std::move(progress), [target, result, done](const Session::RunResult& run) {
        Result finished = result;
        finished.run = run;
        if (target)
            target->markWritten(run);
        done(finished);
    });
}

} // namespace SetupWrite
