#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTextStream>

#include <atomic>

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

} // namespace Cli
