#include "app/platform.h"

#include <QProcess>

namespace Platform {

namespace {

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

namespace {
bool styleOverridden = false;
AppUpdateStyle styleOverride = AppUpdateStyle::OpenDownloadPage;
} // namespace

void setAppUpdateStyleForTesting(const AppUpdateStyle* style)
{
    styleOverridden = style != nullptr;
    if (style)
        styleOverride = *style;
}

AppUpdateStyle applicationUpdateStyle(Os os)
{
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

} // namespace Platform
