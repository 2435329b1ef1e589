/*
 * Starts the application. It stops early without a display and builds QApplication under a guard
 * that turns display failures into a plain message. It then hands over to an instance that is
 * already running, or shows the main window fitted to the screen. The window is brought forward
 * whenever a later start asks.
 */
#include "app/app_style.h"
#include "engine/logging.h"
#include "engine/platform/platform.h"
#include "app/startup.h"
#include "app/widget.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Without a display QApplication aborts with a message that suggests reinstalling.
    const QString program = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "quillmar")).fileName();
    if (!Platform::displayAvailable()) {
        std::fprintf(stderr, "%s\n", qPrintable(Startup::noDisplayMessage(program)));
        return 2;
    }

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);

    // A display that is set but does not answer ends the same way as none at all.
    Startup::PlatformStartGuard displayGuard(program);
    QApplication app(argc, argv);
    // Prints the messages held during construction and restores the previous message handler.
    displayGuard.release();

    Startup::SingleInstance instance;
    if (!instance.listen()) {
        qCDebug(lcApp) << "Quillmar runs already; its window was asked to come forward";
        return 0;
    }

    // Set only after the single-instance check, so a second start exits without loading the sheet.
    app.setStyleSheet(AppStyle::applicationStyleSheet());

    Widget window;
    window.setWindowFlags(window.windowFlags() | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (const QScreen* screen = window.screen())
        window.resize(Startup::fittedWindowSize(window.size(), window.minimumSize(), screen->availableGeometry()));
    QObject::connect(&instance, &Startup::SingleInstance::activated, &window, [&window] {
        // Clears only the minimized bit, so a maximized or full-screen window keeps that state.
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });

    qCDebug(lcApp) << "Available styles:" << QStyleFactory::keys();

    window.show();
    return app.exec();
}
