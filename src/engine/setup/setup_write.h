#pragma once

#include "engine/backup/backup_file.h"
#include "engine/backup/setup_diff.h"
#include "engine/session/controller_session.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class SetupDocument;

// "Write Changes to Controller": the document's slots that differ from the controller as
// last read, compared field by field, written after a snapshot of the controller, each
// verified by reading it back; the outcomes go back into the document.
namespace SetupWrite {

// Identifies the controller and reads every slot of its jacks into the document (with
// progress); done(ok, error) comes once. A read that does not complete leaves the document
// as it was.
void readController(SetupDocument* document, ControllerSession* session, Session::Progress progress,
                    std::function<void(bool ok, const QString& error)> done);

struct Plan {
    SetupDiff::Result differences;       // the controller (A) against the document (B)
    QStringList lines;                   // the differences in words, one field per line
    QVector<BackupFile::Slot> toWrite;   // the slots to write, jack by jack
    QString refusal;                     // why nothing can be written; empty when it can
};

// What a write would do now.
Plan plan(const SetupDocument& document);

struct Result {
    bool started = false;  // the snapshot was taken and the slots went to the session
    QString error;         // why it did not start
    QString snapshotPath;
    Session::RunResult run;
};

// Takes the snapshot, writes plan().toWrite and marks the outcomes in the document; done
// comes once, after the call returned. Nothing to write is done at once, started false and
// no error.
void writeChanges(SetupDocument* document, ControllerSession* session, Session::Progress progress,
                  std::function<void(const Result&)> done);

} // namespace SetupWrite
