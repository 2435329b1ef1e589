// firmware: the upgrade, with the checks the window makes. A controller in application
// mode is read into a snapshot, asked to restart into its upgrade mode and found again
// under its new port; one already waiting in its upgrade mode is upgraded where it is.
#include "cli/commands.h"

#include "cli/controller.h"
#include "engine/backup/snapshot_store.h"
#include "engine/device/controller_link.h"
#include "engine/upgrade/bootloader_commands.h"
#include "engine/upgrade/bootloader_finder.h"
#include "engine/upgrade/firmware_image_check.h"
#include "engine/upgrade/firmware_source.h"
#include "engine/upgrade/firmware_upgrade.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

namespace Cli {

namespace {

// Larger files are no firmware image of these controllers; they are not read.
constexpr qint64 maxImageSize = 16 * 1024 * 1024;
// How long to wait for the bootloader's version report after connecting to it.
constexpr int bootloaderAnswerMs = 3000;

// The size is checked before readAll, so a file over 16 MiB (16777216 bytes) is never loaded. The
// return is 0 for Ok, which lets callers write if (status).
int readImage(Output& output, const QString& path, QByteArray* image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        output.say(tr("%1 was refused: %2").arg(path, file.errorString()));
        return InputRefused;
    }
    if (file.size() > maxImageSize) {
        output.say(tr("%1 was refused: at %2 bytes it is far larger than a firmware image.").arg(path).arg(file.size()));
        return InputRefused;
    }
    *image = file.readAll();
    return Ok;
}

// The newest image for the model, or why there is none (said): Ok, NoAnswer, or Ok with
// an empty image when the controller already runs it.
int download(Output& output, const QString& model, const QString& running, QByteArray* image, QString* name)
{
    // The source's log lines are passed straight to the output.
    FirmwareSource source;
    QObject::connect(&source, &FirmwareSource::logLine, [&](FirmwareUpgrade::LogKind, const QString& text) {
        output.say(text);
    });
    Waiter finished;
    QString failure;
    // Each callback ends the wait, so wait returns after whichever of them runs.
    source.latestImage(
        model, running,
        [&](const QByteArray& bytes, const QString& release) {
            *image = bytes;
            *name = release + QStringLiteral(".bin");
            finished.done();
        },
        [&](const QString& reason) {
            failure = reason;
            finished.done();
        });
    finished.wait();
    // An already-current controller is recognised by comparing the reason with FirmwareSource's
    // own translated text; any other reason gives NoAnswer.
    if (image->isEmpty()) {
        output.say(tr("No firmware was downloaded: %1").arg(failure));
        return failure == FirmwareSource::tr("Already the latest version.") ? Ok : NoAnswer;
    }
    return Ok;
}

// The image's own checks and the model its file name names, before anything is erased.
int checkImage(Output& output, FirmwareUpgrade& upgrade, const QString& name)
{
    // A refused image or one named for another model both give InputRefused before anything is
    // erased.
    const FirmwareUpgrade::ImageCheck check = upgrade.checkImage(name);
    if (!check.acceptable()) {
        output.say(tr("%1 was refused: %2").arg(name, check.refusal));
        return InputRefused;
    }
    if (check.otherModel) {
        output.say(tr("%1 is firmware for %2, and this controller is %3; nothing was written.")
                       .arg(name, check.fileModel, check.deviceModel));
        return InputRefused;
    }
    return Ok;
}

} // namespace

