#include "app/startup.h"

#include "engine/logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Startup {

namespace {

const QByteArray raiseRequest = "raise\n";

// State of the one PlatformStartGuard: its message handler is a plain function.
struct GuardState
{
    QString program;
    QStringList held; // messages logged while the application was being made, formatted
    QtMessageHandler previous = nullptr;
};
GuardState* guardState = nullptr;

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The platform plugins say why they fail before Qt gives up (xcb, wayland).
    static const QStringList displayFailures = {QStringLiteral("connect to display"),
                                                QStringLiteral("wl_display")};
    const auto heldSays = [](const QString& what) {
        return std::any_of(guardState->held.cbegin(), guardState->held.cend(),
                           [&what](const QString& text) { return text.contains(what); });
    };
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))
        && std::any_of(displayFailures.cbegin(), displayFailures.cend(), heldSays)) {
        // Qt gives up on the display; its own message would suggest reinstalling.
        const QString line = noDisplayMessage(guardState->program, displaySettings());
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
        std::_Exit(2);
    }
    guardState->held.append(qFormatLogMessage(type, context, message));
    if (type == QtFatalMsg) { // any other fatal message goes out before Qt aborts
        for (const QString& text : qAsConst(guardState->held))
            std::fprintf(stderr, "%s\n", qPrintable(text));
        std::fflush(stderr);
    }
}

} // namespace

QString noDisplayMessage(const QString& program, const QString& unreachable)
{
    if (!unreachable.isEmpty())
        return QCoreApplication::translate("Startup",
                                           "%1: no display to show the window on (%2 does not answer); start it "
                                           "from a desktop session or under a virtual display: xvfb-run -a %1")
            .arg(program, unreachable);
    return QCoreApplication::translate("Startup",
                                       "%1: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                                       "not set); start it from a desktop session or under a virtual display: "
                                       "xvfb-run -a %1")
        .arg(program);
}

QString displaySettings()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList set;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const QString key = QString::fromLatin1(name);
        if (!env.value(key).isEmpty())
            set << key + QLatin1Char('=') + env.value(key);
    }
    return set.join(QLatin1Char(' '));
}

PlatformStartGuard::PlatformStartGuard(const QString& program)
{
    if (guardState)
        return; // one guard at a time
    guardState = new GuardState{program, {}, nullptr};
    guardState->previous = qInstallMessageHandler(guardHandler);
    active = true;
}

PlatformStartGuard::~PlatformStartGuard()
{
    release();
}

void PlatformStartGuard::release()
{
    if (!active)
        return;
    active = false;
    qInstallMessageHandler(guardState->previous);
    const QStringList held = std::move(guardState->held);
    delete guardState;
    guardState = nullptr;
    for (const QString& text : held)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

QSize fittedWindowSize(const QSize& wanted, const QSize& minimum, const QRect& available)
{
    if (!available.isValid() || (wanted.width() <= available.width() && wanted.height() <= available.height()))
        return wanted;
    // Title bar and borders are drawn outside the client area.
    const QSize frame(8, 40);
    const QSize room = available.size() - frame;
    return QSize(std::max(minimum.width(), std::min(wanted.width(), room.width())),
                 std::max(minimum.height(), std::min(wanted.height(), room.height())));
}

QString SingleInstance::defaultName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/quillmar.instance");
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunning()
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(raiseRequest);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(int answerWaitMs)
{
    if (server && server->isListening())
        return true;
    if (!lock) {
        lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
        lock->setStaleLockTime(0); // held for the whole run: stale only when its process is gone
    }
    bool owner = lock->isLocked() || lock->tryLock(0);
    if (!owner) {
        if (lock->error() == QLockFile::LockFailedError) {
            // Another instance holds the lock; it listens right after taking it.
            QElapsedTimer clock;
            clock.start();
            do {
                if (notifyRunning())
                    return false;
                QThread::msleep(50);
            } while (clock.elapsed() < answerWaitMs);
            qint64 pid = 0;
            QString host, application;
            lock->getLockInfo(&pid, &host, &application);
            qCWarning(lcApp) << "another instance (process" << pid << ") runs but does not answer at" << name;
            return false;
        }
        // No lock can be made here: the socket alone tells, and a socket this start does
        // not own is never removed.
        qCWarning(lcApp) << "no single-instance lock beside" << name << "error" << lock->error();
        if (notifyRunning())
            return false;
    }

    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server, &QLocalServer::newConnection, this, &SingleInstance::takeRequests);
    }
    if (owner)
        QLocalServer::removeServer(name); // the lock holder owns the name: what is there was left behind
    if (!server->listen(name))
        qCWarning(lcApp) << "cannot answer later starts at" << name << server->errorString();
    return true;
}

void SingleInstance::takeRequests()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            if (socket->readAll().contains(raiseRequest))
                emit activated();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0) // arrived before it was taken
            read();
    }
}

} // namespace Startup
