// Verified Set (member of Widget): after the controller reports "stored", the session
// reads the same slot back and compares it with the record sent; this tells the outcome.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/protocol/paced_exchange.h"
#include "engine/protocol/record_words.h"
#include "engine/session/controller_session.h"

#include <QMessageBox>

using Protocol::MsgSetPandelAsk;

void Widget::verifySetRecord()
{
    if (!lastSetPending || !session) {
        queueInformation(RecordWords::setResultText(Protocol::SetStored));
        return;
    }
    if (session->busy()) {
        // The read-back of an earlier Set is on its way: this one follows it (setupBackup
        // calls back once the exchange is idle).
        setReadBackWaiting = true;
        return;
    }
    lastSetPending = false;
    session->setPortText(ui->comboBox_ComDevices->currentText());
    session->confirmSlot(lastSetRecord, [this](const Session::SlotOutcome& outcome) {
        if (outcome.status == Session::SlotOutcome::Unconfirmed) {
            queueInformation(tr("Written, but not confirmed: the controller did not answer when the message slot "
                                "was read back. Press Check to see what it holds."));
            return;
        }
        const auto differences = RecordWords::diff(outcome.wanted, outcome.stored, noteNamingConvention);
        if (differences.isEmpty()) {
            queueInformation(RecordWords::setResultText(Protocol::SetStored));
            return;
        }
        QStringList lines;
        for (const RecordWords::Difference& d : differences)
            lines << tr("%1: written %2, the controller holds %3").arg(d.name, d.written, d.stored);
        const QString text = tr("The controller stored the message differently from what was sent:\n%1\n"
                                "Check the values and set them again.")
                                 .arg(lines.join(QLatin1Char('\n')));
        QMetaObject::invokeMethod(
            this, [this, text] { QMessageBox::warning(this, tr("Set not confirmed"), text); },
            Qt::QueuedConnection);
    });
}
