/*
 * Builds the update-check dialog in code and switches its label, progress bar and Download button
 * between the checking, offer, downloading and stuck looks. The caller attaches the running
 * download with setDownload. done, reached through Cancel's reject or through accept, aborts that
 * download once before closing, and the dialog is then deleted.
 */
#include "update/update_dialog.h"

#include "engine/net/download.h"
#include "engine/logging.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateDialog::UpdateDialog(QWidget* parent) : QDialog(parent)
{
    // done deletes the dialog because of this flag, so callers keep it in a QPointer and find null
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(tr("Checking Update..."));
    resize(400, 200);

    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Checking update information..."), this);
    m_label->setObjectName(QStringLiteral("updateLabel"));
    m_label->setWordWrap(true);
    layout->addWidget(m_label);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("updateProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    layout->addWidget(m_progressBar);

    auto* row = new QHBoxLayout;
    m_downloadButton = new QPushButton(tr("Download"), this);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    // Stays disabled until an offer arrives, so a click while checking does nothing.
    m_downloadButton->setEnabled(false);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(m_downloadButton);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void UpdateDialog::showOffer(const QString& text)
{
    show();
    setWindowTitle(tr("Update Available"));
    m_label->setText(text);
    m_downloadButton->setEnabled(true);
}

void UpdateDialog::showPageOffer(const QString& text)
{
    showOffer(text);
    // Runs after showOffer, so only the button's text differs from a plain offer.
    m_downloadButton->setText(tr("Open Download Page"));
}

void UpdateDialog::showDownloading()
{
    m_label->setText(tr("Downloading update, please wait..."));
    m_progressBar->setValue(0);
    m_progressBar->show();
    m_downloadButton->setEnabled(false);
}

void UpdateDialog::showStuck(const QString& reason)
{
    m_label->setText(reason);
    // The bar keeps its last value and Download stays disabled, which leaves Cancel to close the
    // dialog.
    m_progressBar->show();
    m_downloadButton->setEnabled(false);
}

void UpdateDialog::setDownload(Download* download)
{
    m_download = download;
}

bool UpdateDialog::isDownloading() const
{
    // m_download is a QPointer, so a Download that is already deleted reads as null and counts as
    // not running.
    return m_download && m_download->isRunning();
}

void UpdateDialog::done(int result)
{
    // Aborting finishes the reply, whose handler closes this dialog again; once is enough.
    if (m_closing)
        return;
    m_closing = true;
    if (isDownloading()) {
        qCDebug(lcUpdate) << "update download cancelled";
        m_download->abort();
    }
    QDialog::done(result);
}
