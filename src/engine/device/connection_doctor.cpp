/*
 * Turns facts about the USB bus and one serial port into advice: a reason, and a fix that may be
 * empty. gatherFacts() reads the facts from the device enumerator and the platform unit.
 * diagnoseEmptyList() and diagnoseOpenFailure() only look at a Facts value and try their cases in
 * a fixed order, so the first match decides the advice. The udev rule commands are built in one
 * place and reused by several fixes.
 */
#include "engine/device/connection_doctor.h"

#include "engine/device/device_enumerator.h"
#include "engine/device/list_devices.h"

#include <QCoreApplication>

namespace ConnectionDoctor {

namespace {

// Every text uses the one context "ConnectionDoctor", so all of them sit together in the
// translation files.
QString tr(const char* text)
{
    return QCoreApplication::translate("ConnectionDoctor", text);
}

// Joins the holders into one phrase. For example, {program "term", pid 812} and {empty program,
// pid 90} give "term (process 812), a program (process 90)".
QString holderList(const QList<Platform::PortHolder>& holders)
{
    QStringList names;
    for (const Platform::PortHolder& holder : holders) {
        const QString program = holder.program.isEmpty() ? tr("a program") : holder.program;
        names << tr("%1 (process %2)").arg(program).arg(holder.pid);
    }
    return names.join(QStringLiteral(", "));
}

// Shared by the empty-list and the no-permission cases on Linux. Its commands follow a newline, so
// each command keeps a line of its own.
QString installRuleFix()
{
    return tr("Install the udev rule once, then unplug and replug the controller:") + QStringLiteral("\n")
           + udevRuleCommands();
}

} // namespace

// With no fix the reason stands alone; otherwise a blank line separates the reason from the fix.
QString Advice::text() const
{
    if (fix.isEmpty())
        return reason;
    return reason + QStringLiteral("\n\n") + fix;
}

QString udevRuleCommands()
{
    return QStringLiteral("sudo cp resources/linux/70-quillmar.rules /etc/udev/rules.d/\n"
                          "sudo udevadm control --reload\n"
                          "sudo udevadm trigger");
}

QString emptyListHint()
{
    return tr("No controller found - press Connect for help");
}

// Checks three cases in order: no matching USB device, a device without a serial port, or a device
// that is present but was not chosen.
Advice diagnoseEmptyList(const Facts& facts)
{
    const bool onLinux = facts.os == Platform::Os::Linux;
    if (facts.ourUsbDevices.isEmpty()) {
        Advice advice{tr("No Quorvane controller was found on USB."),
                      tr("Connect the controller with a USB data cable (some cables only charge) and "
                         "switch it on. The list updates by itself within a second.")};
        // On Linux a missing device may be a permission problem, so the udev rule install is added
        // after a blank line.
        if (onLinux) {
            advice.fix += QStringLiteral("\n\n")
                          + tr("If it is plugged in already, your user may not be allowed to read it.") + QLatin1Char(' ')
                          + installRuleFix();
        }
        return advice;
    }
    // Only the first matching device is named, even when several are attached.
    const QString device = facts.ourUsbDevices.first();
    if (!facts.ourDeviceHasPort) {
        return {tr("%1 is connected over USB, but the system has no serial port for it.").arg(device),
                onLinux ? tr("The kernel's CDC-ACM driver (cdc_acm) provides the port: check that /dev/ttyACM* "
                           "appears when you replug the controller (see \"dmesg\").")
                      : tr("Unplug and replug the controller; if no port appears, try another USB socket or cable.")};
    }
    return {tr("%1 is connected, but was not chosen.").arg(device), tr("Choose it in the list, then press Connect.")};
}

// Checks run in order: port gone, no permission, held by a process, modem manager probing, then
// the bare system error. Each check runs only when the ones before it did not match.
Advice diagnoseOpenFailure(const Facts& facts)
{
    const bool onLinux = facts.os == Platform::Os::Linux;
    // The resolved device path is shown when there is one; otherwise the name the user chose is
    // shown.
    const QString port = facts.devicePath.isEmpty() ? facts.portName : facts.devicePath;
    // Both access checks need access.known. When the access could not be read, the diagnosis skips
    // to the holders and the rest.
    if (facts.access.known && !facts.access.exists) {
        return {tr("The port %1 is gone: the controller was unplugged or restarted.").arg(port),
                tr("Plug it in again and choose it in the list once it is back.")};
    }
    if (facts.access.known && !facts.access.accessible) {
        Advice advice;
        advice.reason = facts.access.group.isEmpty()
                            ? tr("Your user is not allowed to open %1.").arg(port)
                            : tr("Your user is not allowed to open %1 (it belongs to the group \"%2\").")
                                  .arg(port, facts.access.group);
        advice.fix = onLinux ? installRuleFix() : tr("Allow your user to use the port, then press Connect again.");
        // The group hint is left out when there is no group, when the user is already in it, or
        // when the group is root.
        if (!facts.access.group.isEmpty() && !facts.access.userInGroup && facts.access.group != QLatin1String("root")) {
            advice.fix += QStringLiteral("\n\n")
                          + tr("Or join the group \"%1\" and log in again:").arg(facts.access.group)
                          + QStringLiteral("\nsudo usermod -aG %1 $USER").arg(facts.access.group);
        }
        return advice;
    }
    if (!facts.holders.isEmpty()) {
        return {tr("%1 is in use by another program: %2.").arg(port, holderList(facts.holders)),
                tr("Close that program or let it release the controller, then press Connect again.")};
    }
    if (facts.modemManagerRunning) {
        return {tr("%1 could not be opened. ModemManager is running and may be probing the port; "
                   "it holds new serial ports for a few seconds.")
                    .arg(port),
                tr("Wait a few seconds and press Connect again. The udev rule keeps ModemManager away "
                   "from the controller for good.")
                    + QStringLiteral("\n") + udevRuleCommands()};
    }
    // An empty system error still gives a full sentence.
    const QString error = facts.systemError.isEmpty() ? tr("unknown error") : facts.systemError;
    return {tr("%1 could not be opened: %2.").arg(port, error),
            tr("Unplug and replug the controller, then press Connect again. If it still fails, another "
               "program may hold the port without the system showing which.")};
}

// Without a port name only the USB facts are filled in; the port fields stay empty for
// diagnoseEmptyList().
Facts gatherFacts(const QString& pattern, const QString& portName, const QString& systemError)
{
    Facts facts;
    const DeviceTable ours = ListDevices(pattern.toUtf8().constData());
    facts.ourUsbDevices = ours.values();
    const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();
    // The key is built as (productId, vendorId), the same order ListDevices() uses. Any one
    // matching port sets the flag.
    for (const SerialPortListing& port : ports)
        facts.ourDeviceHasPort = facts.ourDeviceHasPort || ours.contains(qMakePair(port.productId, port.vendorId));

    if (!portName.isEmpty()) {
        facts.portName = portName;
        facts.devicePath = Platform::portDevicePath(portName);
        facts.access = Platform::portAccess(facts.devicePath);
        // Holders and the modem manager state are only looked up for a port that exists.
        if (facts.access.exists) {
            facts.holders = Platform::portHolders(facts.devicePath);
            facts.modemManagerRunning = Platform::modemManagerRunning();
        }
        facts.systemError = systemError;
    }
    return facts;
}

} // namespace ConnectionDoctor