int upgradeFirmware(Invocation& call)
{
    Output& output = call.output;
    // True when both an IMAGE and --online are given or neither is: true == true or false ==
    // false. Exactly one of them passes.
    if (call.online == !call.arguments.isEmpty()) {
        output.say(tr("firmware takes an IMAGE file or --online. Try --help."));
        return Usage;
    }
    QByteArray image;
    QString imageName;
    // The local image is read before any port is opened, so a refused file fails without touching
    // the controller.
    if (!call.online) {
        imageName = call.arguments.at(0);
        if (const int status = readImage(output, imageName, &image))
            return status;
    }

    FirmwareUpgrade upgrade;
    Controller controller(call);
    if (const int status = controller.openPort())
        return status;
    // Starts as the opened port, which is used as it is when the controller does not identify
    // itself and may already be in its upgrade mode.
    QString bootloaderPort = controller.portName();
    QString error;
    if (controller.identify(&error)) {
        // Application mode: the checks that need no bootloader come first, then the
        // snapshot, then the restart.
        const Session::Identity& identity = controller.identity();
        // An empty download here means the running firmware is already the newest, so the command
        // ends with Ok before any snapshot or restart.
        if (call.online) {
            if (const int status = download(output, identity.model, identity.firmware, &image, &imageName))
                return status;
            if (image.isEmpty())
                return Ok; // already the newest
        }
        upgrade.setImage(image, imageName);
        // productModel lets checkImage compare the model the file names with the device's.
        upgrade.productModel = identity.model;
        if (const int status = checkImage(output, upgrade, imageName))
            return status;

        // Read and saved before the restart; if saving fails the command ends with WriteFailed
        // while the controller is still unchanged.
        BackupFile::Backup snapshot;
        if (const int status = controller.readAll(&snapshot))
            return status;
        snapshot.date = QDateTime::currentDateTime();
        snapshot.note = tr("before firmware upgrade");
        const QString snapshotPath = SnapshotStore::save(&snapshot, &error);
        if (snapshotPath.isEmpty()) {
            output.say(tr("No snapshot could be taken, so nothing was changed: %1").arg(error));
            return WriteFailed;
        }
        output.say(tr("Snapshot of the controller's settings: %1").arg(snapshotPath));

        output.say(tr("Restarting the controller into its upgrade mode..."));
        // Flushed before the port is closed so the request is sent before closing.
        controller.link().write(Bootloader::enterBootloaderRequest());
        controller.link().flush();
        controller.closePort();

        // found stores the new location and timedOut clears the port, so the empty check below
        // tells the two apart.
        BootloaderFinder finder;
        Waiter finished;
        QObject::connect(&finder, &BootloaderFinder::found, [&](const QString&, const QString& location) {
            bootloaderPort = location;
            finished.done();
        });
        QObject::connect(&finder, &BootloaderFinder::timedOut, [&] {
            bootloaderPort.clear();
            finished.done();
        });
        finder.start(identity.model, true);
        finished.wait();
        if (bootloaderPort.isEmpty()) {
            output.say(tr("The controller did not come back in its upgrade mode. Unplug it, plug it in again "
                          "and run the command again; the snapshot %1 holds its settings.")
                           .arg(snapshotPath));
            return NoAnswer;
        }
    } else {
        // No answer in application mode: it may be waiting in its upgrade mode already.
        controller.closePort();
    }

    // In the branch without an answer this reopens the port just closed, now for the bootloader
    // exchange.
    QSerialPort port(bootloaderPort);
    if (!port.open(QIODevice::ReadWrite)) {
        output.say(tr("Cannot open %1: %2").arg(bootloaderPort, port.errorString()));
        return NoController;
    }
    upgrade.setDevice(&port, FirmwareUpgrade::Reading::Itself);
    Waiter answered;
    QObject::connect(&upgrade, &FirmwareUpgrade::versionReported, [&] { answered.done(); });
    upgrade.connectDevice();
    // Fails only when no version report came within 3000 ms and productModel is still empty.
    if (!answered.wait({}, bootloaderAnswerMs) && upgrade.productModel.isEmpty()) {
        output.say(tr("The controller on %1 answers neither in application mode nor in its upgrade mode. "
                      "Unplug it, plug it in again and run the command again.")
                       .arg(bootloaderPort));
        return NoAnswer;
    }
    output.say(tr("Upgrade mode: %1, firmware %2").arg(upgrade.productModel, upgrade.currentFirmware));
    // Reached with an empty image only when the controller was already in its upgrade mode, so the
    // download uses the model and firmware that mode reports.
    if (call.online && image.isEmpty()) {
        if (const int status = download(output, upgrade.productModel, upgrade.currentFirmware, &image, &imageName))
            return status;
        if (image.isEmpty())
            return Ok;
    }
    // Set and checked again, now against what the upgrade mode itself reported.
    upgrade.setImage(image, imageName);
    if (const int status = checkImage(output, upgrade, imageName))
        return status;

    Waiter finished;
    bool ok = false;
    QString reason;
    const QString label = tr("Upgrading");
    QObject::connect(&upgrade, &FirmwareUpgrade::progressChanged,
                     [&](int percent) { output.progress(label, percent, 100); });
    QObject::connect(&upgrade, &FirmwareUpgrade::logLine, [&](FirmwareUpgrade::LogKind kind, const QString& text) {
        // Note lines are left out on a terminal, where the progress bar is drawn; every other line
        // is printed.
        if (kind != FirmwareUpgrade::LogKind::Note || !output.terminal())
            output.say(text);
    });
    QObject::connect(&upgrade, &FirmwareUpgrade::finished, [&](bool success, const QString& why) {
        ok = success;
        reason = why;
        finished.done();
    });
    if (!upgrade.start(&error)) {
        output.say(tr("The upgrade did not start: %1").arg(error));
        return InputRefused;
    }

    // Ctrl+C while the flash is written would leave the controller without firmware:
    // the first one warns, a second one stops.
    int interrupts = 0;
    // The callback runs while waiting: each Ctrl+C is counted once because the flag is cleared;
    // the first only warns, the second cancels, and the wait still lasts until finished arrives.
    finished.wait([&] {
        if (!Output::stopFlag())
            return;
        Output::stopFlag() = false;
        if (++interrupts == 1) {
            output.say(tr("The controller's flash is being written; stopping now leaves it without working "
                          "firmware until the next upgrade. Press Ctrl+C again to stop anyway."));
            return;
        }
        upgrade.cancel();
    });
    output.endProgress();
    if (ok) {
        output.say(tr("The firmware was written; the controller restarts with it."));
        return Ok;
    }
    output.say(tr("The upgrade failed: %1").arg(reason));
    output.say(tr("The controller waits in its upgrade mode; run the command again to finish the upgrade."));
    // Only a second Ctrl+C yields Stopped; a single warned interrupt followed by a failure gives
    // NoAnswer.
    return interrupts > 1 ? Stopped : NoAnswer;
}

} // namespace Cli
