// Verified Set (member of Widget): after the controller reports "stored", the same slot
// is read back with a paced query and compared with the record sent.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/protocol/paced_exchange.h"
#include "engine/protocol/record_words.h"

#include <QMessageBox>
#include <QPointer>

using Protocol::MsgSetPandelAsk;

void Widget::verifySetRecord()
{
    if (!lastSetPending || !pacedExchange) {
        queueInformation(RecordWords::setResultText(Protocol::SetStored));
        return;
    }
    if (pacedExchange->busy() || pacedExchange->running()) {
        // The read-back of an earlier Set is on its way: this one follows it (setupBackup
        // calls back once the exchange is idle).
        setReadBackWaiting = true;
        return;
    }
    lastSetPending = false;
    const MsgSetPandelAsk sent = lastSetRecord;
    const int pedal = sent[MsgSetPandelAsk::Pedal], message = sent[MsgSetPandelAsk::Message];
    const int type = sent[MsgSetPandelAsk::PedalType];
    const QByteArray query = slotQuery(pedal, message, type >= 1 && type <= 3 ? type - 1 : 0);
    pacedExchange->send({query, Protocol::QueryReply, pedal, message}, [this, sent](bool answered,
                                                                                  const QByteArray& reply) {
        if (!answered) {
            queueInformation(tr("Written, but not confirmed: the controller did not answer when the message slot "
                                "was read back. Press Check to see what it holds."));
            return;
        }
        const auto differences = RecordWords::diff(sent, MsgSetPandelAsk::fromFrame(reply), noteNamingConvention);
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
