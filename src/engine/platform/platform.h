#pragma once

#include "engine/device/device_enumerator.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>

// Every difference between the desktop platforms lives here; nothing else tests Q_OS_*.
// The functions take the platform as an argument (defaulting to the one we run on),
// so the rules of every platform can be checked on any build machine.
namespace Platform {

enum class Os { MacOS, Linux };

Os current();

// Whether a serial port name may belong to a controller in bootloader mode.
// macOS lists call-out devices ("cu.*"), Linux CDC-ACM and USB-serial ttys.
bool isBootloaderPortName(const QString& portName, Os os = current());

// The system command that hands a downloaded installer to the desktop.
struct Command
{
    QString program;
    QStringList arguments;
};
Command openWithSystemCommand(const QString& filePath, Os os = current());

// Starts the command detached from this process; returns whether it started.
// Tests replace the launcher so that no real viewer is opened.
using Launcher = std::function<bool(const Command&)>;
bool startDetached(const Command& command);
void setLauncherForTesting(Launcher launcher); // an empty launcher restores the real one

// Hands a file (or a web address) to the system ("open" on macOS, "xdg-open" on Linux).
bool openWithSystem(const QString& filePath);

// How a newer release of the program reaches the user: on macOS its disk image is
// downloaded and opened (the program then quits for the install); elsewhere the vendor's
// download page is opened and the program keeps running.
enum class AppUpdateStyle { OpenPackage, OpenDownloadPage };
AppUpdateStyle applicationUpdateStyle(Os os = current());
// Tests run the macOS way on any machine; nullptr restores the platform's own.
void setAppUpdateStyleForTesting(const AppUpdateStyle* style);

// --- USB device listing ---
//
// Where the product strings of attached USB devices come from. On Linux the kernel
// keeps a readable copy in sysfs, so listing opens no device, wakes none and needs no
// access to the USB device nodes; macOS has no such copy and asks libusb, which opens
// each device and reads its string descriptor.
enum class UsbSource { Libusb, Sysfs };
UsbSource usbSource(Os os = current());

constexpr const char* defaultSysfsRoot = "/sys";

// Every USB device under <sysfsRoot>/bus/usb/devices that has a product string:
// idVendor and idProduct (hex) and product, read as files. `ok` is false when the
// folder cannot be listed.
UsbScan scanUsbSysfs(const QString& sysfsRoot = QLatin1String(defaultSysfsRoot));
// The same through libusb (open, read the product string descriptor, close).
UsbScan scanUsbLibusb();

// Serial ports under <sysfsRoot>/class/tty that belong to a USB device, with the ids,
// product, manufacturer and serial number of that device.
QList<SerialPortListing> serialPortsSysfs(const QString& sysfsRoot = QLatin1String(defaultSysfsRoot));

// ---- Why a serial port cannot be used: facts for the connection doctor -------------
// Only what the system lets this user see; every function answers "unknown" (known = false,
// empty lists) where the platform has no such facts.

// The device file behind a port name ("ttyACM0" -> "/dev/ttyACM0"; full paths unchanged).
QString portDevicePath(const QString& portName, Os os = current());

struct PortAccess
{
    bool known = false;      // the node could be examined
    bool exists = false;     // the device file exists
    bool accessible = false; // this user may open it for reading and writing
    QString group;           // group owning the device file ("dialout", "uucp", ...)
    bool userInGroup = false; // the process already carries that group
};
PortAccess portAccess(const QString& devicePath);

// Processes that have the device file open (where /proc lets us look).
struct PortHolder
{
    qint64 pid = 0;
    QString program;
};
QList<PortHolder> portHolders(const QString& devicePath);

// Whether ModemManager runs; it probes new CDC-ACM ports and may hold them for seconds.
bool modemManagerRunning();

// ---- Display and single instance ---------------------------------------------------

// Whether a windowing system is reachable for the platform plugin Qt would pick
// (DISPLAY / WAYLAND_DISPLAY on Linux, or an explicit QT_QPA_PLATFORM). Checked before
// QApplication exists, which would abort without one.
bool displayAvailable(Os os = current());

} // namespace Platform
