// usb_gadget_runner SOCKET: the controller on the device side of a real USB link.
//
// Runs as root inside the USB test guest. It builds a CDC-ACM gadget through configfs
// on the first USB device controller (dummy_hcd there), runs the pedal simulator on the
// gadget's tty (/dev/ttyGS0), and takes one-line commands from the tests on a local
// socket. Every command is answered with one line, "ok[ value]" or "error text":
//   plug          the gadget with the controller's identity, a fresh record store
//   unplug        the gadget unbound: the host sees the device go
//   mode          "application" or "bootloader"
//   record P M    the stored record of pedal P, message M, in hex
//   setrecord P M HEX
//   image         the firmware image the bootloader received, in hex
// The enter-bootloader request drops the gadget and brings it back with the identity of
// the bootloader, as the real controller restarts into it.
#include "support/pedal_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kGadget = QStringLiteral("/sys/kernel/config/usb_gadget/quillmar");
const char* const kGadgetTty = "/dev/ttyGS0";

struct Identity
{
    const char* productId;
    const char* manufacturer;
    const char* product;
};
// The application firmware names itself with the brand word; the bootloader does not,
// and names its model and "BootLoader".
const Identity kApplication{"0x7a10", "Quorvane", "Quorvane ZRT-10"};
const Identity kBootloader{"0x7a11", "Generic", "ZRT-10 BootLoader"};

void note(const QString& text)
{
    std::fprintf(stderr, "runner: %s\n", qPrintable(text));
}

// sysfs and configfs take one write() per value.
bool put(const QString& path, const QByteArray& value)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, value.constData(), size_t(value.size())) == value.size();
    ::close(fd);
    if (!ok)
        note(QStringLiteral("write of %1 failed").arg(path));
    return ok;
}

class Runner : public QObject
{
public:
    explicit Runner(const QString& socketPath)
    {
        m_device.setShortBlockQuietTime(300); // emulated USB can pause inside a short block
        connect(&m_device, &PedalSimulator::enteredBootloader, this, [this] {
            // Leave the simulator's receive handler before the line goes away.
            QTimer::singleShot(0, this, [this] {
                unplug();
                QThread::msleep(200); // the controller restarts
                m_device.setModelText("ZRT-10 BL V1.0");
                if (!plugAs(kBootloader))
                    note(QStringLiteral("the bootloader did not come up"));
            });
        });
        QLocalServer::removeServer(socketPath);
        m_server.setSocketOptions(QLocalServer::WorldAccessOption);
        if (!m_server.listen(socketPath))
            note(QStringLiteral("cannot listen on %1: %2").arg(socketPath, m_server.errorString()));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* client = m_server.nextPendingConnection()) {
                connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QLocalSocket::readyRead, this, [this, client] {
                    while (client->canReadLine())
                        client->write(answer(QString::fromUtf8(client->readLine()).trimmed()).toUtf8() + '\n');
                });
            }
        });
    }

    bool listening() const { return m_server.isListening(); }

private:
    QString answer(const QString& command)
    {
        note(QStringLiteral("command: %1").arg(command));
        const QStringList word = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = word.value(0);
        if (verb == QLatin1String("plug")) {
            unplug();
            m_device.setMode(PedalSimulator::Mode::Application);
            m_device.resetStore();
            m_device.setModelText("ZRT-10");
            return plugAs(kApplication) ? QStringLiteral("ok") : QStringLiteral("error the gadget did not come up");
        }
        if (verb == QLatin1String("unplug"))
            return unplug() ? QStringLiteral("ok") : QStringLiteral("error the gadget did not go");
        if (verb == QLatin1String("mode"))
            return m_device.mode() == PedalSimulator::Mode::Bootloader ? QStringLiteral("ok bootloader")
                                                                       : QStringLiteral("ok application");
        if (verb == QLatin1String("record") && word.size() == 3)
            return QStringLiteral("ok ") + m_device.record(word[1].toInt(), word[2].toInt()).toHex();
        if (verb == QLatin1String("setrecord") && word.size() == 4) {
            m_device.setRecord(word[1].toInt(), word[2].toInt(), QByteArray::fromHex(word[3].toLatin1()));
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("image"))
            return QStringLiteral("ok ") + m_device.receivedImage().toHex();
        return QStringLiteral("error unknown command");
    }

    // The gadget is built once; its identity may change while it is unbound.
    bool plugAs(const Identity& identity)
    {
        QDir().mkdir(kGadget);
        if (!QFile::exists(kGadget + QStringLiteral("/functions/acm.usb0"))) {
            bool ok = put(kGadget + QStringLiteral("/idVendor"), "0x1209")
                      && put(kGadget + QStringLiteral("/bcdDevice"), "0x0100")
                      && put(kGadget + QStringLiteral("/bcdUSB"), "0x0200")
                      && QDir().mkpath(kGadget + QStringLiteral("/strings/0x409"))
                      && QDir().mkpath(kGadget + QStringLiteral("/configs/c.1/strings/0x409"))
                      && put(kGadget + QStringLiteral("/configs/c.1/strings/0x409/configuration"), "CDC ACM")
                      && put(kGadget + QStringLiteral("/configs/c.1/MaxPower"), "100")
                      && QDir().mkdir(kGadget + QStringLiteral("/functions/acm.usb0"));
            ok = ok
                 && ::symlink(QFile::encodeName(kGadget + QStringLiteral("/functions/acm.usb0")).constData(),
                              QFile::encodeName(kGadget + QStringLiteral("/configs/c.1/acm.usb0")).constData())
                        == 0;
            if (!ok) {
                note(QStringLiteral("cannot build the gadget in %1").arg(kGadget));
                return false;
            }
        }
        const QString strings = kGadget + QStringLiteral("/strings/0x409/");
        if (!put(kGadget + QStringLiteral("/idProduct"), identity.productId)
            || !put(strings + QStringLiteral("manufacturer"), identity.manufacturer)
            || !put(strings + QStringLiteral("product"), identity.product)
            || !put(strings + QStringLiteral("serialnumber"), "ZRT10-0001"))
            return false;
        const QStringList controllers = QDir(QStringLiteral("/sys/class/udc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (controllers.isEmpty() || !put(kGadget + QStringLiteral("/UDC"), controllers.first().toUtf8())) {
            note(QStringLiteral("no USB device controller to bind"));
            return false;
        }
        // The gadget's tty exists while its function does; it opens before the host
        // has configured the device and carries data once it has.
        const int fd = ::open(kGadgetTty, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || !m_device.startOnTty(fd)) {
            note(QStringLiteral("cannot open %1").arg(QLatin1String(kGadgetTty)));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        note(QStringLiteral("plugged as \"%1\"").arg(QLatin1String(identity.product)));
        return true;
    }

    bool unplug()
    {
        m_device.hangUp();
        QFile udc(kGadget + QStringLiteral("/UDC"));
        if (!udc.exists() || !udc.open(QIODevice::ReadOnly) || udc.readAll().trimmed().isEmpty())
            return true;
        udc.close();
        return put(kGadget + QStringLiteral("/UDC"), "\n");
    }

    PedalSimulator m_device;
    QLocalServer m_server;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString socketPath = app.arguments().value(1);
    if (socketPath.isEmpty()) {
        std::fprintf(stderr, "usage: usb_gadget_runner SOCKET\n");
        return 64;
    }
    Runner runner(socketPath);
    if (!runner.listening())
        return 2;
    note(QStringLiteral("listening on %1").arg(socketPath));
    return app.exec();
}
