#pragma once

// What the tests in the USB guest share: the command link to usb_gadget_runner (the
// controller on the gadget side, see gadget_runner.cpp) and the view of the real
// enumeration the window uses.
#include "app/widget.h"
#include "engine/device/device_enumerator.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTest>

namespace UsbTest {

// The gadget's identities as the host lists them.
inline const QString kProduct = QStringLiteral("Quorvane ZRT-10");
constexpr int kVendorId = 0x1209;
constexpr int kApplicationPid = 0x7a10;
constexpr int kBootloaderPid = 0x7a11;
// The window rescans every 1000 ms; one rescan under software emulation takes a good
// part of a second itself.
constexpr int kRescanMs = 1000;
constexpr int kRescanSlackMs = 2000;

inline QString runnerSocket()
{
    const QString path = qEnvironmentVariable("QUILLMAR_USB_RUNNER");
    return path.isEmpty() ? QStringLiteral("/run/quillmar-usb.sock") : path;
}

// One command, one answer line: "ok[ value]" or "error text".
class RunnerLink
{
public:
    bool open()
    {
        m_socket.connectToServer(runnerSocket());
        return m_socket.waitForConnected(5000);
    }

    // Sends one command; true on an "ok" answer, whose value goes to *value. Any other
    // answer is written to the test log.
    bool send(const QString& line, QString* value = nullptr)
    {
        m_socket.write(line.toUtf8() + '\n');
        m_socket.flush();
        QElapsedTimer waited;
        waited.start();
        while (!m_socket.canReadLine() && waited.elapsed() < 30000)
            m_socket.waitForReadyRead(100);
        const QString answer = QString::fromUtf8(m_socket.readLine()).trimmed();
        const bool ok = answer == QLatin1String("ok") || answer.startsWith(QLatin1String("ok "));
        if (!ok)
            qWarning("runner answered \"%s\" to \"%s\"", qPrintable(answer), qPrintable(line));
        if (ok && value)
            *value = answer.mid(3);
        return ok;
    }

private:
    QLocalSocket m_socket;
};

// The controller's serial port as the real enumeration lists it, or an empty listing.
inline SerialPortListing listedPort(int productId)
{
    const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();
    for (const SerialPortListing& port : ports) {
        if (port.vendorId == kVendorId && port.productId == productId)
            return port;
    }
    return {};
}

// Plugs the controller and waits until the system lists its tty with the USB ids
// (cdc_acm and udev done); returns its port name, empty when it never came.
inline QString plugAndWaitForSystem(RunnerLink& runner)
{
    if (!runner.send(QStringLiteral("plug")))
        return QString();
    QElapsedTimer waited;
    waited.start();
    while (listedPort(kApplicationPid).portName.isEmpty() && waited.elapsed() < 20000)
        QTest::qWait(50);
    return listedPort(kApplicationPid).portName;
}

inline int itemOf(const QComboBox* box, const QString& text)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text)
            return i;
    }
    return -1;
}

} // namespace UsbTest
