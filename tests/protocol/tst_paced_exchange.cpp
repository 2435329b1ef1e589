// The paced request/reply core: which frames answer the request, when it is sent again,
// when it fails; and the Qt glue's time-out and abort on a real port (a pty).
#include "engine/protocol/frames.h"
#include "engine/protocol/paced_exchange.h"
#include "support/pty_pair.h"

#include <QSerialPort>
#include <QTest>

using Verdict = PacedRequestCore::Verdict;
Q_DECLARE_METATYPE(PacedRequestCore::Verdict)

namespace {

QByteArray queryReply(int pedal, int message)
{
    QByteArray r = QByteArray::fromHex("F0 00 21 5E 10 04 00 00 01 00 00 0B 00 00 7F 00 32 00 00 00 32 00 00 F7");
    r[6] = char(pedal);
    r[7] = char(message);
    return r;
}

const QByteArray setResult = QByteArray::fromHex("F0 00 21 5E 00 03 00 00 F7");
const QByteArray liveFrame = QByteArray::fromHex("B0 0B 40 01");

PacedRequestCore::Request query(int pedal, int message)
{
    return {Protocol::queryShort(pedal, message), Protocol::QueryReply, pedal, message};
}

} // namespace

class TestPacedExchange : public QObject
{
    Q_OBJECT

private slots:
    // Each row: events after begin(query of pedal 1, message 2), with the verdict of each.
    // Event: "reply P M", "set", "live", "handshake", "timeout"; "cancel" and "forget"
    // (forgetAbandoned) have no verdict.
    void core_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<Verdict>>("verdicts");
        QTest::newRow("its reply") << QStringList{"reply 1 2"} << QList<Verdict>{Verdict::Answered};
        QTest::newRow("live frames and handshake pass on, then its reply")
            << QStringList{"live", "handshake", "live", "reply 1 2"}
            << QList<Verdict>{Verdict::PassOn, Verdict::PassOn, Verdict::PassOn, Verdict::Answered};
        QTest::newRow("reply for another slot: asked again")
            << QStringList{"reply 1 3", "reply 1 2"} << QList<Verdict>{Verdict::Resend, Verdict::Answered};
        QTest::newRow("a set result while a query waits is the window's own Set")
            << QStringList{"set", "reply 1 2"} << QList<Verdict>{Verdict::PassOn, Verdict::Answered};
        QTest::newRow("two time-outs, then the reply")
            << QStringList{"timeout", "timeout", "reply 1 2"}
            << QList<Verdict>{Verdict::Resend, Verdict::Resend, Verdict::Answered};
        QTest::newRow("three time-outs: given up")
            << QStringList{"timeout", "timeout", "timeout"}
            << QList<Verdict>{Verdict::Resend, Verdict::Resend, Verdict::GiveUp};
        QTest::newRow("wrong slots and time-outs share the two retries")
            << QStringList{"reply 0 0", "timeout", "reply 3 3"}
            << QList<Verdict>{Verdict::Resend, Verdict::Resend, Verdict::GiveUp};
        QTest::newRow("given up: its late answer is swallowed once")
            << QStringList{"timeout", "timeout", "timeout", "reply 1 2", "reply 1 2"}
            << QList<Verdict>{Verdict::Resend, Verdict::Resend, Verdict::GiveUp, Verdict::Swallow, Verdict::PassOn};
        QTest::newRow("cancelled: only its own late answer is swallowed")
            << QStringList{"cancel", "set", "reply 1 3", "reply 1 2", "reply 1 2"}
            << QList<Verdict>{Verdict::PassOn, Verdict::PassOn, Verdict::Swallow, Verdict::PassOn};
        QTest::newRow("cancelled, then no longer awaited")
            << QStringList{"cancel", "forget", "reply 1 2"} << QList<Verdict>{Verdict::PassOn};
        QTest::newRow("after the answer everything passes on")
            << QStringList{"reply 1 2", "reply 1 2", "timeout"}
            << QList<Verdict>{Verdict::Answered, Verdict::PassOn, Verdict::PassOn};
    }
    void core()
    {
        QFETCH(QStringList, events);
        QFETCH(QList<Verdict>, verdicts);
        PacedRequestCore core;
        core.begin(query(1, 2));
        QList<Verdict> seen;
        for (const QString& event : qAsConst(events)) {
            const QStringList e = event.split(QLatin1Char(' '));
            Verdict v;
            if (e.at(0) == QLatin1String("cancel")) {
                core.cancel();
                continue;
            }
            if (e.at(0) == QLatin1String("forget")) {
                core.forgetAbandoned();
                continue;
            }
            if (e.at(0) == QLatin1String("reply"))
                v = core.received(Protocol::QueryReply, queryReply(e.at(1).toInt(), e.at(2).toInt()));
            else if (e.at(0) == QLatin1String("set"))
                v = core.received(Protocol::SetResult, setResult);
            else if (e.at(0) == QLatin1String("live"))
                v = core.received(Protocol::PedalData, liveFrame);
            else if (e.at(0) == QLatin1String("handshake"))
                v = core.received(Protocol::HandshakeReply, QByteArray::fromHex("F0 00 21 5E 01 09 F7"));
            else
                v = core.timedOut();
            seen << v;
        }
        QCOMPARE(seen, verdicts);
    }

    // A late second copy of a reply taken earlier (its request was sent twice) is dropped
    // instead of costing the next request a retry.
    void lateCopyOfAnEarlierReply()
    {
        PacedRequestCore core;
        core.begin(query(0, 0));
        QCOMPARE(core.timedOut(), Verdict::Resend);
        QCOMPARE(core.received(Protocol::QueryReply, queryReply(0, 0)), Verdict::Answered);
        core.begin(query(0, 1));
        QCOMPARE(core.received(Protocol::QueryReply, queryReply(0, 0)), Verdict::Swallow);
        QCOMPARE(core.received(Protocol::QueryReply, queryReply(0, 1)), Verdict::Answered);
        QCOMPARE(core.reply(), queryReply(0, 1));
        QCOMPARE(core.attempts(), 1);
    }

    // A Set this exchange sent twice has one answer still due: that one is dropped while
    // the read-back query waits; a further set result is someone else's and passes on.
    void lateCopyOfARetriedSet()
    {
        PacedRequestCore core;
        core.begin({QByteArray::fromHex("F0 00 21 5E 10 03"), Protocol::SetResult, 1, 2});
        QCOMPARE(core.timedOut(), Verdict::Resend);
        QCOMPARE(core.received(Protocol::SetResult, setResult), Verdict::Answered);
        core.begin(query(1, 2));
        QCOMPARE(core.received(Protocol::SetResult, setResult), Verdict::Swallow);
        QCOMPARE(core.received(Protocol::SetResult, setResult), Verdict::PassOn);
        QCOMPARE(core.received(Protocol::QueryReply, queryReply(1, 2)), Verdict::Answered);
    }

    // The glue on a real port: the request is written again on each time-out, then the
    // run reports no answer; closing the port ends a waiting request at once.
    void glueRetriesAndAbort()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        QSerialPort port(pty.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        PacedExchange exchange(&port);
        exchange.setTimeout(50);
        int outcomes = 0;
        bool answered = true;
        exchange.send(query(0, 5), [&](bool ok, const QByteArray&) {
            ++outcomes;
            answered = ok;
        });
        QTRY_COMPARE(outcomes, 1);
        QVERIFY(!answered);
        QVERIFY(!exchange.aborted());
        QCOMPARE(exchange.retriesDone(), 2);
        const QByteArray once = Protocol::queryShort(0, 5);
        QByteArray written;
        QTRY_VERIFY((written += pty.readFromSlave(10)).size() >= 3 * once.size());
        QCOMPARE(written, once + once + once);

        exchange.setTimeout(5000);
        exchange.send(query(0, 6), [&](bool ok, const QByteArray&) {
            ++outcomes;
            answered = ok;
        });
        port.close();
        QCOMPARE(outcomes, 2);
        QVERIFY(!answered);
        QVERIFY(exchange.aborted());
    }

    // A second request while one is outstanding fails at once; the first keeps its
    // answer instead of waiting for ever. A run holds the exchange between requests.
    void secondUserIsRefused()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        QSerialPort port(pty.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        PacedExchange exchange(&port);
        exchange.setTimeout(5000);
        QList<QPair<int, bool>> outcomes;
        exchange.send(query(0, 5), [&](bool ok, const QByteArray&) { outcomes << qMakePair(1, ok); });
        exchange.send(query(0, 6), [&](bool ok, const QByteArray&) { outcomes << qMakePair(2, ok); });
        QTRY_COMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.at(0), qMakePair(2, false));
        QVERIFY(exchange.busy());
        QVERIFY(!exchange.beginRun());
        Protocol::MsgPackage package;
        package.cmdType = Protocol::QueryReply;
        package.frame = queryReply(0, 5);
        QVERIFY(exchange.take(package));
        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes.at(1), qMakePair(1, true));
        QByteArray written;
        QTRY_VERIFY((written += pty.readFromSlave(10)).size() >= Protocol::queryShort(0, 5).size());
        QTest::qWait(20);
        written += pty.readFromSlave(10);
        QCOMPARE(written, Protocol::queryShort(0, 5)); // the refused request never went out

        QVERIFY(exchange.beginRun());
        QVERIFY(!exchange.beginRun());
        QVERIFY(exchange.running());
        exchange.endRun();
        QVERIFY(!exchange.running());
    }
};

QTEST_MAIN(TestPacedExchange)
#include "tst_paced_exchange.moc"
