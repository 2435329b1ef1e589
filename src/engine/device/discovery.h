#pragma once

#include "engine/device/connection_doctor.h"

#include <QString>
#include <QVector>

// The controllers attached now: their serial ports matched with the USB devices whose
// product string names the brand.
namespace Discovery {

struct Controller {
    QString portName;     // "ttyACM0"
    QString location;     // the path to open, "/dev/ttyACM0"
    QString product;      // "Quorvane ZRT-10"
    QString model;        // "ZRT-10"
    QString serialNumber; // empty when the port reports none
};

constexpr const char* brand = "Quorvane";

// In enumeration order.
QVector<Controller> controllers(const QString& brandWord = QLatin1String(brand));

// Whether the port opens now; when it does not, the doctor's cause and fix.
struct Access {
    bool opens = false;
    ConnectionDoctor::Advice advice;
};
Access tryOpen(const Controller& controller, const QString& brandWord = QLatin1String(brand));

} // namespace Discovery
