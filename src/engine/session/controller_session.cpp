/*
 * Runs every exchange with the controller over one link, one operation at a time: identify, read
 * or write a slot, clear a pedal, factory reset, read all slots into a backup, or write many
 * slots. m_op names the running operation, and refuseWhenBusy keeps a second one out. Each
 * finishing path resets m_op, frees its state object and ends the exchange's run before it queues
 * the caller's callback through later. Replies reach take(), which serves identify and clear
 * itself and passes all others to the PacedExchange. Writes send a Set and then a read-back query,
 * and the outcome comes from comparing the wanted and stored records with RecordWords::diff.
 */
#include "engine/session/controller_session.h"

#include "engine/device/controller_link.h"
#include "engine/logging.h"
#include "engine/protocol/paced_exchange.h"
#include "engine/protocol/record_codec.h"
#include "engine/protocol/record_words.h"
#include "engine/upgrade/bootloader_commands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

using Protocol::MsgSetPandelAsk;
using Session::SlotOutcome;

namespace {

// The window's wording, shared with it.
QString windowText(const char* text)
{
    // Uses the "Widget" context, so these texts share the window's existing translations.
    return QCoreApplication::translate("Widget", text);
}

// The pedal type a query names for a record (0-based); 0 when the record names none.
int queryTypeOf(const MsgSetPandelAsk& record)
{
    const int type = record[MsgSetPandelAsk::PedalType];
    return type >= Protocol::ExpressionPedal && type <= Protocol::HiHatPedal ? type - 1 : 0;
}

} // namespace

QString SlotOutcome::text() const
{
    // Builds one line per status. Refused shows the window's text only for codes 1 to 3 and the
    // raw number otherwise; Mismatch lists every difference diff finds.
    const QString name = RecordWords::slotName(pedal, message);
    switch (status) {
    case Written:
        return ControllerSession::tr("%1: written and verified").arg(name);
    case Unchanged:
        return ControllerSession::tr("%1: holds what was wanted, though no stored code came").arg(name);
    case Refused:
        return ControllerSession::tr("%1: refused (%2)")
            .arg(name, resultCode >= 1 && resultCode <= 3 ? RecordWords::setResultText(resultCode).trimmed()
                                                          : QString::number(resultCode));
    case Mismatch: {
        QStringList fields;
        for (const RecordWords::Difference& d : RecordWords::diff(wanted, stored))
            fields << ControllerSession::tr("%1 written %2, reads %3").arg(d.name, d.written, d.stored);
        return ControllerSession::tr("%1: stored differently: %2").arg(name, fields.join(QStringLiteral(", ")));
    }
    case NoAnswer:
        return ControllerSession::tr("%1: no answer").arg(name);
    case NotReached:
        return ControllerSession::tr("%1: not written").arg(name);
    case Unconfirmed:
        return ControllerSession::tr("%1: written, but not confirmed by reading back").arg(name);
    case Interrupted:
        return ControllerSession::tr("%1: cancelled while being written, may have changed").arg(name);
    }
    // Reached only for a status value outside the enum.
    return name;
}

// Identify moves Handshake, then Model, then Version; asked makes the handshake a one-shot
// request.
struct ControllerSession::IdentifyState {
    enum Step { Handshake, Model, Version } step = Handshake;
    bool asked = false;
    Session::Identity identity;
    std::function<void(bool, const Session::Identity&, const QString&)> done;
};

struct ControllerSession::ReadAllState {
    int total = 0;
    BackupFile::Backup backup;
    // The long query names the pedal type of the jack. Each jack is asked with the type
    // the controller last reported for it in this run; a slot reported with another type
    // is asked once more with its own.
    QVector<int> jackType;
    // Set while the same slot is being asked a second time, so that each slot is re-asked at most
    // once.
    bool askedAgain = false;
    Session::Progress progress;
    std::function<void(bool, const BackupFile::Backup&, const QString&)> done;
};

