// The application's own update (members of Widget): the update file on the download
// server and the offer of a newer release. Where the platform installs from a package
// (macOS), the package is downloaded into a private temporary folder and handed to the
// system, after which the program quits so the user can install; elsewhere the offer
// opens the vendor's download page.
#include "app/widget.h"

#include "engine/net/download.h"
#include "engine/logging.h"
#include "engine/platform/platform.h"
#include "engine/net/vendor_site.h"
#include "engine/net/update_check.h"
#include "update/update_dialog.h"
#include "engine/upgrade/download_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

int Widget::compareVersions(const QString& a, const QString& b)
{
    // handleUpdateFileReply treats a negative result as a newer release on the server.
    return AppUpdate::compareVersions(a, b);
}

void Widget::upadte_test()
{
    // Once per program start: showing the window again (e.g. restoring it) asks nothing.
    if (automaticUpdateCheckDone)
        return;
    // Set before the check starts, so showing the window again while the first reply is pending
    // also asks nothing.
    automaticUpdateCheckDone = true;
    startUpdateCheck(false);
}

void Widget::upadte_test2()
{
    // Manual checks are never suppressed, and they report failures and an up-to-date result in
    // message boxes.
    startUpdateCheck(true);
}

void Widget::startUpdateCheck(bool manual)
{
    // The dialog is created hidden and appears only through showOffer or showPageOffer; every
    // other reply rejects it, which deletes it.
    auto* dialog = new UpdateDialog(this);
    const QUrl url = DownloadServer::applicationUpdateFile();
    qCDebug(lcUpdate) << (manual ? "manual" : "automatic") << "update check at" << url;
    // Passed as a QPointer so that a reply arriving after the dialog is gone finds null instead of
    // a dangling pointer.
    QPointer<UpdateDialog> guard(dialog);
    Download::get(
        url, this, [this, guard, manual](const DownloadResult& result) { handleUpdateFileReply(result, guard, manual); },
        DownloadServer::updateFileMaxBytes);
    emit updateCheckStarted(manual);
}

