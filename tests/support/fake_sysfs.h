#pragma once

// A sysfs tree in a temporary folder, laid out as the kernel lays out USB devices
// and their ttys: devices/.../<bus>-<port> with idVendor, idProduct, product,
// manufacturer and serial files and an interface folder, linked from
// bus/usb/devices/<name>; a CDC-ACM tty links class/tty/<tty>/device to the interface.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

class FakeSysfs
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }

    // A USB device; with a tty name, a serial port behind its first interface.
    // An empty product leaves the file out (a device without a product string).
    void addDevice(const QString& name, int vendorId, int productId, const QByteArray& product,
                   const QString& tty = QString())
    {
        const QString device = root() + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/") + name;
        const QString interface = device + QLatin1Char('/') + name + QStringLiteral(":1.0");
        QDir().mkpath(interface);
        write(device + QStringLiteral("/idVendor"), QByteArray::number(vendorId, 16).rightJustified(4, '0'));
        write(device + QStringLiteral("/idProduct"), QByteArray::number(productId, 16).rightJustified(4, '0'));
        if (!product.isEmpty())
            write(device + QStringLiteral("/product"), product);
        write(device + QStringLiteral("/manufacturer"), "Quorvane");
        write(device + QStringLiteral("/serial"), name.toUtf8());
        link(device, root() + QStringLiteral("/bus/usb/devices/") + name);
        link(interface, root() + QStringLiteral("/bus/usb/devices/") + name + QStringLiteral(":1.0"));
        if (!tty.isEmpty())
            link(interface, root() + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device"));
    }

    // A tty that is not on USB (an on-board UART).
    void addPlatformTty(const QString& tty)
    {
        const QString device = root() + QStringLiteral("/devices/platform/serial8250/") + tty;
        QDir().mkpath(device);
        link(device, root() + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device"));
    }

    void removeDevice(const QString& name)
    {
        QFile::remove(root() + QStringLiteral("/bus/usb/devices/") + name);
        QFile::remove(root() + QStringLiteral("/bus/usb/devices/") + name + QStringLiteral(":1.0"));
        QDir(root() + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/") + name).removeRecursively();
    }

private:
    static void write(const QString& path, const QByteArray& value)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(value + '\n');
    }
    static void link(const QString& target, const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile::link(target, path);
    }

    QTemporaryDir m_dir;
};