struct ControllerSession::WriteState {
    // secondPass marks a slot that was re-queued after a Tempo refusal; it may not be deferred
    // again.
    struct Item {
        BackupFile::Slot slot;
        bool secondPass = false;
    };
    QVector<Item> queue;
    int index = 0;
    // Tells cancel what the slot being handled may hold: nothing new in Between, possibly the new
    // record in Setting, and the new record in ReadingBack.
    enum Stage { Between, Setting, ReadingBack } stage = Between;
    Session::RunResult result;
    Session::Progress progress;
    std::function<void(const Session::RunResult&)> done;
    // Single operations (readSlot, writeSlot, confirmSlot): what cancel() reports.
    std::function<void(Stage)> cancelSingle;
};

ControllerSession::ControllerSession(ControllerLink* link, QObject* parent)
    : QObject(parent), m_link(link), m_exchange(new PacedExchange(link, this)), m_timer(new QTimer(this))
{
    // One timer serves both identify and clear; what a time-out means depends on m_op.
    m_timer->setSingleShot(true);
    // Any other operation ignores a time-out.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_op == Op::Identify)
            identifyStep();
        else if (m_op == Op::Clear)
            clearFinish(false); // not asked again: the request is not repeated unanswered
    });
    if (link) {
        // The link hands every package to take(); a true return claims it.
        link->setPackageTaker([this](const Protocol::MsgPackage& package) { return take(package); });
        connect(link, &QSerialPort::errorOccurred, this, &ControllerSession::onLinkError);
        // A model line counts only while the model is awaited. The restarted timer lets
        // identifyStep finish without a version if none comes.
        connect(link, &ControllerLink::modelLine, this, [this](const QString& model) {
            if (m_op != Op::Identify || m_identifyState->step != IdentifyState::Model)
                return;
            m_identifyState->identity.model = model;
            m_identifyState->step = IdentifyState::Version; // the link asks for it
            m_timer->start(identifyTimeoutMs);
        });
        // A version is accepted in the Model or Version step and ends identify successfully; if it
        // comes in the Model step, the model stays empty.
        connect(link, &ControllerLink::versionText, this, [this](const QString& version) {
            if (m_op != Op::Identify || m_identifyState->step == IdentifyState::Handshake)
                return;
            m_identifyState->identity.firmware = version;
            identifyFinish(true, QString());
        });
    }
}

ControllerSession::~ControllerSession()
{
    // Detaches the taker, so the link no longer calls take() on this session.
    if (m_link)
        m_link->setPackageTaker(nullptr);
}

PacedExchange* ControllerSession::exchange()
{
    return m_exchange;
}

bool ControllerSession::busy() const
{
    // Also busy while the exchange is busy or running on its own, outside any session operation.
    return m_op != Op::None || m_exchange->busy() || m_exchange->running();
}

bool ControllerSession::portGone() const
{
    // A closed port, or a resource or read error, means the controller is gone; other serial
    // errors do not.
    if (!m_link || !m_link->isOpen())
        return true;
    const QSerialPort::SerialPortError error = m_link->error();
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
}

void ControllerSession::later(std::function<void()> step)
{
    // A zero-delay single shot on this object: the step runs after the current handling returns,
    // and never if the session is destroyed first.
    QTimer::singleShot(0, this, std::move(step));
}

bool ControllerSession::refuseWhenBusy(const std::function<void(const QString&)>& fail)
{
    // The refusal is reported later, so the caller's callback never runs before the starting call
    // has returned; true tells the caller to stop.
    if (busy()) {
        later([fail] { fail(tr("The controller is busy with another operation.")); });
        return true;
    }
    if (portGone()) {
        later([fail] { fail(tr("No controller is connected.")); });
        return true;
    }
    return false;
}

