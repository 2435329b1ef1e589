#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTextStream>

#include <atomic>
#include <functional>

class QIODevice;

namespace Cli {

// Standard output carries data, standard error carries messages and progress.
class Output
{
    Q_DECLARE_TR_FUNCTIONS(Cli)

public:
    Output(QIODevice* out, QIODevice* err, bool errIsTerminal);
    ~Output();

    QTextStream& data() { return m_out; }
    // One message line on standard error (a running progress bar is ended first).
    void say(const QString& line);
    // done of total, with a label; a bar on a terminal, nothing otherwise.
    void progress(const QString& label, int done, int total);
    void endProgress();

    bool terminal() const { return m_terminal; }

    // Set by Ctrl+C; commands check it between slots.
    static std::atomic_bool& stopFlag();

private:
    QTextStream m_out;
    QTextStream m_err;
    bool m_terminal;
    bool m_barShown = false;
};

// One asynchronous result awaited in the event loop: its callback calls done(), which
// ends the wait at once.
class Waiter
{
public:
    void done()
    {
        m_done = true;
        m_loop.quit();
    }
    bool isDone() const { return m_done; }
    // Runs the event loop until done(), or until timeoutMs passed (0: no limit); onTick,
    // when given, runs every 20 ms meanwhile (to see Ctrl+C). True: done.
    bool wait(const std::function<void()>& onTick = {}, int timeoutMs = 0);

private:
    QEventLoop m_loop;
    bool m_done = false;
};

} // namespace Cli
