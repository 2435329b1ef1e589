/*
 * Keeps two text streams over the given devices: data on one, and messages plus a carriage-return
 * progress bar on the other. It remembers whether a bar is still open, so every message starts on
 * a fresh line. It also holds the process-wide stop flag and implements Waiter's event-loop wait.
 */
#include "cli/output.h"

#include <QTimer>

namespace Cli {

Output::Output(QIODevice* out, QIODevice* err, bool errIsTerminal)
    : m_out(out), m_err(err), m_terminal(errIsTerminal)
{
    m_out.setCodec("UTF-8");
    m_err.setCodec("UTF-8");
}

Output::~Output()
{
    endProgress();
    m_out.flush();
    m_err.flush();
}

void Output::say(const QString& line)
{
    endProgress();
    m_out.flush(); // data written so far stays ahead of the message in a shared terminal
    m_err << line << '\n';
    m_err.flush();
}

void Output::progress(const QString& label, int done, int total)
{
    // Nothing is drawn off a terminal, and a total of zero or less returns early, which avoids a
    // division by zero.
    if (!m_terminal || total <= 0)
        return;
    constexpr int width = 30;
    // qint64 keeps done*width from overflowing. Example: done 3 of total 10 fills 9 of the 30
    // places.
    const int filled = int(qint64(done) * width / total);
    m_err << '\r' << label << " [" << QString(filled, QLatin1Char('#'))
          << QString(width - filled, QLatin1Char('.')) << "] " << done << '/' << total << "  ";
    m_err.flush();
    m_barShown = true;
}

void Output::endProgress()
{
    if (!m_barShown)
        return;
    m_err << '\n';
    m_err.flush();
    m_barShown = false;
}

std::atomic_bool& Output::stopFlag()
{
    static std::atomic_bool flag{false};
    return flag;
}

bool Waiter::wait(const std::function<void()>& onTick, int timeoutMs)
{
    // done() may have run before wait; in that case the loop is not started at all.
    if (m_done)
        return true;
    QTimer tick;
    if (onTick) {
        QObject::connect(&tick, &QTimer::timeout, &m_loop, onTick);
        tick.start(20);
    }
    // After a timeout the loop quits with m_done still false, so the return value tells a timeout
    // from completion.
    if (timeoutMs > 0)
        QTimer::singleShot(timeoutMs, &m_loop, &QEventLoop::quit);
    m_loop.exec();
    return m_done;
}

} // namespace Cli
