/*
 * Keeps one request to the controller outstanding, resends it after a time-out and sorts each
 * arriving reply into the awaited one, a late copy or a frame for the window. PacedRequestCore
 * only keeps state and returns a Verdict per arrival or time-out; PacedExchange writes to the
 * port, runs the time-out and late timers and acts on those verdicts. The window offers each
 * package to take() before dispatching it.
 */
#include "engine/protocol/paced_exchange.h"

#include "engine/logging.h"
#include "engine/protocol/frames.h"

#include <QIODevice>
#include <QTimer>

namespace {

int slotKey(int pedal, int message)
{
    // The message is 0..15, so each slot gets its own key: pedal 2, message 5 gives 37.
    return pedal * 16 + message;
}

} // namespace

// --- PacedRequestCore ---

void PacedRequestCore::begin(const Request& request)
{
    // Attempts start at 1 because the request is written right after begin(). The answered-slot
    // list and the abandoned request are left as they are.
    m_request = request;
    m_reply.clear();
    m_attempts = 1;
    m_busy = true;
}

namespace {

bool namesSlot(const QByteArray& frame, const PacedRequestCore::Request& request)
{
    // Bytes 6 and 7 of a query reply hold its pedal and message, and a frame of 7 bytes or fewer
    // names no slot.
    return frame.size() > 7 && quint8(frame.at(6)) == request.pedal && quint8(frame.at(7)) == request.message;
}

} // namespace

void PacedRequestCore::cancel()
{
    if (m_busy) {
        m_abandoned = m_request;
        m_hasAbandoned = true;
    }
    m_busy = false;
}

PacedRequestCore::Verdict PacedRequestCore::received(int kind, const QByteArray& frame)
{
    if (kind != Protocol::QueryReply && kind != Protocol::SetResult)
        return Verdict::PassOn;
    // The late answer of a cancelled or given-up request is not the window's business.
    const bool ofAbandoned = m_hasAbandoned && kind == m_abandoned.replyKind
                             && (kind != Protocol::QueryReply || namesSlot(frame, m_abandoned));
    // A reply of the awaited kind while idle, or of the other kind while busy, is matched first
    // against the abandoned request and then against the late-copy count, each used up one reply
    // at a time.
    if (!m_busy || kind != m_request.replyKind) {
        if (ofAbandoned) {
            m_hasAbandoned = false;
            return Verdict::Swallow;
        }
        if (m_busy && lateCopies(kind) > 0) {
            --lateCopies(kind); // the second answer to a request of the other kind sent twice
            return Verdict::Swallow;
        }
        return Verdict::PassOn; // the window's own Set or Check
    }
    if (kind == Protocol::QueryReply) {
        const int pedal = frame.size() > 7 ? quint8(frame.at(6)) : -1;
        const int message = frame.size() > 7 ? quint8(frame.at(7)) : -1;
        // A reply for a slot answered earlier is a late copy and is dropped; a reply for any other
        // slot counts as a failed attempt.
        if (pedal != m_request.pedal || message != m_request.message) {
            if (m_answeredSlots.contains(slotKey(pedal, message))) {
                if (lateCopies(kind) > 0)
                    --lateCopies(kind);
                return Verdict::Swallow;
            }
            return retryOrGiveUp(); // the controller answered for another slot
        }
        m_answeredSlots.append(slotKey(pedal, message));
    }
    // Each extra write may still draw its own answer, so after 3 writes, 2 more replies of this
    // kind are expected.
    lateCopies(kind) += m_attempts - 1;
    m_reply = frame;
    m_busy = false;
    return Verdict::Answered;
}

PacedRequestCore::Verdict PacedRequestCore::timedOut()
{
    if (!m_busy)
        return Verdict::PassOn;
    return retryOrGiveUp();
}

PacedRequestCore::Verdict PacedRequestCore::retryOrGiveUp()
{
    // With the default 2 retries, attempts go 1, 2, 3 before the request gives up, so it is
    // written at most three times. Giving up abandons it, so its late answer is swallowed.
    if (m_attempts > m_retries) {
        cancel();
        return Verdict::GiveUp;
    }
    ++m_attempts;
    return Verdict::Resend;
}

// --- PacedExchange ---

