/*
 * Turns each live frame into the texts of the four table columns, then decides whether the
 * message-number filter lets it through and which pedal view it feeds. The state carried from
 * frame to frame belongs to the caller: the ignoreCounter handed to route and the queue handed to
 * enqueueBounded.
 */
#include "monitor/live_decoder.h"

#include "engine/protocol/midi_names.h"

namespace LiveDecoder {

namespace {

QString pair(int number, const QString& name)
{
    return QStringLiteral("%1/%2").arg(number).arg(name);
}

QString realtimeName(int status)
{
    switch (status) {
    case 0xF8:
        return QStringLiteral("Tempo");
    case 0xFA:
        return QStringLiteral("Start");
    case 0xFB:
        return QStringLiteral("Continue");
    case 0xFC:
        return QStringLiteral("Stop");
    default:
        return QString();
    }
}

} // namespace

QString placeholder()
{
    return QStringLiteral("--");
}

Decoded decode(const QByteArray& frame, int noteConvention, bool withControllerNames)
{
    Decoded d;
    // Every text column starts as "--", so an empty frame returns with empty still true and
    // nothing filled.
    d.event = d.number = d.value = d.channel = d.data1Text = placeholder();
    if (frame.isEmpty())
        return d;

    d.empty = false;
    // A header of 0x30 gives message number 3.
    d.messageNumber = quint8(frame.at(0)) >> 4;
    d.status = frame.size() > 1 ? quint8(frame.at(1)) : 0;
    d.data1 = frame.size() > 2 ? quint8(frame.at(2)) : 0;
    d.data2 = frame.size() > 3 ? quint8(frame.at(3)) : 0;

    // Real-time bytes return before the channel is set, so channel and data1Text stay "--".
    const QString realtime = realtimeName(d.status);
    if (!realtime.isEmpty()) {
        d.realtime = true;
        d.event = realtime;
        return d;
    }

    const QString unknown = QStringLiteral("Unknown");
    // The low four bits are the channel: status 0x93 is Note On on channel 4.
    switch (d.status & 0xF0) {
    case 0x80:
        d.event = QStringLiteral("Note Off");
        d.number = pair(d.data1, MidiNames::noteName(d.data1, noteConvention));
        d.value = QString::number(d.data2);
        break;
    case 0x90:
        d.event = QStringLiteral("Note On");
        d.number = pair(d.data1, MidiNames::noteName(d.data1, noteConvention));
        d.value = QString::number(d.data2);
        break;
    case 0xB0:
        d.event = QStringLiteral("CC");
        d.number = withControllerNames ? pair(d.data1, MidiNames::controllerName(d.data1)) : QString::number(d.data1);
        d.value = QString::number(d.data2);
        break;
    case 0xC0:
        d.event = QStringLiteral("PC");
        d.number = QString::number(d.data1);
        break;
    case 0xD0:
        d.event = QStringLiteral("CH");
        d.value = QString::number(d.data1);
        break;
    case 0xE0:
        d.event = QStringLiteral("Pitch Bend");
        // Pitch bend is 14 bits with data1 as the low seven: data1 0 and data2 64 give 8192, the
        // centre.
        d.value = QString::number(d.data1 + 128 * d.data2);
        break;
    default: // 0xAn (polyphonic pressure), data bytes as status, system bytes
        d.event = unknown;
        break;
    }
    d.channel = QString::number((d.status & 0x0F) + 1);
    // A frame of one or two bytes keeps "--" here, even though data1 reads 0.
    if (frame.size() >= 3)
        d.data1Text = QString::number(d.data1);
    return d;
}

bool passesMessageFilter(int pedalType, bool filterChecked, int messageNumber, int selectedMessage)
{
    // The filter is skipped only on one of the three known pages with its box unchecked; any other
    // page index always filters.
    const bool knownPage = pedalType == ExpressionPedal || pedalType == SwitchPedal || pedalType == HiHatPedal;
    if (filterChecked || !knownPage)
        return messageNumber == selectedMessage;
    return true;
}

int numberOf(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

Route route(const Decoded& frame, const RouteContext& context, int& ignoreCounter)
{
    Route r;
    const bool isNote = frame.event.contains(QLatin1String("Note"));
    switch (context.pedalType) {
    case ExpressionPedal:
        if (context.triggerLevelOff) {
            r.view = PedalView::Expression;
        } else if (context.expressionIsNote) {
            // Trace: a note whose value text equals the trigger-level index moves the picture
            // unlisted and sets the counter to 2. The next two frames only count it down, so they
            // reach no view but stay listed.
            if (ignoreCounter > 0) {
                --ignoreCounter;
            } else if (numberOf(frame.value) == context.triggerLevelIndex) {
                r.view = PedalView::Expression;
                r.listed = false;
                ignoreCounter = 2;
            } else {
                r.view = PedalView::Expression;
            }
        } else if (!isNote) {
            r.view = PedalView::Expression;
        }
        break;
    case SwitchPedal:
        r.view = PedalView::Switch;
        break;
    case HiHatPedal:
        // When the hi-hat sends CC, note frames are listed without moving the hi-hat picture.
        if (!(context.hatIsControlChange && isNote))
            r.view = PedalView::HiHat;
        break;
    default:
        break;
    }
    return r;
}

bool enqueueBounded(QList<QByteArray>& queue, const QByteArray& frame, int capacity, QByteArray* dropped)
{
    bool overflow = false;
    // The isEmpty test ends the loop for a capacity of 0 or less; the queue then holds only the
    // new frame, and dropped keeps the last frame removed.
    while (queue.size() >= capacity && !queue.isEmpty()) {
        const QByteArray oldest = queue.takeFirst();
        if (dropped)
            *dropped = oldest;
        overflow = true;
    }
    queue.append(frame);
    return overflow;
}

} // namespace LiveDecoder