void ControllerSession::onLinkError()
{
    if (!m_link || !m_link->isOpen())
        return; // closing already ended what was outstanding
    const QSerialPort::SerialPortError error = m_link->error();
    // Only resource and read errors end the running operation; other errors leave it to its
    // time-out.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    qCDebug(lcProtocol) << "controller link lost:" << error;
    if (m_op == Op::Identify) {
        identifyFinish(false, tr("The controller was disconnected."));
    } else if (m_op == Op::Clear) {
        clearFinish(false);
    }
    // Aborting lets the paths that read aborted() tell a lost port from a controller that did not
    // answer.
    m_exchange->abort();
}

QByteArray ControllerSession::slotQuery(int pedal, int message, int pedalType) const
{
    // The port text comes first, and the identified model is used only when no port text is set.
    const QString text = m_portText.isEmpty() ? m_identity.model : m_portText;
    // Without a link the capability value is -1, which always gives the short query.
    const int caps = m_link ? m_link->deviceCaps : -1;
    if (RecordCodec::wantsLongQuery(text, pedal, caps))
        return Protocol::queryLong(pedal, message, pedalType);
    return Protocol::queryShort(pedal, message);
}

bool ControllerSession::take(const Protocol::MsgPackage& package)
{
    if (m_op == Op::Identify && m_identifyState->step == IdentifyState::Handshake
        && package.cmdType == Protocol::HandshakeReply && package.frame.size() >= 7) {
        const int jacks = quint8(package.frame.at(5));
        if (jacks <= 9) { // the capability report lands here too: its byte 5 is F7
            m_identifyState->identity.jacks = jacks;
            if (jacks == 0) {
                identifyFinish(false, tr("The controller reports no pedal jacks."));
            } else {
                m_identifyState->step = IdentifyState::Model;
                // After the handshake the identity query goes out. If no model line comes before
                // the time-out, identifyStep asks for the version instead.
                m_link->write(Bootloader::identityQuery());
                m_link->flush();
                m_timer->start(identifyTimeoutMs);
            }
        }
        return false; // others may want to know the jack count too
    }
    // A delete result ends a running clear and is not passed on; outside a clear it goes to the
    // exchange.
    if (m_op == Op::Clear && package.cmdType == Protocol::DeleteResult) {
        clearFinish(true);
        return true;
    }
    return m_exchange->take(package);
}

// --- Identify ---

void ControllerSession::identify(std::function<void(bool, const Session::Identity&, const QString&)> done)
{
    // A refused identify reports an empty identity with the refusal text.
    if (refuseWhenBusy([done](const QString& error) { done(false, Session::Identity(), error); }))
        return;
    m_op = Op::Identify;
    m_identifyState = std::make_unique<IdentifyState>();
    m_identifyState->done = std::move(done);
    identifyStep();
}

// Runs at the start and on every time-out.
void ControllerSession::identifyStep()
{
    IdentifyState& state = *m_identifyState;
    switch (state.step) {
    case IdentifyState::Handshake:
        // Sent once: a request the controller leaves unanswered is not repeated.
        if (state.asked) {
            identifyFinish(false, tr("The controller did not answer the handshake."));
            return;
        }
        state.asked = true;
        // The handshake has its own time-out; the later steps use identifyTimeoutMs.
        m_link->write(Protocol::MsgHandshadeAsk::frame());
        m_timer->start(handshakeTimeoutMs);
        return;
    case IdentifyState::Model:
        // Firmware that does not answer the identity query may still tell its version.
        qCDebug(lcProtocol) << "no model line, asking for the version";
        state.step = IdentifyState::Version;
        m_link->write(Bootloader::versionRequest());
        m_link->flush();
        break;
    case IdentifyState::Version:
        // A version time-out still succeeds, keeping whatever model arrived.
        identifyFinish(true, QString()); // known without its version
        return;
    }
    m_timer->start(identifyTimeoutMs);
}

