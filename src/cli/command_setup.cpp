// The whole controller: backup, restore, snapshots, export, apply and diff.
#include "cli/commands.h"

#include "cli/controller.h"
#include "engine/backup/setup_diff.h"
#include "engine/backup/setup_text.h"
#include "engine/backup/snapshot_store.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace Cli {

namespace {

// diffSetups takes this word as the live controller rather than a file name, so a file named
// exactly "device" cannot be compared under that name.
const QString deviceWord = QStringLiteral("device");

// A backup file or a setup text file, whichever the file is; Ok or InputRefused (said).
int loadFile(Output& output, const QString& path, BackupFile::Backup* setup)
{
    // Both readers are tried, backup format first, and each keeps its own error for the message
    // below.
    QString backupError, textError;
    if (BackupFile::read(path, setup, &backupError))
        return Ok;
    if (SetupText::readFile(path, setup, &textError))
        return Ok;
    // When both readers fail, the first 4096 bytes choose the error to report. Content starting
    // with '[' after trimming is taken for a backup file; anything else, including a file that
    // cannot be opened, gets the setup-text error.
    QFile file(path);
    bool looksLikeBackup = false;
    if (file.open(QIODevice::ReadOnly))
        looksLikeBackup = file.read(4096).trimmed().startsWith('[');
    output.say(tr("%1 was refused: %2").arg(path, looksLikeBackup ? backupError : textError));
    return InputRefused;
}

// The file's slots must fit the controller they are about to be written to.
int checkFits(Output& output, const QString& path, const BackupFile::Backup& setup, const Controller& controller)
{
    const Session::Identity& identity = controller.identity();
    // A file with no model skips this check. Models are compared through SnapshotRules::modelKey,
    // not as raw strings.
    if (!setup.model.isEmpty() && SnapshotRules::modelKey(setup.model) != SnapshotRules::modelKey(identity.model)) {
        output.say(tr("%1 holds a setup of %2, and this controller is %3; nothing was written.")
                       .arg(path, setup.model, identity.model));
        return InputRefused;
    }
    // pedal counts from 0, so 4 jacks allow pedals 0 to 3. A slot with pedal 4 is reported as
    // "jack 5", and the whole file is refused before anything is written.
    for (const BackupFile::Slot& slot : setup.entries) {
        if (slot.pedal >= identity.jacks) {
            output.say(tr("%1 has slots for jack %2, and this controller has %3 jacks; nothing was written.")
                           .arg(path)
                           .arg(slot.pedal + 1)
                           .arg(identity.jacks));
            return InputRefused;
        }
    }
    return Ok;
}

// restore and apply: the file is checked first, then the controller read, then only the
// slots that differ are written.
int writeFile(Invocation& call, const QString& path)
{
    // The file is parsed before the port is opened, so a bad file never touches the controller.
    // The fit is checked after open() because it needs the identified model and jack count.
    BackupFile::Backup wanted;
    if (const int status = loadFile(call.output, path, &wanted))
        return status;
    Controller controller(call);
    if (const int status = controller.open())
        return status;
    if (const int status = checkFits(call.output, path, wanted, controller))
        return status;
    BackupFile::Backup current;
    if (const int status = controller.readAll(&current))
        return status;
    // Only the file's base name labels the diff and the snapshot note.
    return controller.writeDifferences(current, wanted, QFileInfo(path).fileName());
}

// The whole controller, dated now; Ok, or the exit status of what went wrong (said).
int readController(Controller& controller, BackupFile::Backup* backup)
{
    if (const int status = controller.open())
        return status;
    if (const int status = controller.readAll(backup))
        return status;
    // The date is stamped after the read completes, so it is the time the slots were read.
    backup->date = QDateTime::currentDateTime();
    return Ok;
}

int writeText(Output& output, const QString& path, const BackupFile::Backup& setup)
{
    // "-" sends the text to standard output as data, with no message.
    if (path == QLatin1String("-")) {
        output.data() << SetupText::write(setup);
        return Ok;
    }
    QString error;
    if (!SetupText::writeFile(path, setup, &error)) {
        output.say(error);
        return WriteFailed;
    }
    return Ok;
}

} // namespace

