/*
 * Wraps what the program asks of the operating system: which system it is, opening files with the
 * desktop's opener, why a serial port cannot be used, and whether a display is reachable. Port
 * checks use stat, access and group lookups on the device node. On Linux they also scan /proc for
 * processes that hold the port or are named ModemManager. startDetached goes through a replaceable
 * launcher, so tests can see commands without running them.
 */
#include "app/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Platform {

namespace {

// Empty until setLauncherForTesting sets it, and startDetached tests it before each launch.
Launcher& launcherOverride()
{
    static Launcher launcher;
    return launcher;
}

} // namespace

Os current()
{
#if defined(Q_OS_MACOS)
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
        // For example, "ttyACM0" matches on Linux and "ttyS0" does not.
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
    if (::stat(path.constData(), &info) != 0) {
        access.known = true; // known to be missing
        return access;
    }
    access.known = true;
    access.exists = true;
    // accessible is true only when both reading and writing are allowed. A gid with no group entry
    // leaves group empty.
    access.accessible = ::access(path.constData(), R_OK | W_OK) == 0;
    if (const group* owner = ::getgrgid(info.st_gid))
        access.group = QString::fromLocal8Bit(owner->gr_name);
    if (info.st_gid == ::getegid()) {
        access.userInGroup = true;
    } else {
        // The first call, with 0, returns how many supplementary groups there are, and the second
        // fills them in. A failed call leaves userInGroup false.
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

QString processName(const QString& pidDir)
{
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QStringList processDirs()
{
    if (current() != Os::Linux)
        return {};
    QStringList dirs;
    // Only numeric entries are processes. Others, such as "self", fail toLongLong and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (isPid)
            dirs << QStringLiteral("/proc/") + entry;
    }
    return dirs;
}

} // namespace

QList<PortHolder> portHolders(const QString& devicePath)
{
    QList<PortHolder> holders;
    // Resolves symbolic links to the real node, so it can be compared with the fd link targets. A
    // missing path gives an empty string and no holders.
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    for (const QString& dir : processDirs()) {
        // Other users' fd folders are unreadable without privileges: those stay unknown.
        const QFileInfoList fds = QDir(dir + QStringLiteral("/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& fd : fds) {
            if (fd.symLinkTarget() == target) {
                // mid(6) drops "/proc/" and leaves the pid. The break lists a process once, even
                // when it holds several descriptors on the port.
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
    // An unset QT_QPA_PLATFORM is treated as xcb.
    const QString platforms = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A list ("wayland;xcb") is tried in order: one reachable entry is enough.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Drops plugin options, so "xcb:foo=1" is checked as "xcb".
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
    return false;
}

} // namespace Platform