void ControllerSession::identifyFinish(bool ok, const QString& error)
{
    m_timer->stop();
    // The state is moved out and m_op cleared before the callback is queued, so the callback may
    // start a new operation.
    std::unique_ptr<IdentifyState> state = std::move(m_identifyState);
    m_op = Op::None;
    // Capabilities are read from the link at finish time, whether identify succeeded or not.
    state->identity.capabilities = m_link ? m_link->deviceCaps : -1;
    if (ok)
        m_identity = state->identity;
    const Session::Identity identity = state->identity;
    auto done = std::move(state->done);
    later([done, ok, identity, error] { done(ok, identity, error); });
}

// --- One slot ---

void ControllerSession::readSlot(int pedal, int message,
                                 std::function<void(bool, const Protocol::MsgSetPandelAsk&)> done)
{
    if (refuseWhenBusy([done](const QString&) { done(false, MsgSetPandelAsk()); }))
        return;
    m_op = Op::Single;
    m_exchange->beginRun();
    m_write = std::make_unique<WriteState>();
    // Cancelling reports a failed read with an empty record.
    m_write->cancelSingle = [done](WriteState::Stage) { done(false, MsgSetPandelAsk()); };
    // The first query names type 0 and allows one re-ask.
    readSlotAs(pedal, message, 0, true, std::move(done));
}

// The long query names a pedal type; a slot that reports another one is asked once more
// with its own.
void ControllerSession::readSlotAs(int pedal, int message, int pedalType, bool mayAskAgain,
                                   std::function<void(bool, const MsgSetPandelAsk&)> done)
{
    const QByteArray query = slotQuery(pedal, message, pedalType);
    // The long form is recognised by its size, compared with the size of a long query.
    const bool namesType = query.size() == Protocol::queryLong(0, 0, 0).size();
    m_exchange->send({query, Protocol::QueryReply, pedal, message},
                     [this, pedal, message, pedalType, namesType, mayAskAgain, done](bool answered,
                                                                                   const QByteArray& reply) {
                         const MsgSetPandelAsk record = answered ? MsgSetPandelAsk::fromFrame(reply) : MsgSetPandelAsk();
                         const int type = record[MsgSetPandelAsk::PedalType];
                         // Re-asks only after a long query on the first attempt, and only when the
                         // reply names a known type other than the one asked. Example: asked with
                         // type 0, a hi-hat reply is asked again with HiHatPedal - 1 and
                         // mayAskAgain false, so there are at most two queries.
                         if (answered && namesType && mayAskAgain && type >= Protocol::ExpressionPedal
                             && type <= Protocol::HiHatPedal && type - 1 != pedalType) {
                             readSlotAs(pedal, message, type - 1, false, done);
                             return;
                         }
                         // Teardown comes before the callback; an unanswered query reports a
                         // default record.
                         m_write.reset();
                         m_op = Op::None;
                         m_exchange->endRun();
                         later([done, answered, record] { done(answered, record); });
                     });
}

void ControllerSession::writeSlot(const MsgSetPandelAsk& record, std::function<void(const SlotOutcome&)> done)
{
    SlotOutcome refused;
    refused.pedal = record[MsgSetPandelAsk::Pedal];
    refused.message = record[MsgSetPandelAsk::Message];
    refused.wanted = record;
    if (refuseWhenBusy([done, refused](const QString&) { done(refused); }))
        return;
    m_op = Op::Single;
    m_exchange->beginRun();
    m_write = std::make_unique<WriteState>();
    m_write->cancelSingle = [done, refused](WriteState::Stage stage) {
        SlotOutcome outcome = refused;
        // A cancel during Setting means the record may or may not be stored (Interrupted); any
        // other stage reports Unconfirmed.
        outcome.status = stage == WriteState::Setting ? SlotOutcome::Interrupted : SlotOutcome::Unconfirmed;
        done(outcome);
    };
    // mayDefer is false, so a Tempo refusal of a single write comes back Refused, not deferred.
    setAndConfirm(record, false, [this, done](const SlotOutcome& outcome, bool) {
        m_write.reset();
        m_op = Op::None;
        m_exchange->endRun();
        later([done, outcome] { done(outcome); });
    });
}