void Widget::handleUpdateFileReply(const DownloadResult& result, UpdateDialog* dialog, bool manual)
{
    if (!dialog) // the window is going away
        return;

    const QString current = AppUpdate::currentVersion();
    // A failed download closes the hidden dialog. Only a manual check tells the user; an automatic
    // one stays silent.
    if (!result.ok) {
        qCDebug(lcUpdate).noquote() << "update file download failed:" << result.error;
        dialog->reject();
        if (manual)
            showUpdateCheckFailure(tr("Update file download failed: ") + result.error);
        return;
    }

    const AppUpdate::UpdateFile file = AppUpdate::parseUpdateFile(result.body);
    if (!file.found) {
        qCDebug(lcUpdate) << "update file without a release name";
        dialog->reject();
        if (manual)
            showUpdateCheckFailure(tr("Update check finished, but no version info found."));
        return;
    }
    qCDebug(lcUpdate).noquote() << "update file offers" << file.releaseName;

    // Only a negative comparison offers anything; zero or positive reaches the up-to-date branch
    // at the end.
    if (compareVersions(current, file.latest) < 0) {
        // The platform decides: with OpenDownloadPage the button opens a web page, otherwise it
        // downloads a package.
        if (Platform::applicationUpdateStyle() == Platform::AppUpdateStyle::OpenDownloadPage) {
            // The release is installed from the vendor's page; the program keeps running.
            dialog->showPageOffer(AppUpdate::offerText(current, file));
            QPointer<UpdateDialog> guard(dialog);
            connect(dialog->downloadButton(), &QPushButton::clicked, dialog, [guard] {
                const QUrl page = VendorSite::downloadPageUrl();
                qCDebug(lcUpdate) << "opening the download page" << page;
                // On failure the dialog stays open with the page address in its text, so the user
                // can visit it by hand; the guard is checked because the dialog may be gone by
                // then.
                if (!Platform::openWithSystem(page.toString())) {
                    if (guard)
                        guard->showStuck(tr("The download page could not be opened. Visit %1 to get the new "
                                            "version.")
                                             .arg(page.toString()));
                    return;
                }
                if (guard)
                    guard->accept();
            });
            return;
        }
        dialog->showOffer(AppUpdate::offerText(current, file));
        // Copied so the click handler does not depend on file, which is local to this call.
        const QString latest = file.latest;
        QPointer<UpdateDialog> guard(dialog);
        // Connected with the dialog as context, so the handler goes away with it.
        // startPackageDownload's isDownloading check and the disabled button stop repeated clicks.
        connect(dialog->downloadButton(), &QPushButton::clicked, dialog, [this, guard, latest] {
            if (guard)
                startPackageDownload(guard, latest);
        });
        return;
    }

    // Not newer: the dialog is closed without ever being shown.
    dialog->reject();
    if (manual) {
        // Window-modal and without an event loop of its own: the network keeps running.
        auto* box =
            new QMessageBox(QMessageBox::Information, tr("Version Check"),
                            tr("Your software is already up to date.\nCurrent version: V%1").arg(current),
                            QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void Widget::showUpdateCheckFailure(const QString& reason)
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Version Check"), reason, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Widget::startPackageDownload(UpdateDialog* dialog, const QString& latest)
{
    // Stops a second click from starting a second download while one is running.
    if (dialog->isDownloading())
        return;
    dialog->showDownloading();

    const QUrl url = DownloadServer::applicationPackage(latest);
    qCDebug(lcUpdate) << "downloading" << url.toString();
    QPointer<UpdateDialog> guard(dialog);
    // Download::get returns the running download. The dialog keeps it in a QPointer so that
    // closing the dialog can abort it.
    Download* download = Download::get(
        url, this, [this, guard, latest](const DownloadResult& result) { handlePackageReply(result, guard, latest); },
        DownloadServer::applicationPackageMaxBytes);
    dialog->setDownload(download);
    // Tied to the dialog: once it is gone, progress goes nowhere.
    connect(download, &Download::progress, dialog, [guard](qint64 received, qint64 total) {
        // Only non-negative percentages reach the bar; a negative result from progressPercent
        // leaves it unchanged.
        const int percent = AppUpdate::progressPercent(received, total);
        qCDebug(lcUpdate) << "download progress" << received << "of" << total << "->" << percent;
        if (guard && percent >= 0)
            guard->progressBar()->setValue(percent);
    });
}

void Widget::handlePackageReply(const DownloadResult& result, UpdateDialog* dialog, const QString& latest)
{
    // A cancel comes from UpdateDialog::done aborting the download. The reject here is a second
    // done call, which m_closing turns into nothing.
    if (result.cancelled) {
        qCDebug(lcUpdate) << "update download cancelled";
        if (dialog)
            dialog->reject();
        return;
    }
    if (!result.ok) {
        qCDebug(lcUpdate).noquote() << "update download failed:" << result.error;
        if (dialog)
            dialog->reject();
        return;
    }
    // A download whose dialog was closed without aborting it (not expected) is dropped.
    if (!dialog)
        return;

    const QByteArray& body = result.body;
    // From here on, every failure keeps the dialog open in its stuck look, so the user can read
    // why and then close it with Cancel.
    if (body.isEmpty()) {
        qCDebug(lcUpdate) << "update download is empty";
        dialog->showStuck(tr("The downloaded update is empty."));
        return;
    }

    // A folder of our own: nobody else can put a file of the expected name there first.
    const QString folder = AppUpdate::makePrivatePackageFolder();
    if (folder.isEmpty()) {
        qCDebug(lcUpdate) << "no temporary folder for the update";
        dialog->showStuck(tr("The update could not be saved: there is no temporary folder."));
        return;
    }
    const QString path = folder + QLatin1Char('/') + AppUpdate::packageFileName(latest);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcUpdate).noquote() << "cannot write" << path << file.errorString();
        dialog->showStuck(tr("The update could not be saved to %1: %2").arg(path, file.errorString()));
        return;
    }
    // Success needs every byte written and the buffer flushed. The size check after close also
    // catches a file that was left empty.
    const bool written = file.write(body) == body.size() && file.flush();
    // Read before close so the message reflects the failing write or flush.
    const QString writeError = file.errorString();
    file.close();
    if (!written || QFileInfo(path).size() < 1) {
        qCDebug(lcUpdate).noquote() << "writing" << path << "failed:" << writeError;
        file.remove(); // never leave a partial installer behind
        dialog->showStuck(tr("The update could not be saved to %1: %2").arg(path, writeError));
        return;
    }

    // The file is handed to the system to open. On failure it is kept, and its path is shown so
    // the user can open it.
    if (!Platform::openWithSystem(path)) {
        qCDebug(lcUpdate).noquote() << "cannot hand" << path << "to the system";
        dialog->showStuck(tr("The update was saved to %1 but could not be opened. "
                             "Open it yourself to install the new version.")
                              .arg(path));
        return;
    }
    // From here the dialog is used only through the guard, because it may be gone once
    // confirmQuitDuringUpgrade returns.
    QPointer<UpdateDialog> guard(dialog);
    // A false result keeps the program running, and the stuck text asks the user to quit once the
    // firmware upgrade ends.
    if (!confirmQuitDuringUpgrade()) {
        qCDebug(lcUpdate).noquote() << "handed" << path << "to the system; staying for the firmware upgrade";
        if (guard)
            guard->showStuck(tr("The update was opened from %1. Quit the program to install it once the firmware "
                                "upgrade has finished.")
                                 .arg(path));
        return;
    }
    qCDebug(lcUpdate).noquote() << "handed" << path << "to the system; quitting";
    if (guard)
        guard->accept();
    QCoreApplication::quit();
}
