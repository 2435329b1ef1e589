#include "cli/cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void onInterrupt(int)
{
    // Only what is safe in a signal handler: the loop reads the pipe and stops the command.
    const char byte = 1;
    (void)!::write(stopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The window's name: both clients share the snapshots folder and config.ini.
    QCoreApplication::setApplicationName(QStringLiteral("quillmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMAR_VERSION));

    // Ctrl+C stops between slots, so the summary can say where it stopped.
    if (::pipe(stopPipe) == 0) {
        auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
            char byte;
            (void)!::read(stopPipe[0], &byte, 1);
            Cli::requestStop();
            notifier->setEnabled(true);
        });
        std::signal(SIGINT, onInterrupt);
    }

    QFile out, err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args[0] = QStringLiteral("quillmar-cli");
    return Cli::run(args, &out, &err, ::isatty(STDERR_FILENO) == 1);
}
