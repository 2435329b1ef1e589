#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// What the process entry does before and around the main window.
namespace Startup {

// The line printed when there is no display to open a window on. `unreachable`: the
// display settings that are set but lead nowhere (e.g. "DISPLAY=:987"); empty when
// no display is set at all.
QString noDisplayMessage(const QString& program, const QString& unreachable = QString());

// The display settings of the environment that are set, as "NAME=value" joined by
// blanks (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM).
QString displaySettings();

// Watches the creation of the application object: when its platform plugin cannot be
// started (a display that is set but does not answer), Qt would abort with a message
// about reinstalling. Instead the no-display line is printed and the process exits
// with status 2, as without a display. Messages logged meanwhile are held and passed
// on once the application exists.
class PlatformStartGuard
{
public:
    explicit PlatformStartGuard(const QString& program);
    ~PlatformStartGuard();
    // The application exists: stop watching and pass on the held messages.
    void release();

private:
    bool active = false;
};

// The window's size on a screen: the wanted size where it fits the available area,
// else that area less room for the window frame, never below the minimum.
QSize fittedWindowSize(const QSize& wanted, const QSize& minimum, const QRect& available);

// Keeps one Quillmar per user: a later start asks the running one to raise its window
// instead of opening a second program that fights over the serial port.
//
// A lock file beside the socket decides who the instance is, so two starts at the same
// moment cannot both win: the holder alone owns the socket name (and may clear one left
// behind by a run that ended), every other start only knocks. A lock whose process is
// gone is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The server name for this user (a socket in the runtime folder).
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a running instance to come forward; true when one answered.
    bool notifyRunning();
    // Claims the instance's place and starts answering later starts. True: this start is
    // the one to run. False: another instance runs; it was asked to come forward (or,
    // when it did not answer within answerWaitMs, it is left alone all the same).
    bool listen(int answerWaitMs = 5000);

signals:
    void activated(); // a later start asked us to come forward

private:
    void takeRequests();

    QString name;
    QLocalServer* server = nullptr;
    std::unique_ptr<QLockFile> lock;
};

} // namespace Startup
