/*
 * Polls every 10 ms for the active modal widget and answers each newly visible one, leaving
 * progress dialogs alone. For a new dialog it records the title and class, and for a message box
 * also the text, informative text, markup flag and button labels, then adds title and text to the
 * history. It then calls the handler, or clicks the visible button whose label without '&'
 * matches, or closes the dialog. Unless answerAll() was called, polling stops after the first
 * dialog.
 */
#include "support/modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QTextDocument>

ModalWatcher::ModalWatcher(QString buttonText, QObject* parent)
    : QObject(parent), m_buttonText(std::move(buttonText))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(10);
}

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(10);
}

bool ModalWatcher::waitHandled(int timeoutMs)
{
    // Returns true at once if a dialog was already handled before the call.
    return QTest::qWaitFor([this] { return m_seen; }, timeoutMs);
}

void ModalWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // m_last keeps a dialog that is still closing from being answered twice; as a QPointer it
    // clears itself when that dialog is deleted.
    if (!modal || !modal->isVisible() || modal == m_last)
        return;
    // A progress dialog runs on its own: a person waits for it, as this does.
    if (qobject_cast<QProgressDialog*>(modal))
        return;
    // The timer stops before the dialog is answered, so a single watcher answers one dialog.
    if (!m_answerAll)
        m_timer.stop();
    m_last = modal;
    m_seen = true;
    m_title = modal->windowTitle();
    m_className = QString::fromLatin1(modal->metaObject()->className());

    m_buttons.clear();
    m_text.clear();
    m_informativeText.clear();
    m_textIsMarkup = false;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_text = box->text();
        m_informativeText = box->informativeText();
        m_textIsMarkup = box->textFormat() == Qt::RichText
                         || (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(m_text));
        const auto buttons = box->buttons();
        for (QAbstractButton* button : buttons)
            m_buttons << button->text().remove(QLatin1Char('&'));
    }
    m_history.append({m_title, m_text});

    // With a handler, no button is searched and m_pressed stays false.
    if (m_handler) {
        m_handler(modal);
        return;
    }
    // The search covers every button child, not only message box buttons, and the first visible
    // match is clicked.
    const auto buttons = modal->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == m_buttonText) {
            m_pressed = true;
            button->click();
            return;
        }
    }
    // No such button: close the dialog so the test does not hang, and let it fail on pressed().
    modal->close();
}

QStringList ModalWatcher::titles() const
{
    QStringList list;
    for (const Seen& seen : m_history)
        list << seen.title;
    return list;
}

bool ModalWatcher::chooseFile(QFileDialog* dialog, const QString& path)
{
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(info.fileName());
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the name
    // A dialog that refused the name is still visible; it is rejected so the test does not wait on
    // it.
    if (!dialog->isVisible())
        return true;
    dialog->reject();
    return false;
}