int backUp(Invocation& call)
{
    Controller controller(call);
    BackupFile::Backup backup;
    if (const int status = readController(controller, &backup))
        return status;
    QString error;
    if (!BackupFile::write(call.arguments.at(0), backup, &error)) {
        call.output.say(error);
        return WriteFailed;
    }
    call.output.say(tr("%1 slots of %2 saved to %3.")
                        .arg(backup.entries.size())
                        .arg(controller.identity().model, call.arguments.at(0)));
    return Ok;
}

int restore(Invocation& call)
{
    // Exactly one of FILE and --snapshot must be given; both empty, or both present, is a usage
    // error.
    if (call.snapshot.isEmpty() == call.arguments.isEmpty()) {
        call.output.say(tr("restore takes a FILE or --snapshot N. Try --help."));
        return Usage;
    }
    if (call.arguments.isEmpty()) {
        const QVector<SnapshotStore::Listing> entries = SnapshotStore::list();
        bool ok = false;
        // Snapshots count from 1 in the order SnapshotStore::list returns them, so number 3 picks
        // entries.at(2). A non-number or an out-of-range number gives Usage.
        const int number = call.snapshot.toInt(&ok);
        if (!ok || number < 1 || number > entries.size()) {
            call.output.say(entries.isEmpty() ? tr("There are no snapshots yet.")
                                              : tr("There is no snapshot %1: snapshots lists 1 to %2.")
                                                    .arg(call.snapshot)
                                                    .arg(entries.size()));
            return Usage;
        }
        return writeFile(call, SnapshotStore::pathOf(entries.at(number - 1).fileName));
    }
    return writeFile(call, call.arguments.at(0));
}

int applySetup(Invocation& call)
{
    return writeFile(call, call.arguments.at(0));
}

int listSnapshots(Invocation& call)
{
    const QVector<SnapshotStore::Listing> entries = SnapshotStore::list();
    // The notice goes to standard error, so standard output stays empty and the status is still
    // Ok.
    if (entries.isEmpty())
        call.output.say(tr("There are no snapshots yet. One is taken before every restore, Factory Reset and "
                           "firmware upgrade."));
    int number = 0;
    for (const SnapshotStore::Listing& entry : entries) {
        // number is pre-incremented, so the listing starts at 1, the same numbering restore
        // --snapshot accepts.
        call.output.data() << ++number << '\t' << entry.date.toString(Qt::ISODate) << '\t' << entry.model << '\t'
                           << entry.note << '\t' << SnapshotStore::pathOf(entry.fileName) << '\n';
    }
    return Ok;
}

int exportSetup(Invocation& call)
{
    Controller controller(call);
    BackupFile::Backup backup;
    if (const int status = readController(controller, &backup))
        return status;
    return writeText(call.output, call.arguments.at(0), backup);
}

int diffSetups(Invocation& call)
{
    // "device" on either side reads the controller once.
    std::optional<Controller> controller;
    // device caches the controller's backup, so "device device" opens and reads only once. The
    // Controller lives in the optional until the function returns.
    std::optional<BackupFile::Backup> device;
    BackupFile::Backup sides[2];
    for (int i = 0; i < 2; ++i) {
        const QString& source = call.arguments.at(i);
        if (source != deviceWord) {
            if (const int status = loadFile(call.output, source, &sides[i]))
                return status;
            continue;
        }
        if (!device) {
            controller.emplace(call);
            if (const int status = controller->open())
                return status;
            device.emplace();
            if (const int status = controller->readAll(&*device))
                return status;
        }
        sides[i] = *device;
    }
    const SetupDiff::Result result = SetupDiff::compare(sides[0], sides[1]);
    // Labels for the diff: "the controller" for the device word, otherwise the file's base name.
    const auto name = [](const QString& source) {
        return source == deviceWord ? tr("the controller") : QFileInfo(source).fileName();
    };
    for (const QString& line : SetupDiff::render(result, name(call.arguments.at(0)), name(call.arguments.at(1))))
        call.output.data() << line << '\n';
    // Differences is its own status, so scripts can tell unequal setups apart from errors.
    return result.same() ? Ok : Differences;
}

} // namespace Cli