void ControllerSession::confirmSlot(const MsgSetPandelAsk& record, std::function<void(const SlotOutcome&)> done)
{
    SlotOutcome outcome;
    outcome.pedal = record[MsgSetPandelAsk::Pedal];
    outcome.message = record[MsgSetPandelAsk::Message];
    outcome.wanted = record;
    // Only reads back, with no Set; the preset SetStored code makes a matching read report
    // Written.
    outcome.resultCode = Protocol::SetStored;
    if (refuseWhenBusy([done, outcome](const QString&) {
            SlotOutcome unconfirmed = outcome;
            unconfirmed.status = SlotOutcome::Unconfirmed;
            done(unconfirmed);
        }))
        return;
    m_op = Op::Single;
    m_exchange->beginRun();
    m_write = std::make_unique<WriteState>();
    m_write->stage = WriteState::ReadingBack;
    m_write->cancelSingle = [done, outcome](WriteState::Stage) {
        SlotOutcome unconfirmed = outcome;
        unconfirmed.status = SlotOutcome::Unconfirmed;
        done(unconfirmed);
    };
    // The query names the pedal type of the wanted record.
    const QByteArray query = slotQuery(outcome.pedal, outcome.message, queryTypeOf(record));
    m_exchange->send({query, Protocol::QueryReply, outcome.pedal, outcome.message},
                     [this, done, outcome](bool answered, const QByteArray& reply) mutable {
                         m_write.reset();
                         m_op = Op::None;
                         m_exchange->endRun();
                         if (!answered) {
                             outcome.status = SlotOutcome::Unconfirmed;
                             outcome.portLost = m_exchange->aborted();
                         } else {
                             outcome.stored = MsgSetPandelAsk::fromFrame(reply);
                             // An empty diff means Written; any difference means Mismatch.
                             outcome.status = RecordWords::diff(outcome.wanted, outcome.stored).isEmpty()
                                                  ? SlotOutcome::Written
                                                  : SlotOutcome::Mismatch;
                         }
                         later([done, outcome] { done(outcome); });
                     });
}

void ControllerSession::setAndConfirm(const MsgSetPandelAsk& record, bool mayDefer,
                                      std::function<void(const SlotOutcome&, bool deferred)> done)
{
    MsgSetPandelAsk request = record;
    // The request always goes out with these two bytes set, whatever the given record held in
    // them; wanted keeps the set values.
    request[MsgSetPandelAsk::Length] = 0x10;
    request[MsgSetPandelAsk::Command] = 0x03;
    SlotOutcome outcome;
    outcome.pedal = request[MsgSetPandelAsk::Pedal];
    outcome.message = request[MsgSetPandelAsk::Message];
    outcome.wanted = request;
    // Needs m_write to exist: every path writes its stage, and cancel reads it.
    m_write->stage = WriteState::Setting;
    m_exchange->send({request.toByteArray(), Protocol::SetResult, outcome.pedal, outcome.message},
                     [this, outcome, mayDefer, done](bool answered, const QByteArray& result) mutable {
        if (!answered) {
            m_write->stage = WriteState::Between;
            outcome.status = SlotOutcome::NoAnswer;
            outcome.portLost = m_exchange->aborted();
            done(outcome, false);
            return;
        }
        // Older firmware answers with 8 bytes, F7 where the code would be: no code.
        outcome.resultCode = result.size() > 8 ? quint8(result.at(7)) : -1;
        const int code = outcome.resultCode;
        // When deferral is allowed, a Tempo refusal gets no status; the caller re-queues the slot.
        if (code == Protocol::SetTempoOnlyOnce && mayDefer) {
            m_write->stage = WriteState::Between;
            done(outcome, true);
            return;
        }
        // These codes end the slot without a read-back.
        if (code == Protocol::SetWrongPedalNumber || code == Protocol::SetWrongPedalType
            || code == Protocol::SetTempoOnlyOnce) {
            m_write->stage = WriteState::Between;
            outcome.status = SlotOutcome::Refused;
            done(outcome, false);
            return;
        }
        // Stored, or a result without a code this program knows: what the slot holds now tells.
        m_write->stage = WriteState::ReadingBack;
        const QByteArray query = slotQuery(outcome.pedal, outcome.message, queryTypeOf(outcome.wanted));
        m_exchange->send({query, Protocol::QueryReply, outcome.pedal, outcome.message},
                         [this, outcome, done](bool readBack, const QByteArray& reply) mutable {
            m_write->stage = WriteState::Between;
            if (!readBack) {
                outcome.status = SlotOutcome::Unconfirmed;
                outcome.portLost = m_exchange->aborted();
            } else {
                outcome.stored = MsgSetPandelAsk::fromFrame(reply);
                // An empty diff with code SetStored means Written. An empty diff with any other
                // code, such as -1 from an 8-byte result, means Unchanged.
                if (!RecordWords::diff(outcome.wanted, outcome.stored).isEmpty())
                    outcome.status = SlotOutcome::Mismatch;
                else
                    outcome.status =
                        outcome.resultCode == Protocol::SetStored ? SlotOutcome::Written : SlotOutcome::Unchanged;
            }
            done(outcome, false);
        });
    });
}

