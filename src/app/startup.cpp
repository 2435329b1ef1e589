#include "app/startup.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

namespace Startup {

namespace {
const QByteArray raiseRequest = "raise\n";
}

QString noDisplayMessage(const QString& program)
{
    return QCoreApplication::translate("Startup",
                                       "%1: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                                       "not set); start it from a desktop session or under a virtual display: "
                                       "xvfb-run -a %1")
        .arg(program);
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

bool SingleInstance::listen()
{
    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    if (socket->readAll().contains(raiseRequest))
                        emit activated();
                });
            }
        });
    }
    if (server->listen(name))
        return true;
    // Nobody answered notifyRunning(): the socket is a crashed run's leftover.
    QLocalServer::removeServer(name);
    return server->listen(name);
}

} // namespace Startup
