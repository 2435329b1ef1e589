// The live-frame decoder, the message-number filter, the routing with its
// trigger-level rule and the bounded frame queue, without a window.
#include "engine/protocol/midi_names.h"
#include "monitor/live_decoder.h"

#include <QTest>

using namespace LiveDecoder;

// Registers PedalView with the meta-type system so that `QTest::addColumn<PedalView>` and `QFETCH`
// can carry it through the data-driven rows of routes().
Q_DECLARE_METATYPE(LiveDecoder::PedalView)

namespace {

// Builds a frame from hex text. In the rows below, the high nibble of the first byte is expected
// back as the message number ("10…" gives 1, "F0…" gives 15), the second byte is the status, and
// the third and fourth are the data bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// Exercises the LiveDecoder free functions directly on byte arrays and plain values, so no window
// or event loop is involved.
class TestLiveDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives one frame, a naming convention and the controller-name switch, together with
    // the five decoded columns expected. Across these rows the channel column is the status byte's
    // low nibble plus one: B0 gives 1, BF gives 16, E2 gives 3.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("convention");
        QTest::addColumn<bool>("names");
        QTest::addColumn<QStringList>("columns"); // event, number, value, channel, data1
        QTest::addColumn<int>("messageNumber");
        QTest::addColumn<bool>("realtime");

