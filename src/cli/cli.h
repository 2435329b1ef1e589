#pragma once

#include <QStringList>

class QIODevice;

// quillmar-cli: the command line on the engine. run() is the whole program but for the
// process set-up, so tests can run a command in-process with their own streams.
namespace Cli {

// Exit statuses, as --help and the man page list them.
enum Exit {
    Ok = 0,
    Differences = 1,   // diff found differences, a dry run would write something
    Usage = 2,         // the command line is wrong
    NoController = 3,  // no controller, or its port cannot be opened
    Mismatch = 4,      // the controller holds something other than what was written
    NoAnswer = 5,      // the controller did not answer
    InputRefused = 6,  // an input file was refused
    WriteFailed = 7,   // a file could not be written (backup, export, the snapshot before a restore)
    Stopped = 130,     // Ctrl+C: stopped between slots, as the shell counts an interrupt
};

// args as QCoreApplication::arguments() gives them (program name first). Data goes to out,
// messages and progress to err; errIsTerminal draws a progress bar there.
int run(const QStringList& args, QIODevice* out, QIODevice* err, bool errIsTerminal);

// Asks the running command to stop at the next slot boundary (Ctrl+C).
void requestStop();

} // namespace Cli