// --- Clear, reset ---

void ControllerSession::clearPedal(int pedal, std::function<void(bool)> done)
{
    if (refuseWhenBusy([done](const QString&) { done(false); }))
        return;
    m_op = Op::Clear;
    m_clearDone = std::move(done);
    // The delete request bypasses the exchange; take() or the timer ends the clear.
    m_link->write(Protocol::deleteRequest(pedal));
    m_timer->start(deleteTimeoutMs);
}

void ControllerSession::clearFinish(bool answered)
{
    m_timer->stop();
    m_op = Op::None;
    // std::exchange leaves m_clearDone empty; after m_op is None, a late delete result goes to the
    // exchange.
    auto done = std::exchange(m_clearDone, nullptr);
    later([done, answered] { done(answered); });
}

void ControllerSession::factoryReset(std::function<void()> done)
{
    if (refuseWhenBusy([done](const QString&) { done(); }))
        return;
    // No reply is awaited and m_op is never set; done is queued right after the write.
    m_link->write(Protocol::factoryResetFrame());
    m_link->flush();
    later(std::move(done));
}

// --- Read every slot ---

void ControllerSession::readAll(int jacks, Session::Progress progress,
                                std::function<void(bool, const BackupFile::Backup&, const QString&)> done,
                                int assumedPedalType)
{
    if (refuseWhenBusy([done](const QString& error) { done(false, BackupFile::Backup(), error); }))
        return;
    m_op = Op::ReadAll;
    m_exchange->beginRun();
    m_readAll = std::make_unique<ReadAllState>();
    ReadAllState& state = *m_readAll;
    // total is jacks × messagesPerPedal. A negative jack count counts as 0, so the read finishes
    // at once, complete, with no entries.
    state.total = qMax(0, jacks) * BackupFile::messagesPerPedal;
    state.backup.model = m_identity.model;
    state.backup.firmware = m_identity.firmware;
    state.backup.jacks = jacks;
    state.backup.date = QDateTime::currentDateTime();
    // Every jack starts with the assumed type; the loop then follows the type each reply reports.
    state.jackType = QVector<int>(qMax(0, jacks), assumedPedalType);
    state.progress = std::move(progress);
    state.done = std::move(done);
    later([this] { readAllNext(); });
}

