/*
 * Gives the command-line commands one controller to work on. choosePort picks a port from --port
 * or from discovery; openPort opens a ControllerLink and builds a ControllerSession on it;
 * identify fills the identity that range checks, readAll and unit() rely on. Asynchronous session
 * calls become blocking through a Waiter and waitUntil, which runs the event loop and watches the
 * stop flag. open() must succeed before session(), readAll, slotFromArguments or writeDifferences
 * are used, since they dereference m_session and read m_identity.
 */
#include "cli/controller.h"

#include "engine/backup/setup_diff.h"
#include "engine/backup/snapshot_store.h"
#include "engine/device/controller_link.h"
#include "engine/device/discovery.h"
#include "engine/protocol/record_words.h"

#include <QFileInfo>

namespace Cli {

namespace {

// The port a command should use; empty after saying why there is none.
QString choosePort(Invocation& call, QString* serialNumber, int* status)
{
    const QVector<Discovery::Controller> found = Discovery::controllers();
    // A given --port is returned as is. Discovery only supplies a serial number when a
    // controller's port name or location matches. An unknown port is still returned with no serial
    // number, and any problem shows when it is opened.
    if (!call.port.isEmpty()) {
        for (const Discovery::Controller& controller : found) {
            if (controller.portName == call.port || controller.location == call.port)
                *serialNumber = controller.serialNumber;
        }
        return call.port;
    }
    // status is set only on the two failure paths; the caller recognises failure by the empty
    // return.
    if (found.isEmpty()) {
        call.output.say(tr("No controller found."));
        call.output.say(ConnectionDoctor::diagnoseEmptyList(
                            ConnectionDoctor::gatherFacts(QLatin1String(Discovery::brand)))
                            .text());
        *status = NoController;
        return QString();
    }
    // With several controllers and no --port, each location and product is listed and the result
    // is Usage, rather than picking one.
    if (found.size() > 1) {
        call.output.say(tr("%n controllers are connected; choose one with --port:", found.size()));
        for (const Discovery::Controller& controller : found)
            call.output.say(QStringLiteral("  %1  %2%3").arg(controller.location, controller.product,
                                                             controller.serialNumber.isEmpty()
                                                                 ? QString()
                                                                 : tr(", serial number %1").arg(controller.serialNumber)));
        *status = Usage;
        return QString();
    }
    *serialNumber = found.first().serialNumber;
    // For a single controller the location is used as the port, not portName.
    return found.first().location;
}

} // namespace

Controller::Controller(Invocation& call) : m_call(call) {}

Controller::~Controller()
{
    // Closing in the destructor releases the port on every return path of a command.
    closePort();
}

int Controller::open()
{
    if (const int status = openPort())
        return status;
    QString error;
    if (!identify(&error)) {
        m_call.output.say(tr("The controller on %1 did not answer: %2").arg(m_port, error));
        m_call.output.say(tr("Check that it is switched on and not in its upgrade mode, then try again."));
        return NoAnswer;
    }
    return Ok;
}

int Controller::openPort()
{
    int status = Ok;
    // status stays Ok unless choosePort sets it; an empty port returns whatever status choosePort
    // chose.
    m_port = choosePort(m_call, &m_serialNumber, &status);
    if (m_port.isEmpty())
        return status;

    // The session is built only once the link has opened, so session() is valid only after
    // openPort returned Ok.
    m_link = std::make_unique<ControllerLink>();
    const ControllerLink::OpenResult opened = m_link->openPort(m_port);
    if (!opened.ok) {
        m_call.output.say(tr("Cannot open %1.").arg(m_port));
        m_call.output.say(opened.advice.text());
        return NoController;
    }
    m_session = std::make_unique<ControllerSession>(m_link.get());
    return Ok;
}

bool Controller::identify(QString* error)
{
    Waiter finished;
    bool ok = false;
    // The callback stores the identity and the reason even when answered is false.
    m_session->identify([&](bool answered, const Session::Identity& identity, const QString& why) {
        ok = answered;
        m_identity = identity;
        *error = why;
        finished.done();
    });
    waitUntil(finished);
    return ok;
}

void Controller::closePort()
{
    // The session is destroyed before the link closes, because it was built on the link's pointer.
    m_session.reset();
    if (m_link && m_link->isOpen())
        m_link->close();
}

SnapshotRules::Unit Controller::unit() const
{
    SnapshotRules::Unit unit;
    unit.model = m_identity.model;
    unit.firmware = m_identity.firmware;
    unit.serial = m_serialNumber;
    // Only the file name of the port goes into the unit: "/dev/ttyUSB0" becomes "ttyUSB0".
    unit.port = QFileInfo(m_port).fileName();
    unit.jacks = m_identity.jacks;
    return unit;
}

void Controller::waitUntil(Waiter& finished, bool cancelOnStop)
{
    bool cancelled = false;
    finished.wait([&] {
        // The tick runs every 20 ms while the flag stays set, so cancelled limits the call to
        // cancel() to once. The m_session check covers waits made before a session exists.
        if (cancelOnStop && Output::stopFlag() && !cancelled && m_session) {
            cancelled = true;
            m_session->cancel();
        }
    });
}

int Controller::readAll(BackupFile::Backup* backup)
{
    Waiter finished;
    bool complete = false;
    QString error;
    const QString label = tr("Reading");
    // The final callback copies whatever was read even when the read is incomplete; complete
    // decides the outcome.
    m_session->readAll(
        m_identity.jacks, [&](int done, int total) { m_call.output.progress(label, done, total); },
        [&](bool whole, const BackupFile::Backup& read, const QString& why) {
            complete = whole;
            *backup = read;
            error = why;
            finished.done();
        });
    waitUntil(finished);
    // endProgress closes the bar line before any message is said.
    m_call.output.endProgress();
    if (!complete) {
        // The stop flag tells a Ctrl+C apart from a failed read; both return NoAnswer.
        if (Output::stopFlag())
            m_call.output.say(tr("Stopped before every slot was read; nothing was written."));
        else
            m_call.output.say(tr("Reading the controller failed: %1").arg(error));
        return NoAnswer;
    }
    // Model, firmware and jack count are taken from the identity, not from the read.
    backup->model = m_identity.model;
    backup->firmware = m_identity.firmware;
    backup->jacks = m_identity.jacks;
    return Ok;
}

bool Controller::slotFromArguments(const QString& jack, const QString& slot, int* pedal, int* message)
{
    bool jackOk = false, slotOk = false;
    // Arguments count from 1 and are returned 0-based: "2 5" gives pedal 1, message 4. Jacks are
    // checked against identity.jacks, slots against BackupFile::messagesPerPedal.
    const int j = jack.toInt(&jackOk), s = slot.toInt(&slotOk);
    if (!jackOk || j < 1 || j > m_identity.jacks) {
        m_call.output.say(tr("There is no jack %1: this controller has jacks 1 to %2.").arg(jack).arg(m_identity.jacks));
        return false;
    }
    if (!slotOk || s < 1 || s > BackupFile::messagesPerPedal) {
        m_call.output.say(tr("There is no slot %1: slots are 1 to %2.").arg(slot).arg(BackupFile::messagesPerPedal));
        return false;
    }
    *pedal = j - 1;
    *message = s - 1;
    return true;
}

int Controller::writeDifferences(const BackupFile::Backup& current, const BackupFile::Backup& wanted,
                                 const QString& source)
{
    Output& output = m_call.output;
    // The slots to write and the printed diff come from the same two backups. The diff is flushed
    // to standard output before any message.
    const QVector<BackupFile::Slot> toWrite = SetupDiff::slotsToWrite(current, wanted);
    const QStringList lines = SetupDiff::render(SetupDiff::compare(current, wanted), tr("the controller"), source);
    for (const QString& line : lines)
        output.data() << line << '\n';
    output.data().flush();
    // A dry run takes no snapshot and writes nothing. It returns Differences when something would
    // be written, and Ok otherwise.
    if (m_call.dryRun) {
        output.say(toWrite.isEmpty() ? tr("The controller already holds %1.").arg(source)
                                   : tr("%n slot(s) would be written.", toWrite.size()));
        return toWrite.isEmpty() ? Ok : Differences;
    }
    if (toWrite.isEmpty()) {
        output.say(tr("The controller already holds %1; nothing was written.").arg(source));
        return Ok;
    }

    QString error;
    // The snapshot is a copy of current with a note. If saving it fails, the function stops before
    // any slot is written.
    BackupFile::Backup snapshot = current;
    snapshot.note = tr("before restoring %1").arg(source);
    const QString snapshotPath = SnapshotStore::save(&snapshot, &error);
    if (snapshotPath.isEmpty()) {
        output.say(tr("No snapshot could be taken, so nothing was written: %1").arg(error));
        return WriteFailed;
    }
    output.say(tr("Snapshot of the slots about to change: %1").arg(snapshotPath));

    Waiter finished;
    Session::RunResult result;
    const QString label = tr("Writing");
    // Ctrl+C takes effect between two slots, never inside one.
    m_session->writeSlots(
        toWrite,
        [&](int done, int total) {
            output.progress(label, done, total);
            if (Output::stopFlag())
                m_session->cancel();
        },
        [&](const Session::RunResult& run) {
            result = run;
            finished.done();
        });
    // cancelOnStop is false here because the progress callback above cancels only once a slot has
    // completed.
    waitUntil(finished, false);
    output.endProgress();

    // Written and Unchanged count as written; Refused and Mismatch set mismatch; NoAnswer,
    // Unconfirmed and Interrupted set silent; NotReached is counted apart. Example: 5 to write and
    // a stop after 2 gives written 2, notReached 3.
    int written = 0, failed = 0, notReached = 0;
    bool mismatch = false, silent = false;
    for (const Session::SlotOutcome& outcome : result.outcomes) {
        switch (outcome.status) {
        case Session::SlotOutcome::Written:
        case Session::SlotOutcome::Unchanged:
            ++written;
            break;
        case Session::SlotOutcome::Refused:
        case Session::SlotOutcome::Mismatch:
            ++failed;
            mismatch = true;
            output.say(outcome.text());
            break;
        case Session::SlotOutcome::NoAnswer:
        case Session::SlotOutcome::Unconfirmed:
        case Session::SlotOutcome::Interrupted:
            ++failed;
            silent = true;
            output.say(outcome.text());
            break;
        case Session::SlotOutcome::NotReached:
            ++notReached;
            break;
        }
    }
    if (result.cancelled || result.portLost) {
        // last is the final outcome that was attempted. Whether it was verified decides between
        // "after" and "while writing".
        const Session::SlotOutcome* last = nullptr;
        for (const Session::SlotOutcome& outcome : result.outcomes) {
            if (outcome.status != Session::SlotOutcome::NotReached)
                last = &outcome;
        }
        QString where = tr("before the first slot");
        if (last && last->verified())
            where = tr("after %1").arg(RecordWords::slotName(last->pedal, last->message));
        else if (last)
            where = tr("while writing %1").arg(RecordWords::slotName(last->pedal, last->message));
        output.say(result.cancelled ? tr("Stopped %1.").arg(where) : tr("The controller went away %1.").arg(where));
        for (const Session::SlotOutcome& outcome : result.outcomes) {
            if (outcome.status == Session::SlotOutcome::NotReached)
                output.say(tr("  not written: %1").arg(RecordWords::slotName(outcome.pedal, outcome.message)));
        }
    }
    output.say(tr("%1 of %2 slot(s) written and confirmed; %3 failed, %4 not reached. "
                  "The snapshot %5 holds what was there before.")
                   .arg(written)
                   .arg(toWrite.size())
                   .arg(failed)
                   .arg(notReached)
                   .arg(snapshotPath));
    // Stopped takes precedence over Mismatch, and Mismatch over NoAnswer. A lost port with no
    // failed slot still gives NoAnswer.
    if (result.cancelled)
        return Stopped;
    if (mismatch)
        return Mismatch;
    if (silent || result.portLost)
        return NoAnswer;
    return Ok;
}

} // namespace Cli
