#pragma once

#include "engine/protocol/msg_package.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>

class QIODevice;
class QTimer;

// Request/reply pacing for work that walks many message slots (backup, restore, the
// read-back after Set). The configuration dialogue itself matches nothing: a reply names
// at most its slot. So one request is outstanding at a time, the next goes out after its
// reply, a silent controller gets the same request again after a time-out, and every
// frame that is not the awaited reply passes on untouched (live frames, handshake).
//
// PacedRequestCore is the pure state machine: it is told what arrived and when time ran
// out, and answers what to do. PacedExchange (below) is its Qt glue on the window's port.
class PacedRequestCore
{
public:
    struct Request {
        QByteArray frame;          // written as is, again on every retry
        int replyKind = -1;        // Protocol::FrameKind awaited: QueryReply or SetResult
        int pedal = -1, message = -1; // slot a query reply must name
    };

    enum class Verdict {
        PassOn,   // not for this exchange: the window handles it as usual
        Swallow,  // a late copy of a reply already taken: dropped
        Answered, // the awaited reply: the request is done
        Resend,   // write the request again and restart the time-out
        GiveUp,   // no usable reply after every retry: the request failed
    };

    explicit PacedRequestCore(int retries = 2) : m_retries(retries) {}

    void begin(const Request& request);
    bool busy() const { return m_busy; }
    const Request& current() const { return m_request; }
    int attempts() const { return m_attempts; } // writes of the current request so far
    QByteArray reply() const { return m_reply; } // the answer once Answered

    Verdict received(int kind, const QByteArray& frame);
    Verdict timedOut();
    // Ends the outstanding request unanswered. Its answer may still come: the next reply
    // of its kind (and slot) is swallowed until forgetAbandoned().
    void cancel();
    void forgetAbandoned()
    {
        m_hasAbandoned = false;
        m_lateCopies[0] = m_lateCopies[1] = 0;
    }
    bool awaitsAbandoned() const { return m_hasAbandoned; }

private:
    Verdict retryOrGiveUp();

    Request m_request;
    Request m_abandoned;
    bool m_hasAbandoned = false;
    QByteArray m_reply;
    int m_retries;
    int m_attempts = 0;
    bool m_busy = false;
    // Answers still due to requests of each kind (query, set) sent more than once and
    // answered already: one of those while a request of the other kind waits is a late
    // copy. Any other reply of the other kind is not this exchange's (the window's own
    // Set or Check) and passes on.
    int m_lateCopies[2] = {0, 0};
    int &lateCopies(int kind) { return m_lateCopies[kind == Protocol::SetResult ? 1 : 0]; }
    // Slots answered earlier in this run: a second reply for one of them is a late copy
    // of a retried request, not a sign that the current request went astray.
    QVector<int> m_answeredSlots;
};

// Drives PacedRequestCore on a port: writes, arms the time-out, takes the window's
// packages first. A run of requests is queued with send(); each one ends in done().
// send() while a request is outstanding fails the new request at once and leaves the
// outstanding one alone.
class PacedExchange : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultTimeoutMs = 1000;

    explicit PacedExchange(QIODevice* port, QObject* parent = nullptr);

    // Outcome of one request. answered false: no reply after every retry, or the port
    // went away (aborted() tells which).
    using Done = std::function<void(bool answered, const QByteArray& reply)>;
    void send(const PacedRequestCore::Request& request, Done done);

    // Offered every package before the window dispatches it; true when it was taken.
    bool take(const Protocol::MsgPackage& package);

    bool busy() const { return m_core.busy(); }
    bool aborted() const { return m_aborted; }
    // A run (backup, restore) holds the exchange from its first request to its summary,
    // gaps between requests included; nothing else may send through it meanwhile.
    bool beginRun();
    void endRun();
    bool running() const { return m_running; }
    // Emitted once an outcome has been reported and nothing is outstanding.
    Q_SIGNAL void idle();
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int retriesDone() const { return m_retries; } // resends of this exchange's life

public slots:
    // The port went away: the outstanding request ends unanswered, and so does every
    // request sent before the port is open again.
    void abort();
    // Forgets the outstanding request without reporting it (a run the user cancelled).
    void stop();

private:
    void write();
    void onTimeout();
    void finish(bool answered);

    QPointer<QIODevice> m_port;
    QTimer* m_timer;
    QTimer* m_lateTimer; // how long the answer of an abandoned request is still expected
    PacedRequestCore m_core;
    Done m_done;
    int m_timeoutMs = defaultTimeoutMs;
    int m_retries = 0;
    bool m_aborted = false;
    bool m_running = false;
};