void ControllerSession::readAllNext()
{
    if (m_op != Op::ReadAll)
        return;
    // The index is the number of stored entries, so a slot that is asked again keeps its index.
    const int index = m_readAll->backup.entries.size();
    if (m_readAll->progress)
        m_readAll->progress(index, m_readAll->total); // may run the event loop, and cancel
    // The progress callback may have cancelled, which freed m_readAll.
    if (m_op != Op::ReadAll)
        return;
    auto finish = [this](bool complete, const QString& error) {
        std::unique_ptr<ReadAllState> state = std::move(m_readAll);
        m_op = Op::None;
        m_exchange->endRun();
        auto done = std::move(state->done);
        // An incomplete read hands back an empty backup, never a partial one.
        const BackupFile::Backup backup = complete ? state->backup : BackupFile::Backup();
        later([done, complete, backup, error] { done(complete, backup, error); });
    };
    if (index == m_readAll->total) {
        finish(true, QString());
        return;
    }
    // The slot at index i is pedal i / messagesPerPedal, message i % messagesPerPedal.
    const int pedal = index / BackupFile::messagesPerPedal, message = index % BackupFile::messagesPerPedal;
    const QByteArray query = slotQuery(pedal, message, m_readAll->jackType.at(pedal));
    const bool namesType = query.size() == Protocol::queryLong(0, 0, 0).size();
    m_exchange->send({query, Protocol::QueryReply, pedal, message},
                     [this, pedal, message, namesType, finish](bool answered, const QByteArray& reply) {
        // A reply that arrives after a cancel is dropped.
        if (m_op != Op::ReadAll)
            return;
        if (!answered) {
            const QString name = RecordWords::slotName(pedal, message);
            // A lost port and a silent controller get different texts; either one ends the whole
            // read.
            finish(false, m_exchange->aborted()
                              ? windowText("The controller was disconnected while %1 was read.").arg(name)
                              : windowText("The controller did not answer for %1.").arg(name));
            return;
        }
        ReadAllState& state = *m_readAll;
        const MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(reply);
        const int type = record[MsgSetPandelAsk::PedalType];
        // A reply naming another known type changes the type kept for that jack, so later slots of
        // the jack are asked with it.
        const bool otherType = type >= Protocol::ExpressionPedal && type <= Protocol::HiHatPedal
                               && type - 1 != state.jackType.at(pedal);
        if (otherType)
            state.jackType[pedal] = type - 1;
        // After a long query, the first type change skips storing this reply, so the same index is
        // asked again with the new type. The second reply is stored whatever type it names.
        if (otherType && namesType && !state.askedAgain) {
            state.askedAgain = true; // the same slot, with its own type
        } else {
            state.askedAgain = false;
            state.backup.entries.append({pedal, message, record});
        }
        // The next request goes out after this reply's handling.
        later([this] { readAllNext(); });
    });
}

// --- Write many slots ---

void ControllerSession::writeSlots(const QVector<BackupFile::Slot>& toWrite, Session::Progress progress,
                                   std::function<void(const Session::RunResult&)> done)
{
    // Lists every slot with only its slot and wanted record filled, as writeFinish does for slots
    // it never reached.
    auto notReached = [toWrite] {
        Session::RunResult result;
        for (const BackupFile::Slot& slot : toWrite) {
            SlotOutcome outcome;
            outcome.pedal = slot.pedal;
            outcome.message = slot.message;
            outcome.wanted = slot.record;
            result.outcomes.append(outcome);
        }
        return result;
    };
    if (refuseWhenBusy([done, notReached](const QString&) {
            Session::RunResult result = notReached();
            done(result);
        }))
        return;
    m_op = Op::WriteSlots;
    m_exchange->beginRun();
    m_write = std::make_unique<WriteState>();
    for (const BackupFile::Slot& slot : toWrite)
        m_write->queue.append({slot, false});
    m_write->progress = std::move(progress);
    m_write->done = std::move(done);
    later([this] { writeNext(); });
}

