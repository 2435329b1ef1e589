/*
 * Gathers the pieces that depend on the operating system. These are the running system, serial
 * port names and device paths, opening files with the desktop, how an application update is
 * offered, and USB listings from sysfs or libusb. They also cover why a port cannot be opened:
 * permissions and groups come from stat, and holders come from scanning /proc. Most functions take
 * the system as a parameter so either system's rules can be checked on one machine. Two test hooks
 * replace the process launcher and the update style.
 */
#include "engine/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <libusb.h>

namespace Platform {

namespace {

// A function-local static built on first use; while it is empty, startDetached starts real
// processes.
Launcher& launcherOverride()
{
    static Launcher launcher;
    return launcher;
}

} // namespace

Os current()
{
#if defined(Q_OS_MACOS)
    // Chosen at compile time: every build that is not macOS is treated as Linux.
    return Os::MacOS;
#else
    return Os::Linux;
#endif
}

bool isBootloaderPortName(const QString& portName, Os os)
{
    switch (os) {
    case Os::MacOS:
        return portName.startsWith(QLatin1String("cu."));
    case Os::Linux:
        return portName.startsWith(QLatin1String("ttyACM")) || portName.startsWith(QLatin1String("ttyUSB"));
    }
    return false;
}

Command openWithSystemCommand(const QString& filePath, Os os)
{
    switch (os) {
    case Os::MacOS:
        return {QStringLiteral("open"), {filePath}};
    case Os::Linux:
        return {QStringLiteral("xdg-open"), {filePath}};
    }
    return {};
}

bool startDetached(const Command& command)
{
    // A test launcher, when set, replaces the process start entirely.
    if (launcherOverride())
        return launcherOverride()(command);
    return QProcess::startDetached(command.program, command.arguments);
}

void setLauncherForTesting(Launcher launcher)
{
    launcherOverride() = std::move(launcher);
}

bool openWithSystem(const QString& filePath)
{
    return startDetached(openWithSystemCommand(filePath));
}

namespace {
// Whether a test has set a style; styleOverride is read only while this is true.
bool styleOverridden = false;
AppUpdateStyle styleOverride = AppUpdateStyle::OpenDownloadPage;
} // namespace

void setAppUpdateStyleForTesting(const AppUpdateStyle* style)
{
    // A null pointer removes the override.
    styleOverridden = style != nullptr;
    if (style)
        styleOverride = *style;
}

AppUpdateStyle applicationUpdateStyle(Os os)
{
    // Only a query about the running system is overridden; asking about the other system still
    // gets its fixed rule.
    if (styleOverridden && os == current())
        return styleOverride;
    switch (os) {
    case Os::MacOS:
        return AppUpdateStyle::OpenPackage;
    case Os::Linux:
        return AppUpdateStyle::OpenDownloadPage;
    }
    return AppUpdateStyle::OpenDownloadPage;
}

// --- USB device listing ---

UsbSource usbSource(Os os)
{
    switch (os) {
    case Os::MacOS:
        return UsbSource::Libusb;
    case Os::Linux:
        return UsbSource::Sysfs;
    }
    return UsbSource::Libusb;
}

// ---- Why a serial port cannot be used ------------------------------------------------

QString portDevicePath(const QString& portName, Os os)
{
    Q_UNUSED(os) // both systems keep their serial devices in /dev
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

PortAccess portAccess(const QString& devicePath)
{
    PortAccess access;
    struct stat info{};
    const QByteArray path = QFile::encodeName(devicePath);
    // A failed stat is reported as known and missing, with the other fields left false.
    if (::stat(path.constData(), &info) != 0) {
        access.known = true; // known to be missing
        return access;
    }
    access.known = true;
    access.exists = true;
    // access() checks read and write with the real user and group ids, not the effective ones.
    access.accessible = ::access(path.constData(), R_OK | W_OK) == 0;
    // A group with no entry leaves the name empty.
    if (const group* owner = ::getgrgid(info.st_gid))
        access.group = QString::fromLocal8Bit(owner->gr_name);
    // Checks the effective group first, then the supplementary list. getgroups with 0 only returns
    // the count, and a count that changed between the two calls leaves userInGroup false.
    if (info.st_gid == ::getegid()) {
        access.userInGroup = true;
    } else {
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
        if (count > 0 && ::getgroups(count, groups.data()) == count) {
            for (gid_t g : groups)
                access.userInGroup = access.userInGroup || g == info.st_gid;
        }
    }
    return access;
}

namespace {

// One attribute file of a sysfs device, without its line end; empty when missing.
QByteArray sysfsAttribute(const QString& deviceDir, const char* name)
{
    QFile file(deviceDir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 512 bytes and drops any trailing CR and LF.
    QByteArray value = file.read(512);
    while (value.endsWith('\n') || value.endsWith('\r'))
        value.chop(1);
    return value;
}

int hexAttribute(const QString& deviceDir, const char* name)
{
    bool ok = false;
    // Parsed as hex: "00ff" gives 255, and a missing or unparsable attribute gives 0.
    const int value = sysfsAttribute(deviceDir, name).toInt(&ok, 16);
    return ok ? value : 0;
}

QString processName(const QString& pidDir)
{
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // Empty when comm cannot be read, as when the process has already exited.
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QStringList processDirs()
{
    // Off Linux there is no /proc to scan, so holders and the daemon check come back empty.
    if (current() != Os::Linux)
        return {};
    QStringList dirs;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Only numeric entries are process ids; others, such as "self", are skipped.
        entry.toLongLong(&isPid);
        if (isPid)
            dirs << QStringLiteral("/proc/") + entry;
    }
    return dirs;
}

} // namespace

UsbScan scanUsbSysfs(const QString& sysfsRoot)
{
    UsbScan scan;
    QDir devices(sysfsRoot + QLatin1String("/bus/usb/devices"));
    // A missing devices folder leaves ok false, which tells an unreadable tree apart from one with
    // no devices.
    if (!devices.exists())
        return scan;
    scan.ok = true;
    // Interfaces ("1-1:1.0") have no product; hubs and devices ("usb1", "1-1.2") may.
    const QStringList names = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (name.contains(QLatin1Char(':')))
            continue;
        const QString dir = devices.filePath(name);
        const QByteArray product = sysfsAttribute(dir, "product");
        // Only entries with a product string are listed; their ids fall back to 0 when unreadable.
        if (product.isEmpty())
            continue;
        scan.devices.append({hexAttribute(dir, "idVendor"), hexAttribute(dir, "idProduct"), product});
    }
    return scan;
}

QList<SerialPortListing> serialPortsSysfs(const QString& sysfsRoot)
{
    QList<SerialPortListing> ports;
    QDir ttys(sysfsRoot + QLatin1String("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo device(ttys.filePath(name) + QLatin1String("/device"));
        if (!device.exists())
            continue; // a virtual terminal or pseudo-terminal
        // The USB device is the first folder above the tty's device that has ids.
        QString dir = device.canonicalFilePath();
        const QString top = QFileInfo(sysfsRoot).canonicalFilePath();
        // Climbs parent by parent, comparing canonical paths by length, until it finds a folder
        // with idVendor or reaches the sysfs root.
        while (dir.size() > top.size() && !QFileInfo::exists(dir + QLatin1String("/idVendor")))
            dir = QFileInfo(dir).path();
        if (dir.size() <= top.size())
            continue; // not on USB
        SerialPortListing port;
        port.portName = name;
        // The device node is taken to be the tty's sysfs name under /dev.
        port.systemLocation = QLatin1String("/dev/") + name;
        port.vendorId = hexAttribute(dir, "idVendor");
        port.productId = hexAttribute(dir, "idProduct");
        port.description = QString::fromUtf8(sysfsAttribute(dir, "product"));
        port.manufacturer = QString::fromUtf8(sysfsAttribute(dir, "manufacturer"));
        port.serialNumber = QString::fromUtf8(sysfsAttribute(dir, "serial"));
        ports.append(port);
    }
    return ports;
}

UsbScan scanUsbLibusb()
{
    UsbScan scan;
    libusb_context* context = nullptr;
    // A failed init leaves ok false; every return after a successful init calls libusb_exit.
    if (libusb_init(&context) < 0)
        return scan;

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        libusb_exit(context);
        return scan;
    }
    scan.ok = true;

    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) < 0)
            continue;
        libusb_device_handle* handle = nullptr;
        // Devices that cannot be opened are left out; the scan as a whole still counts as ok.
        if (libusb_open(list[i], &handle) < 0 || !handle)
            continue;
        unsigned char text[256] = {};
        const int length = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, sizeof(text));
        // Closed before the length check so that a failed string read never leaves a handle open.
        libusb_close(handle);
        if (length < 0)
            continue;
        scan.devices.append(
            {descriptor.idVendor, descriptor.idProduct, QByteArray(reinterpret_cast<const char*>(text), length)});
    }

    // The argument 1 releases each device's reference as the list is freed.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    return scan;
}

