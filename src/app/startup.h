#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

class QLocalServer;

// What the process entry does before and around the main window.
namespace Startup {

// The line printed when there is no display to open a window on.
QString noDisplayMessage(const QString& program);

// The window's size on a screen: the wanted size where it fits the available area,
// else that area less room for the window frame, never below the minimum.
QSize fittedWindowSize(const QSize& wanted, const QSize& minimum, const QRect& available);

// Keeps one Quillmar per user: a later start asks the running one to raise its window
// instead of opening a second program that fights over the serial port.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The server name for this user (a socket in the runtime folder).
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

    // Asks a running instance to come forward; true when one answered.
    bool notifyRunning();
    // Starts answering later starts; a socket left behind by a crashed run is replaced.
    bool listen();

signals:
    void activated(); // a later start asked us to come forward

private:
    QString name;
    QLocalServer* server = nullptr;
};

} // namespace Startup
