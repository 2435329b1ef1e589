#pragma once

#include "cli/commands.h"
#include "engine/backup/backup_file.h"
#include "engine/backup/snapshot_rules.h"
#include "engine/session/controller_session.h"

#include <functional>
#include <memory>

class ControllerLink;

namespace Cli {

// The controller a command works on: the port chosen (--port, or the one found), opened,
// and identified. Every failure has been told on standard error when open() returns.
class Controller
{
public:
    explicit Controller(Invocation& call);
    ~Controller();

    // Ok, or the exit status of what went wrong: openPort() and identify() in one.
    int open();
    // Chooses the port and opens it; Ok, or the exit status (said).
    int openPort();
    // Asks the controller who it is; false: it did not answer (nothing said yet).
    bool identify(QString* error);
    // Closes the port (the controller restarts into its upgrade mode, say).
    void closePort();
    ControllerLink& link() { return *m_link; }

    ControllerSession& session() { return *m_session; }
    const Session::Identity& identity() const { return m_identity; }
    QString portName() const { return m_port; }
    SnapshotRules::Unit unit() const;

    // Runs the event loop until *finished; Ctrl+C meanwhile cancels the session's run
    // (unless the run stops itself at its next slot boundary: cancelOnStop false).
    void waitUntil(Waiter& finished, bool cancelOnStop = true);

    // Reads every slot with progress; Ok, or NoAnswer (said).
    int readAll(BackupFile::Backup* backup);

    // Writes the slots that differ between current and wanted, each verified, after a
    // snapshot of current; says what happened slot by slot. An exit status.
    int writeDifferences(const BackupFile::Backup& current, const BackupFile::Backup& wanted, const QString& source);

    // Parses "JACK SLOT" (counted from 1) against this controller; false: said, usage.
    bool slotFromArguments(const QString& jack, const QString& slot, int* pedal, int* message);

private:
    Invocation& m_call;
    QString m_port;
    QString m_serialNumber;
    std::unique_ptr<ControllerLink> m_link;
    std::unique_ptr<ControllerSession> m_session;
    Session::Identity m_identity;
};

} // namespace Cli
