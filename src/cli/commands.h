#pragma once

#include "cli/cli.h"
#include "cli/output.h"

#include <QStringList>

// One function per command; each returns a Cli::Exit status.
namespace Cli {

// Every text of the command line is translated in one context; n fills a %n plural.
inline QString tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("Cli", text, nullptr, n);
}

struct Invocation {
    Output& output;
    QStringList arguments; // after the command word
    QString port;          // --port, empty: the one controller found
    bool json = false;     // --json
    bool dryRun = false;   // --dry-run
    QString snapshot;      // --snapshot N (1 = newest)
    bool online = false;   // --online
};

int listControllers(Invocation& call);
int showInfo(Invocation& call);
int getSlot(Invocation& call);
int setSlot(Invocation& call);
int backUp(Invocation& call);
int restore(Invocation& call);
int listSnapshots(Invocation& call);
int exportSetup(Invocation& call);
int applySetup(Invocation& call);
int diffSetups(Invocation& call);
int upgradeFirmware(Invocation& call);

} // namespace Cli