void ControllerSession::writeNext()
{
    if (m_op != Op::WriteSlots)
        return;
    WriteState& state = *m_write;
    if (state.progress)
        state.progress(state.index, state.queue.size()); // may run the event loop, and cancel
    if (m_op != Op::WriteSlots)
        return;
    // The queue may have grown with deferred slots, so this end test counts them too.
    if (m_write->index == m_write->queue.size()) {
        writeFinish();
        return;
    }
    // Checked before each slot; a lost port reports every remaining slot as not reached.
    if (portGone()) {
        m_write->result.portLost = true;
        writeFinish();
        return;
    }
    const WriteState::Item item = m_write->queue.at(m_write->index);
    // A slot may be deferred only on its first pass; the second time, a Tempo refusal is reported
    // Refused.
    setAndConfirm(item.slot.record, !item.secondPass, [this, item](const SlotOutcome& outcome, bool deferred) {
        if (m_op != Op::WriteSlots)
            return;
        WriteState& state = *m_write;
        ++state.index;
        // The deferred slot goes to the end of the queue. Example: slots A (Tempo refused), B and
        // C are written in the order B, C, A, and A gets only one outcome.
        if (deferred) {
            // Another slot holds the only Tempo configuration; it may be overwritten by then.
            state.queue.append({item.slot, true});
        } else {
            state.result.outcomes.append(outcome);
            // A lost port ends the run; the slots left are listed as not reached.
            if (outcome.portLost) {
                state.result.portLost = true;
                writeFinish();
                return;
            }
        }
        later([this] { writeNext(); });
    });
}

// Whatever was not reached is reported NotReached, in the order it would have been written.
void ControllerSession::writeFinish()
{
    std::unique_ptr<WriteState> state = std::move(m_write);
    m_op = Op::None;
    // Every queue entry from index on is listed, including deferred copies, so each slot still
    // gets exactly one outcome.
    for (int i = state->index; i < state->queue.size(); ++i) {
        SlotOutcome outcome;
        outcome.pedal = state->queue.at(i).slot.pedal;
        outcome.message = state->queue.at(i).slot.message;
        outcome.wanted = state->queue.at(i).slot.record;
        state->result.outcomes.append(outcome);
    }
    m_exchange->endRun();
    auto done = std::move(state->done);
    const Session::RunResult result = state->result;
    later([done, result] { done(result); });
}

// --- Cancel ---

// Forgets the outstanding request and frees the exchange.
void ControllerSession::stopRun()
{
    // stop() forgets the outstanding request rather than aborting, so aborted() does not report a
    // lost port.
    m_exchange->stop();
    m_op = Op::None;
    m_exchange->endRun();
}

void ControllerSession::cancel()
{
    switch (m_op) {
    case Op::None:
        return;
    case Op::Identify:
        identifyFinish(false, tr("Cancelled."));
        return;
    case Op::Clear:
        clearFinish(false);
        return;
    case Op::ReadAll: {
        // A cancelled read drops the partial backup and reports no error text.
        std::unique_ptr<ReadAllState> state = std::move(m_readAll);
        stopRun();
        auto done = std::move(state->done);
        later([done] { done(false, BackupFile::Backup(), QString()); });
        return;
    }
    case Op::Single: {
        std::unique_ptr<WriteState> state = std::move(m_write);
        stopRun();
        auto report = std::move(state->cancelSingle);
        // The stage is read before the state is freed, so the report can tell Setting from the
        // other stages.
        const WriteState::Stage stage = state->stage;
        if (report)
            later([report, stage] { report(stage); });
        return;
    }
    case Op::WriteSlots: {
        WriteState& state = *m_write;
        state.result.cancelled = true;
        // A slot whose Set went out may be stored; one being read back is stored.
        if (state.stage != WriteState::Between && state.index < state.queue.size()) {
            const WriteState::Item& item = state.queue.at(state.index);
            SlotOutcome outcome;
            outcome.pedal = item.slot.pedal;
            outcome.message = item.slot.message;
            outcome.wanted = item.slot.record;
            outcome.status = state.stage == WriteState::Setting ? SlotOutcome::Interrupted : SlotOutcome::Unconfirmed;
            state.result.outcomes.append(outcome);
            // Moving past the slot keeps writeFinish from also listing it as not reached.
            ++state.index;
        }
        // m_op stays WriteSlots until writeFinish clears it, after the exchange is stopped.
        m_exchange->stop();
        writeFinish();
        return;
    }
    }
}