        // Convention 2 is expected to name note 60 as ConventionC3 does, and convention 3 as
        // ConventionC5 does; the Note On and Note Off rows check both.
        const QString note60c3 = MidiNames::noteName(60, MidiNames::ConventionC3);
        const QString note60c5 = MidiNames::noteName(60, MidiNames::ConventionC5);
        QTest::newRow("CC, names off") << hex("00B00764") << 2 << false
                                       << QStringList{"CC", "7", "100", "1", "7"} << 0 << false;
        QTest::newRow("CC, names on") << hex("00B00764") << 2 << true
                                      << QStringList{"CC", "7/" + MidiNames::controllerName(7), "100", "1", "7"} << 0
                                      << false;
        QTest::newRow("CC, unnamed controller") << hex("30BF0300") << 2 << true
                                                << QStringList{"CC", "3/***", "0", "16", "3"} << 3 << false;
        QTest::newRow("Note On, message 2") << hex("10903C7F") << 2 << false
                                            << QStringList{"Note On", "60/" + note60c3, "127", "1", "60"} << 1 << false;
        QTest::newRow("Note Off, other convention") << hex("F0813C00") << 3 << false
                                                    << QStringList{"Note Off", "60/" + note60c5, "0", "2", "60"} << 15
                                                    << false;
        // Pitch bend value is data2 × 128 + data1: 0x40 × 128 + 0 = 8192 here, and 0x7F × 128 +
        // 0x7F = 16383 in the next row.
        QTest::newRow("Pitch Bend centre") << hex("00E20040") << 2 << false
                                           << QStringList{"Pitch Bend", "--", "8192", "3", "0"} << 0 << false;
        QTest::newRow("Pitch Bend top") << hex("00E07F7F") << 2 << false
                                        << QStringList{"Pitch Bend", "--", "16383", "1", "127"} << 0 << false;
        QTest::newRow("PC") << hex("00C50A00") << 2 << false << QStringList{"PC", "10", "--", "6", "10"} << 0 << false;
        QTest::newRow("channel pressure") << hex("00D45500") << 2 << false
                                          << QStringList{"CH", "--", "85", "5", "85"} << 0 << false;
        QTest::newRow("poly pressure is unknown") << hex("00A03C40") << 2 << false
                                                  << QStringList{"Unknown", "--", "--", "1", "60"} << 0 << false;
        // F9 is not a known event, yet its low nibble still yields a channel: 9 + 1 = 10.
        QTest::newRow("F9 is unknown, channel 10") << hex("00F90000") << 2 << false
                                                   << QStringList{"Unknown", "--", "--", "10", "0"} << 0 << false;
        // 0x45 is below 0x80, so it is a data byte rather than a status. It still decodes as
        // Unknown, with channel 5 + 1 = 6 and data1 taken from the next byte.
        QTest::newRow("data byte as status") << hex("00450102") << 2 << false
                                             << QStringList{"Unknown", "--", "--", "6", "1"} << 0 << false;
        // F8 is reported as Tempo. All four real-time rows set the realtime flag and leave every
        // data column as "--", channel included.
        QTest::newRow("Tempo") << hex("00F80000") << 2 << false << QStringList{"Tempo", "--", "--", "--", "--"} << 0
                               << true;
        QTest::newRow("Start") << hex("00FA0000") << 2 << false << QStringList{"Start", "--", "--", "--", "--"} << 0
                               << true;
        QTest::newRow("Continue") << hex("20FB0000") << 2 << false
                                  << QStringList{"Continue", "--", "--", "--", "--"} << 2 << true;
        QTest::newRow("Stop") << hex("00FC0000") << 2 << false << QStringList{"Stop", "--", "--", "--", "--"} << 0
                              << true;
        // Bytes a short frame lacks read as 0; data1 is only reported when present.
        QTest::newRow("header only") << hex("50") << 2 << false << QStringList{"Unknown", "--", "--", "1", "--"} << 5
                                     << false;
        // With only two bytes the controller number reads 0 but data1 shows "--". With three bytes
        // (next row) data1 is present and shown.
        QTest::newRow("two bytes") << hex("00B0") << 2 << false << QStringList{"CC", "0", "0", "1", "--"} << 0 << false;
        QTest::newRow("three bytes") << hex("00B007") << 2 << false << QStringList{"CC", "7", "0", "1", "7"} << 0
                                     << false;
    }
    // The five fields are compared as one list, so a failure prints every column at once.
    void decodes()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, convention);
        QFETCH(bool, names);
        QFETCH(QStringList, columns);
        QFETCH(int, messageNumber);
        QFETCH(bool, realtime);

        const Decoded d = decode(frame, convention, names);
        QVERIFY(!d.empty);
        QCOMPARE((QStringList{d.event, d.number, d.value, d.channel, d.data1Text}), columns);
        QCOMPARE(d.messageNumber, messageNumber);
        QCOMPARE(d.realtime, realtime);
    }

    // An empty input is flagged as empty, and its event column still holds the placeholder text.
    void emptyFrameIsMarked()
    {
        const Decoded d = decode(QByteArray(), 2, true);
        QVERIFY(d.empty);
        QCOMPARE(d.event, QString("--"));
    }

    // The arguments are pedal type, filter checkbox, the frame's message number and the selected
    // message. When unchecked, any message passes. When checked, only the selected one passes.
    // Type -1 passes only the selected message even though the box is unchecked.
    void messageFilter_data()
    {
        QTest::addColumn<int>("pedalType");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("messageNumber");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("passes");

        QTest::newRow("unchecked, other message") << 0 << false << 1 << 0 << true;
        QTest::newRow("checked, other message") << 0 << true << 1 << 0 << false;
        QTest::newRow("checked, same message") << 0 << true << 1 << 1 << true;
        QTest::newRow("switch checked") << 1 << true << 3 << 0 << false;
        QTest::newRow("hi-hat unchecked") << 2 << false << 15 << 0 << true;
        QTest::newRow("no page, other message") << -1 << false << 1 << 0 << false;
        QTest::newRow("no page, same message") << -1 << false << 0 << 0 << true;
    }
    void messageFilter()
    {
        QFETCH(int, pedalType);
        QFETCH(bool, checked);
        QFETCH(int, messageNumber);
        QFETCH(int, selected);
        QFETCH(bool, passes);
        QCOMPARE(passesMessageFilter(pedalType, checked, messageNumber, selected), passes);
    }

    // numberOf yields the integer only for plain decimal text. A placeholder, an empty string or a
    // "number/name" pair all give 0.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("decimal") << "100" << 100;
        QTest::newRow("placeholder") << "--" << 0;
        QTest::newRow("number and name") << "60/C3" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("pitch bend") << "16383" << 16383;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(numberOf(text), number);
    }

    // One frame through route(): which view, listed or not, the counter after it.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("pedalType");
        QTest::addColumn<bool>("triggerOff");
        QTest::addColumn<bool>("expressionNote");
        QTest::addColumn<bool>("hatCC");
        QTest::addColumn<int>("counterBefore");
        QTest::addColumn<PedalView>("view");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("counterAfter");

        const auto E = PedalView::Expression;
        const auto N = PedalView::None;
        // With the trigger level off, a note at the level is animated and listed, and the counter
        // stays at 1.
        QTest::newRow("expression, trigger off") << hex("00903C40") << 0 << true << true << true << 1 << E << true << 1;
        // While the counter is above zero the frame moves no picture but is listed, and the
        // counter drops by one (2 → 1).
        QTest::newRow("expression note, counting down") << hex("00903C40") << 0 << false << true << true << 2 << N
                                                        << true << 1;
        // Velocity 0x40 = 64 equals triggerLevelIndex. The frame animates without a row and arms
        // the counter at 2.
        QTest::newRow("expression note, level hit") << hex("00903C40") << 0 << false << true << true << 0 << E << false
                                                    << 2;
        // Velocity 0x41 = 65 misses the level by one, so the frame behaves normally and the
        // counter stays at 0.
        QTest::newRow("expression note, level missed") << hex("00903C41") << 0 << false << true << true << 0 << E
                                                       << true << 0;
        // When the expression pedal is in CC mode, a note frame reaches no picture but is still
        // listed.
        QTest::newRow("expression CC, note frame") << hex("00803C40") << 0 << false << false << true << 0 << N << true
                                                   << 0;
        QTest::newRow("expression CC, CC frame") << hex("00B00740") << 0 << false << false << true << 0 << E << true
                                                 << 0;
        // On the switch page the counter of 2 is left untouched, although the trigger level is on.
        QTest::newRow("switch") << hex("70903C40") << 1 << false << true << true << 2 << PedalView::Switch << true << 2;
        QTest::newRow("hi-hat CC, note frame") << hex("00903C40") << 2 << true << false << true << 0 << N << true << 0;
        QTest::newRow("hi-hat CC, CC frame") << hex("00B00440") << 2 << true << false << true << 0 << PedalView::HiHat
                                             << true << 0;
        // Once the hi-hat is not in CC mode, a note frame routes to the hi-hat picture.
        QTest::newRow("hi-hat note, note frame") << hex("00903C40") << 2 << true << false << false << 0
                                                 << PedalView::HiHat << true << 0;
        // Pedal type 5 has no page, so nothing moves, but the frame is still listed.
        QTest::newRow("no page") << hex("00B00440") << 5 << true << false << true << 0 << N << true << 0;
    }
    void routes()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, pedalType);
        QFETCH(bool, triggerOff);
        QFETCH(bool, expressionNote);
        QFETCH(bool, hatCC);
        QFETCH(int, counterBefore);
        QFETCH(PedalView, view);
        QFETCH(bool, listed);
        QFETCH(int, counterAfter);

        // triggerLevelIndex is fixed at 64; the rows place their velocity byte on it or one above
        // it.
        RouteContext context;
        context.pedalType = pedalType;
        context.triggerLevelOff = triggerOff;
        context.triggerLevelIndex = 64;
        context.expressionIsNote = expressionNote;
        context.hatIsControlChange = hatCC;
        // route() takes the counter by reference and updates it, so the counter carries the
        // trigger-level state from one frame to the next.
        int counter = counterBefore;
        const Route r = route(decode(frame, 2, false), context, counter);
        QCOMPARE(r.view, view);
        QCOMPARE(r.listed, listed);
        QCOMPARE(counter, counterAfter);
    }

    // A hit animates without listing, the two frames after it list without animating,
    // the third is normal again; another hit starts the rule over.
    void triggerLevelSequence()
    {
        RouteContext context;
        context.triggerLevelOff = false;
        context.triggerLevelIndex = 64;
        context.expressionIsNote = true;
        int counter = 0;
        const QList<int> velocities = {64, 64, 10, 20, 64, 5, 6, 7};
        QList<PedalView> views;
        QList<bool> listed;
        for (int velocity : velocities) {
            // The same Note On template is reused each time; only byte 3, the velocity, is
            // overwritten, and every velocity here stays below 128.
            QByteArray frame = hex("00903C00");
            frame[3] = char(velocity);
            const Route r = route(decode(frame, 2, false), context, counter);
            views << r.view;
            listed << r.listed;
        }
        const auto E = PedalView::Expression;
        const auto N = PedalView::None;
        // Trace: 64 is a hit (E, not listed, counter 2). The second 64 arrives during the
        // countdown and counts as no hit (N, listed, counter 1). 10 takes the counter to 0 (N). 20
        // misses (E, listed). 64 then hits again and restarts the rule.
        QCOMPARE(views, (QList<PedalView>{E, N, N, E, E, N, N, E}));
        QCOMPARE(listed, (QList<bool>{false, true, true, true, false, true, true, true}));
    }

    // enqueueBounded returns true when it had to drop a frame and hands back the oldest one. With
    // capacity M, pushing frame n ≥ M drops frame n − M: frame M drops "0", and frame M+2 drops
    // "2".
    void queueKeepsTheNewest()
    {
        QList<QByteArray> queue;
        QByteArray dropped;
        int drops = 0;
        for (int n = 0; n < maxQueuedFrames + 3; ++n) {
            if (enqueueBounded(queue, QByteArray::number(n), maxQueuedFrames, &dropped)) {
                ++drops;
                QCOMPARE(dropped, QByteArray::number(n - maxQueuedFrames));
            }
        }
        // M + 3 pushes into a queue of M slots means exactly three drops. The queue then holds
        // frames 3 through M + 2.
        QCOMPARE(drops, 3);
        QCOMPARE(queue.size(), maxQueuedFrames);
        QCOMPARE(queue.first(), QByteArray("3"));
        QCOMPARE(queue.last(), QByteArray::number(maxQueuedFrames + 2));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough because nothing here
// creates a widget.
QTEST_GUILESS_MAIN(TestLiveDecoder)
#include "tst_live_decoder.moc"
