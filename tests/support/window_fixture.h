#pragma once

#include "app/app_style.h"
#include "engine/upgrade/download_server.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Puts the test application into the state main() leaves the real one in.
// Also keeps window tests off the real download server: a shown window checks for
// updates, so its requests go to a local port nobody listens on unless a test
// points them at its own server.
inline void applyApplicationLook()
{
    AppStyle::initResources();
    qApp->setStyleSheet(AppStyle::applicationStyleSheet());
    DownloadServer::setBaseAddressForTesting(QStringLiteral("https://127.0.0.1:9"));
}

// The settings file the window reads ("config.ini" in the per-user configuration folder).
inline QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/config.ini");
}

// The form's object of that name inside window (dialogs the window owns have objects of
// the same names, such as the upgrade dialog's pushButton).
template <typename T = QWidget> T* formChild(QWidget* window, const QString& name)
{
    const auto found = window->findChildren<T*>(name);
    for (T* object : found)
        if (object->window() == window)
            return object;
    qFatal("no child %s", qPrintable(name));
    return nullptr;
}
