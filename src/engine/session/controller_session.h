#pragma once

#include "engine/backup/backup_file.h"
#include "engine/protocol/frames.h"
#include "engine/protocol/msg_package.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class ControllerLink;
class PacedExchange;
class QTimer;

namespace Session {

// Who is connected, as the controller tells it.
struct Identity {
    QString model;    // model line as the controller reports it, "ZRT-10"; empty when it did not say
    QString firmware; // version text, empty when it did not say
    int jacks = 0;
    int capabilities = -1; // capability report, -1 when none came
};

// What became of one slot that was to be written.
struct SlotOutcome {
    enum Status {
        Written,     // stored, and the read-back holds what was written
        Unchanged,   // no "stored" code came (older firmware), but the read-back holds what was wanted
        Refused,     // the controller refused it (resultCode says why)
        Mismatch,    // stored, but the read-back holds something else
        NoAnswer,    // the set request went unanswered
        NotReached,  // never sent: cancelled or the port went first
        Unconfirmed, // stored, but the read-back went unanswered (or was cancelled)
        Interrupted, // cancelled while its set request was unanswered: it may have changed
    };
    int pedal = 0, message = 0;
    Status status = NotReached;
    int resultCode = -1;               // set result code when one came
    Protocol::MsgSetPandelAsk wanted;  // what was to be written
    Protocol::MsgSetPandelAsk stored;  // what the read-back found (Written, Unchanged, Mismatch)
    bool portLost = false;             // the port went while this slot was being written
    QString text() const;              // one line in words
    // The slot holds what was wanted, as read back.
    bool verified() const { return status == Written || status == Unchanged; }
};

struct RunResult {
    QVector<SlotOutcome> outcomes;
    bool cancelled = false;
    bool portLost = false;
};

using Progress = std::function<void(int done, int total)>;

} // namespace Session

// The operations on one controller over its link: identify it, read, write and verify
// message slots, clear a pedal, reset it, read or write many slots in one run. Every
// operation is asynchronous and reports once, by its callback, after the call returned.
// One operation runs at a time; another one asked for meanwhile fails at once.
class ControllerSession : public QObject
{
    Q_OBJECT

public:
    // Unanswered requests are not repeated (the paced slot exchange excepted); these are
    // the waits for their replies.
    static constexpr int handshakeTimeoutMs = 2000;
    static constexpr int identifyTimeoutMs = 1000; // model line, then version text
    static constexpr int deleteTimeoutMs = 2000;

    explicit ControllerSession(ControllerLink* link, QObject* parent = nullptr);
    ~ControllerSession() override;

    // Handshake (jack count), identity query (model line), version request (firmware);
    // the capability report when the controller sends one. ok needs the handshake answered.
    void identify(std::function<void(bool ok, const Session::Identity&, const QString& error)> done);
    // The long query form names the pedal type: expression first, then the slot's own.
    void readSlot(int pedal, int message,
                  std::function<void(bool answered, const Protocol::MsgSetPandelAsk&)> done);
    // Set, read back, compare.
    void writeSlot(const Protocol::MsgSetPandelAsk& record, std::function<void(const Session::SlotOutcome&)> done);
    // Only the read-back and comparison of a record the controller reported stored.
    void confirmSlot(const Protocol::MsgSetPandelAsk& record, std::function<void(const Session::SlotOutcome&)> done);
    void clearPedal(int pedal, std::function<void(bool answered)> done);
    // The controller sends no reply; done follows once the request is on the line.
    void factoryReset(std::function<void()> done);
    // Every slot of the jacks, pedal by pedal. A cancelled run completes nothing: complete
    // false, error empty. assumedPedalType (0-based) is what the long query names for a jack
    // until the controller has reported one of its slots.
    void readAll(int jacks, Session::Progress progress,
                 std::function<void(bool complete, const BackupFile::Backup&, const QString& error)> done,
                 int assumedPedalType = 0);
    // Writes each slot (skipping none: the caller passes only slots that differ), verifies each by
    // reading back; stops between slots on cancel() or when the port goes; the rest NotReached.
    // A slot refused because another holds the only Tempo configuration is tried once more
    // after the others.
    void writeSlots(const QVector<BackupFile::Slot>& toWrite, Session::Progress progress,
                    std::function<void(const Session::RunResult&)> done);
    void cancel();
    bool busy() const;
    PacedExchange* exchange();

    // The identity of the last successful identify().
    Session::Identity identity() const { return m_identity; }
    // The product text the query form depends on ("Quorvane ZRT-10" as listed, or a model
    // line); empty: the identified model.
    void setPortText(const QString& text) { m_portText = text; }
    // The query of one slot, short or long as the model and its capability report want it.
    QByteArray slotQuery(int pedal, int message, int pedalType) const;

private:
    enum class Op { None, Identify, Clear, ReadAll, WriteSlots, Single };
    struct IdentifyState;
    struct ReadAllState;
    struct WriteState;

    bool take(const Protocol::MsgPackage& package);
    bool portGone() const;
    bool refuseWhenBusy(const std::function<void(const QString&)>& fail);
    void later(std::function<void()> step);
    void onLinkError();

    void readSlotAs(int pedal, int message, int pedalType, bool mayAskAgain,
                    std::function<void(bool, const Protocol::MsgSetPandelAsk&)> done);
    void identifyStep();
    void identifyFinish(bool ok, const QString& error);
    void readAllNext();
    void writeNext();
    void writeFinish();
    void clearFinish(bool answered);
    void stopRun();
    // Set, then read back: the outcome goes to done; sent tells when the set request is answered.
    void setAndConfirm(const Protocol::MsgSetPandelAsk& record, bool mayDefer,
                       std::function<void(const Session::SlotOutcome&, bool deferred)> done);

    QPointer<ControllerLink> m_link;
    PacedExchange* m_exchange;
    QTimer* m_timer; // time-out of the steps outside the paced exchange
    Op m_op = Op::None;
    Session::Identity m_identity;
    QString m_portText;
    // The operation's replies outside the paced exchange.
    std::unique_ptr<IdentifyState> m_identifyState;
    std::function<void(bool)> m_clearDone;
    std::unique_ptr<ReadAllState> m_readAll;
    std::unique_ptr<WriteState> m_write;
};