QList<PortHolder> portHolders(const QString& devicePath)
{
    QList<PortHolder> holders;
    // The canonical path resolves symlinks, so a link and the device node compare equal. An empty
    // path means the device does not exist, so no holders are listed.
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    for (const QString& dir : processDirs()) {
        // Other users' fd folders are unreadable without privileges: those stay unknown.
        const QFileInfoList fds = QDir(dir + QStringLiteral("/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& fd : fds) {
            if (fd.symLinkTarget() == target) {
                // mid(6) drops "/proc/" to leave the pid; the break lists each process once,
                // however many descriptors it has on the port.
                holders.append({dir.mid(6).toLongLong(), processName(dir)});
                break;
            }
        }
    }
    return holders;
}

bool modemManagerRunning()
{
    for (const QString& dir : processDirs()) {
        // Matched exactly, case-sensitive, against the process's comm name.
        if (processName(dir) == QLatin1String("ModemManager"))
            return true;
    }
    return false;
}

// ---- Display --------------------------------------------------------------------------

bool displayAvailable(Os os)
{
    if (os == Os::MacOS)
        return true; // the window server is always there for a desktop session
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An unset platform variable counts as xcb.
    const QString platforms = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A list ("wayland;xcb") is tried in order: one reachable entry is enough.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Plugin options after a colon are dropped, so "xcb:foo" is tried as "xcb"; any name
        // starting with wayland needs WAYLAND_DISPLAY.
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        if (name == QLatin1String("xcb")) {
            if (!env.value(QStringLiteral("DISPLAY")).isEmpty())
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
                return true;
        } else {
            return true; // offscreen, vnc, eglfs, ...: no desktop needed
        }
    }
    // Also reached when the variable holds only separators, which leaves no entries.
    return false;
}

} // namespace Platform
