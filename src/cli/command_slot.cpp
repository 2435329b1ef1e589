// info, get and set: the controller's identity and one slot at a time.
#include "cli/commands.h"

#include "cli/controller.h"
#include "engine/backup/setup_text.h"
#include "engine/protocol/model_features.h"
#include "engine/protocol/record_words.h"

namespace Cli {

namespace {

// Opens the controller and reads the slot the first two arguments name; Ok, or the exit
// status of what went wrong (said).
int openAndRead(Controller& controller, Invocation& call, int* pedal, int* message, Protocol::MsgSetPandelAsk* record)
{
    // The slot arguments are parsed only after open(), because the valid jack range comes from the
    // identity.
    if (const int status = controller.open())
        return status;
    if (!controller.slotFromArguments(call.arguments.at(0), call.arguments.at(1), pedal, message))
        return Usage;
    // readSlot answers asynchronously. Its callback fills answered and record through references
    // to these locals, and waitUntil runs the event loop until done() is called.
    Waiter finished;
    bool answered = false;
    controller.session().readSlot(*pedal, *message, [&](bool ok, const Protocol::MsgSetPandelAsk& read) {
        answered = ok;
        *record = read;
        finished.done();
    });
    controller.waitUntil(finished);
    // answered is false for both a missing reply and a failed read; either is reported as
    // NoAnswer.
    if (!answered) {
        call.output.say(tr("The controller did not answer the query of %1.").arg(RecordWords::slotName(*pedal, *message)));
        return NoAnswer;
    }
    return Ok;
}

} // namespace

int showInfo(Invocation& call)
{
    Controller controller(call);
    if (const int status = controller.open())
        return status;
    const Session::Identity& identity = controller.identity();
    QTextStream& out = call.output.data();
    out << tr("Port: %1").arg(controller.portName()) << '\n';
    out << tr("Model: %1").arg(identity.model) << '\n';
    // An empty firmware string is shown as "not reported".
    out << tr("Firmware: %1").arg(identity.firmware.isEmpty() ? tr("not reported") : identity.firmware) << '\n';
    out << tr("Jacks: %1").arg(identity.jacks) << '\n';
    const QStringList features = ModelFeatures::describe(identity.model);
    out << tr("Features: %1").arg(features.isEmpty() ? tr("the common pages only") : features.join(QStringLiteral(", ")))
        << '\n';
    // A negative capabilities value means no capability report was received.
    out << tr("Capability report: %1")
               .arg(identity.capabilities < 0 ? tr("none") : QString::number(identity.capabilities))
        << '\n';
    return Ok;
}

int getSlot(Invocation& call)
{
    Controller controller(call);
    int pedal = 0, message = 0;
    Protocol::MsgSetPandelAsk record;
    if (const int status = openAndRead(controller, call, &pedal, &message, &record))
        return status;
    // slotLine takes the 0-based pedal and message that openAndRead produced.
    call.output.data() << SetupText::slotLine(pedal, message, record) << '\n';
    return Ok;
}

int setSlot(Invocation& call)
{
    // The assignments are checked before the controller is touched.
    const QStringList assignments = call.arguments.mid(2);
    // indexOf <= 0 rejects both a missing '=' (-1) and an empty field name ("=5" gives 0). "a="
    // passes here and is left to applyFields.
    for (const QString& assignment : assignments) {
        if (assignment.indexOf(QLatin1Char('=')) <= 0) {
            call.output.say(tr("%1 is not FIELD=VALUE. Try --help.").arg(assignment));
            return Usage;
        }
    }

    Controller controller(call);
    int pedal = 0, message = 0;
    Protocol::MsgSetPandelAsk record;
    if (const int status = openAndRead(controller, call, &pedal, &message, &record))
        return status;
    // Starting from the stored record keeps every field that no assignment names.
    Protocol::MsgSetPandelAsk wanted = record;
    QString error;
    if (!SetupText::applyFields(&wanted, assignments, &error)) {
        call.output.say(error);
        return Usage;
    }
    // Pedal and message are set after applyFields, so no assignment can send the write to a
    // different slot.
    wanted[Protocol::MsgSetPandelAsk::Pedal] = quint8(pedal);
    wanted[Protocol::MsgSetPandelAsk::Message] = quint8(message);

    Waiter finished;
    Session::SlotOutcome outcome;
    controller.session().writeSlot(wanted, [&](const Session::SlotOutcome& result) {
        outcome = result;
        finished.done();
    });
    controller.waitUntil(finished);
    // Written and Unchanged are both success and print the stored record. Refused and Mismatch
    // give Mismatch. The other four statuses fall through to NoAnswer after the switch.
    switch (outcome.status) {
    case Session::SlotOutcome::Written:
    case Session::SlotOutcome::Unchanged:
        call.output.data() << SetupText::slotLine(pedal, message, outcome.stored) << '\n';
        call.output.say(outcome.text());
        return Ok;
    case Session::SlotOutcome::Refused:
    case Session::SlotOutcome::Mismatch:
        call.output.say(outcome.text());
        return Mismatch;
    case Session::SlotOutcome::NoAnswer:
    case Session::SlotOutcome::NotReached:
    case Session::SlotOutcome::Unconfirmed:
    case Session::SlotOutcome::Interrupted:
        break;
    }
    call.output.say(outcome.text());
    return NoAnswer;
}

} // namespace Cli
