#pragma once

#include "engine/platform/platform.h"

#include <QList>
#include <QString>
#include <QStringList>

// Tells the user why no controller is listed or why its port did not open, and how to
// fix it. The diagnosis is pure (facts in, advice out); gatherFacts() collects the facts
// from the device enumerator and the platform unit.
namespace ConnectionDoctor {

struct Facts
{
    Platform::Os os = Platform::current();

    // The USB side, for an empty list.
    QStringList ourUsbDevices;     // product strings of our controllers seen on USB
    bool ourDeviceHasPort = false; // one of them has a serial port listed

    // The port that failed to open; empty when there was nothing to choose.
    QString portName;
    QString devicePath;
    Platform::PortAccess access;
    QList<Platform::PortHolder> holders;
    bool modemManagerRunning = false;
    QString systemError; // what the serial port reported
};

struct Advice
{
    QString reason;
    QString fix;
    // Reason and fix as one text, for a message box's informative text.
    QString text() const;
};

// Why the list of controllers is empty.
Advice diagnoseEmptyList(const Facts& facts);
// Why the chosen port did not open.
Advice diagnoseOpenFailure(const Facts& facts);

// The short hint an empty controller list shows in place of a name.
QString emptyListHint();

// The commands that install the udev rule (as in the README).
QString udevRuleCommands();

// Collects the facts about the controllers matching pattern and, when portName is not
// empty, about that port; systemError is the serial port's error text.
Facts gatherFacts(const QString& pattern, const QString& portName = QString(),
                  const QString& systemError = QString());

} // namespace ConnectionDoctor
