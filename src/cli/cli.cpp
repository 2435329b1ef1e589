/*
 * Parses the quillmar-cli command line and dispatches to one command function chosen from a table.
 * run clears the shared stop flag, registers the options, answers --help and --version before
 * anything else, then takes the first positional word as the command, checks how many positionals
 * remain against that row's bounds and hands the output, the arguments and every option value to
 * the command as an Invocation. requestStop only raises the flag the commands poll; clearing it at
 * the start of run keeps a stop from an earlier in-process run from ending the next one.
 */
#include "cli/cli.h"

#include "cli/commands.h"
#include "cli/output.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace Cli {

namespace {

// One table row; the argument bounds count the positionals after the command word.
struct Command {
    const char* name;
    int (*run)(Invocation&);
    int minArguments;
    int maxArguments; // -1: any number
};

// Looked up by exact name, first match. set needs a jack, a slot and at least one FIELD=VALUE,
// with no upper bound. restore and firmware allow zero arguments because --snapshot and --online
// stand in for the file; the commands themselves enforce that choice.
const Command commands[] = {
    {"list", listControllers, 0, 0},
    {"info", showInfo, 0, 0},
    {"get", getSlot, 2, 2},
    {"set", setSlot, 3, -1},
    {"backup", backUp, 1, 1},
    {"restore", restore, 0, 1},
    {"snapshots", listSnapshots, 0, 0},
    {"export", exportSetup, 1, 1},
    {"apply", applySetup, 1, 1},
    {"diff", diffSetups, 2, 2},
    {"firmware", upgradeFirmware, 0, 1},
};

// Becomes the parser's application description, so it is printed at the top of the help text; the
// exit statuses listed match the Exit enum.
QString description()
{
    return tr("Configures Quorvane USB MIDI foot-pedal controllers from the command line.\n"
              "Jacks and slots are counted from 1.\n"
              "\n"
              "Commands:\n"
              "  list [--json]                 controllers found; for a port that cannot be opened,\n"
              "                                the cause and the fix\n"
              "  info                          model, firmware, jacks and capabilities\n"
              "  get JACK SLOT                 one slot in words\n"
              "  set JACK SLOT FIELD=VALUE...  change fields of one slot, verified by reading back\n"
              "  backup FILE                   the whole controller into a backup file\n"
              "  restore FILE [--dry-run]      write the slots that differ from FILE, each verified,\n"
              "                                after a snapshot; --dry-run lists the differences\n"
              "  restore --snapshot N          the same from snapshot N (1 is the newest)\n"
              "  snapshots                     the snapshots taken before changes, newest first\n"
              "  export FILE                   the whole controller as a text file (- for standard output)\n"
              "  apply FILE [--dry-run]        write a text file's slots the way restore does\n"
              "  diff A B                      compare two of: a backup file, a text file, device\n"
              "  firmware IMAGE | --online     upgrade the firmware, with every check the window makes\n"
              "\n"
              "Exit status:\n"
              "  0  ok\n"
              "  1  differences found (diff, --dry-run)\n"
              "  2  the command line is wrong\n"
              "  3  no controller, or its port cannot be opened (the message names cause and fix)\n"
              "  4  the controller holds something other than what was written\n"
              "  5  the controller did not answer\n"
              "  6  an input file was refused\n"
              "  7  a file could not be written (backup, export, the snapshot before a restore)\n"
              "  130  stopped by Ctrl+C between two slots (the summary says where)");
}

} // namespace

// Sets the flag and returns; a command stops only when it next checks the flag.
void requestStop()
{
    Output::stopFlag() = true;
}

int run(const QStringList& args, QIODevice* out, QIODevice* err, bool errIsTerminal)
{
    Output output(out, err, errIsTerminal);
    // Reset here so a stop requested during an earlier run in the same process does not stop this
    // one.
    Output::stopFlag() = false;

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Reads a single-dash word such as -json as --json instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, tr("Shows this help."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           tr("Shows the version."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        tr("The controller's port or device path (also a pseudo-terminal); "
                                           "without it, the one controller found."),
                                        tr("PATH"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), tr("list: as JSON."));
    const QCommandLineOption dryRunOption(QStringLiteral("dry-run"),
                                          tr("restore, apply: list the differences, write nothing."));
    const QCommandLineOption snapshotOption(QStringLiteral("snapshot"), tr("restore: snapshot N of snapshots."),
                                            tr("N"));
    const QCommandLineOption onlineOption(QStringLiteral("online"),
                                          tr("firmware: the latest image for the controller's model."));
    parser.addOptions({helpOption, versionOption, portOption, jsonOption, dryRunOption, snapshotOption, onlineOption});
    parser.addPositionalArgument(QStringLiteral("command"), tr("What to do; see Commands above."));

    // parse, unlike process, neither prints nor exits the process, so errors go through the given
    // err stream and in-process tests keep control; an unknown option lands here.
    if (!parser.parse(args)) {
        output.say(parser.errorText());
        output.say(tr("Try --help."));
        return Usage;
    }
    if (parser.isSet(helpOption)) {
        // Help goes to the data stream and counts as success.
        output.data() << parser.helpText();
        return Ok;
    }
    if (parser.isSet(versionOption)) {
        output.data() << "quillmar-cli " << QStringLiteral(QUILLMAR_VERSION) << '\n';
        return Ok;
    }

    // parse took args[0] as the program name, so the first positional is the command word.
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        output.say(tr("No command given. Try --help."));
        return Usage;
    }
    const QString word = positional.takeFirst();
    for (const Command& command : commands) {
        if (word != QLatin1String(command.name))
            continue;
        // Example: get 3 leaves one argument, fewer than 2, so Usage; set 1 2 a=1 b=2 leaves four,
        // and maxArguments -1 sets no upper limit.
        if (positional.size() < command.minArguments
            || (command.maxArguments >= 0 && positional.size() > command.maxArguments)) {
            output.say(tr("Wrong number of arguments for %1. Try --help.").arg(word));
            return Usage;
        }
        // Every option value is passed whatever the command; each command decides which apply, and
        // --port is an empty string when not given.
        Invocation call{output, positional, parser.value(portOption), parser.isSet(jsonOption),
                        parser.isSet(dryRunOption), parser.value(snapshotOption), parser.isSet(onlineOption)};
        return command.run(call);
    }
    // No row matched the word.
    output.say(tr("Unknown command: %1. Try --help.").arg(word));
    return Usage;
}

} // namespace Cli