PacedExchange::PacedExchange(QIODevice* port, QObject* parent)
    : QObject(parent), m_port(port), m_timer(new QTimer(this)), m_lateTimer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PacedExchange::onTimeout);
    m_lateTimer->setSingleShot(true);
    // Once this timer runs out, no late answer is expected, so the abandoned request and the
    // late-copy counts are dropped.
    connect(m_lateTimer, &QTimer::timeout, this, [this] { m_core.forgetAbandoned(); });
    if (port)
        connect(port, &QIODevice::aboutToClose, this, &PacedExchange::abort);
}

void PacedExchange::send(const PacedRequestCore::Request& request, Done done)
{
    if (m_core.busy()) {
        // A second user would take the first one's answer and leave it waiting for ever.
        qCWarning(lcProtocol).noquote() << "paced request refused, another is outstanding:" << request.frame.toHex(' ');
        // The refused caller is told later, and m_done still belongs to the outstanding request.
        QTimer::singleShot(0, this, [done] {
            if (done)
                done(false, QByteArray());
        });
        return;
    }
    m_done = std::move(done);
    m_core.begin(request);
    m_aborted = !m_port || !m_port->isOpen();
    if (m_aborted) {
        m_core.cancel();
        m_core.forgetAbandoned(); // nothing went out
        // Reported after the caller's own call returns, like every other outcome.
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    write();
}

void PacedExchange::write()
{
    // A failed write ends the request through abort(), which reports it at once, even inside
    // send().
    if (m_port->write(m_core.current().frame) < 0) {
        abort();
        return;
    }
    m_timer->start(m_timeoutMs);
}

bool PacedExchange::take(const Protocol::MsgPackage& package)
{
    switch (m_core.received(package.cmdType, package.frame)) {
    case PacedRequestCore::Verdict::PassOn:
        return false;
    case PacedRequestCore::Verdict::Swallow:
        qCDebug(lcProtocol).noquote() << "late reply dropped:" << package.frame.toHex(' ');
        return true;
    case PacedRequestCore::Verdict::Answered:
        m_timer->stop();
        if (m_core.attempts() > 1) // its other answers may still come, for a while
            m_lateTimer->start(m_timeoutMs);
        finish(true);
        return true;
    case PacedRequestCore::Verdict::Resend:
        qCDebug(lcProtocol).noquote() << "reply for another slot, asking again:" << package.frame.toHex(' ');
        ++m_retries;
        write();
        return true;
    case PacedRequestCore::Verdict::GiveUp:
        m_timer->stop();
        m_lateTimer->start(m_timeoutMs);
        finish(false);
        return true;
    }
    return false;
}

void PacedExchange::onTimeout()
{
    switch (m_core.timedOut()) {
    case PacedRequestCore::Verdict::Resend:
        qCDebug(lcProtocol).noquote() << "no reply in time, asking again:" << m_core.current().frame.toHex(' ');
        ++m_retries;
        write();
        break;
    case PacedRequestCore::Verdict::GiveUp:
        m_lateTimer->start(m_timeoutMs);
        finish(false);
        break;
    default:
        break;
    }
}

void PacedExchange::abort()
{
    m_aborted = true;
    m_timer->stop();
    // This is read before cancel() clears busy, so only a request that was outstanding gets
    // reported.
    const bool busy = m_core.busy();
    m_core.cancel();
    m_core.forgetAbandoned(); // the port is gone: no answer will come
    if (busy)
        finish(false);
}

void PacedExchange::stop()
{
    m_timer->stop();
    // The answer may still come, so it is awaited for one more time-out. With m_done cleared, no
    // outcome or idle follows for this request.
    if (m_core.busy())
        m_lateTimer->start(m_timeoutMs);
    m_core.cancel();
    m_done = nullptr;
}

bool PacedExchange::beginRun()
{
    if (m_running || m_core.busy())
        return false;
    m_running = true;
    return true;
}

void PacedExchange::endRun()
{
    m_running = false;
    if (!m_core.busy())
        emit idle();
}

void PacedExchange::finish(bool answered)
{
    // m_done is cleared before the call, so a done() that sends the next request keeps its new
    // callback, and idle stays silent because that request is outstanding.
    Done done = std::exchange(m_done, nullptr);
    if (done)
        done(answered, answered ? m_core.reply() : QByteArray());
    if (!m_core.busy())
        emit idle();
}
