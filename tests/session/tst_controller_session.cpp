// The engine's controller session against the simulated controller on a pseudo-terminal:
// identify in several firmware dialects, slot reads and verified writes with their
// outcomes, whole-controller reads and multi-slot writes with progress, cancel and an
// unplug midway, clear and factory reset; and the link's diagnosis of a port that does
// not open.
#include "engine/device/controller_link.h"
#include "engine/protocol/paced_exchange.h"
#include "engine/session/controller_session.h"
#include "support/pedal_simulator.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Protocol::MsgSetPandelAsk;
using Session::SlotOutcome;

// Registers the status enum with Qt's metatype system, so the data-driven tests can store it in a
// QTest::addColumn column and read it back with QFETCH.
Q_DECLARE_METATYPE(SlotOutcome::Status)

namespace {

// A slot's record as the simulator stores it by default, with pedal type and event changed.
MsgSetPandelAsk recordFor(int pedal, int message, int type = Protocol::ExpressionPedal, int event = 0)
{
    // Starts from the simulator's default frame for this very slot. Every byte not overridden
    // below then matches what the simulator holds there, and the pedal and message bytes already
    // address the right place.
    MsgSetPandelAsk record = MsgSetPandelAsk::fromFrame(PedalSimulator::defaultRecord(pedal, message));
    // Both overrides are narrowed to quint8. Callers pass the protocol's pedal-type enumerators
    // and small event numbers; for example, tempoRecord passes SwitchPedal and 8.
    record[MsgSetPandelAsk::PedalType] = quint8(type);
    record[MsgSetPandelAsk::Event] = quint8(event);
    return record;
}

// Takes the record by value and returns the changed copy, so calls nest. For example,
// withGain(recordFor(2, 5), 70) is pedal 2, message 5's default record with its gain byte at 70.
MsgSetPandelAsk withGain(MsgSetPandelAsk record, int gain)
{
    record[MsgSetPandelAsk::Gain] = quint8(gain);
    return record;
}

// A switch record sending Tempo: the controller keeps only one of them.
MsgSetPandelAsk tempoRecord(int pedal, int message)
{
    // Event 8 on a switch is the Tempo setting that the simulator's setTempoOnlyOnce rule reacts
    // to in writeSlot and writeSlotsRetriesTempoAfterTheOthers.
    return recordFor(pedal, message, Protocol::SwitchPedal, 8);
}

// The record bytes a slot holds, without envelope and command bytes.
QByteArray content(QByteArray frame)
{
    // A frame shorter than the full record (such as a short query reply) is parsed and serialised
    // again first. The slice below then cuts the same fields out of every frame form.
    if (frame.size() < MsgSetPandelAsk::size)
        frame = MsgSetPandelAsk::fromFrame(frame).toByteArray();
    // Keeps the span from the pedal byte up to End. A set request and a query reply of the same
    // slot therefore compare equal.
    return frame.mid(MsgSetPandelAsk::Pedal, MsgSetPandelAsk::End - MsgSetPandelAsk::Pedal);
}

// Serialises first, so both overloads cut their bytes by the same rule.
QByteArray content(const MsgSetPandelAsk& record)
{
    return content(record.toByteArray());
}

// Simulator, link and session, connected.
struct Rig {
    // Declared first, so it is built before the link and destroyed after it. The link's port is
    // the simulator's pseudo-terminal and goes away only once the link is gone.
    PedalSimulator sim;
    ControllerLink link;
    // Built only once the port is open, because the session takes the link. It stays null when
    // start() fails.
    std::unique_ptr<ControllerSession> session;

    // Returns false at the first step that fails. The caller then stops the test with QVERIFY
    // before any session call.
    bool start()
    {
        if (!sim.start())
            return false;
        // Only the ok flag matters here; the diagnosis fields of the result are checked in
        // openPortDiagnosesFailure.
        if (!link.openPort(sim.slavePath()).ok)
            return false;
        session = std::make_unique<ControllerSession>(&link);
        return true;
    }
};

} // namespace

class TestControllerSession : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh rig before every test function and every data row. A setting such as dropped
        // replies or a vanishing port from one case never reaches the next.
        rig = std::make_unique<Rig>();
        QVERIFY(rig->start());
    }
    // Destroys the session, then the link, then the simulator, in reverse member order.
    void cleanup() { rig.reset(); }

    // --- identify ---

    void identify_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("jacks");
        QTest::addColumn<int>("capability");
        QTest::addColumn<bool>("answersIdentity");
        QTest::addColumn<QString>("expectedModel");

        // A capability of -1 makes the simulator send no capability report. The test expects
        // identify to pass that -1 through unchanged as identity.capabilities.
        QTest::newRow("no capability report") << QByteArray("ZRT-10") << QByteArray("V1.0.3") << 4 << -1 << true
                                              << "ZRT-10";
        QTest::newRow("capability report") << QByteArray("ZRT-20") << QByteArray("V2.0.1") << 2 << 6 << true
                                           << "ZRT-20";
        // A jack count above the four of the first row must reach both the callback's identity and
        // session->identity() unchanged.
        QTest::newRow("nine jacks") << QByteArray("KX-3") << QByteArray("V1.1.0") << 9 << 0 << true << "KX-3";
        // The model stays unknown; the version is asked for all the same.
        QTest::newRow("identity query unanswered") << QByteArray("ZRT-10") << QByteArray("V1.0.7") << 4 << -1
                                                   << false << "";
    }
    // Each row sets the simulator's answers before the first request. The callback copies what
    // identify delivers so that it can be compared once the event loop has run.
    void identify()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, version);
        QFETCH(int, jacks);
        QFETCH(int, capability);
        QFETCH(bool, answersIdentity);
        QFETCH(QString, expectedModel);
        rig->sim.setModelText(model);
        rig->sim.setVersionText(version);
        rig->sim.setJackCount(jacks);
        rig->sim.setCapabilityReport(capability);
        rig->sim.setAnswerIdentity(answersIdentity);

        bool called = false, ok = false;
        Session::Identity identity;
        QString error;
        // The lambda captures locals by reference. This is sound only because the test waits for
        // the callback below before returning.
        rig->session->identify([&](bool success, const Session::Identity& id, const QString& why) {
            called = true;
            ok = success;
            identity = id;
            error = why;
        });
        // Checked right after the call and before any reply. The operation is under way
        // synchronously, while its result arrives later through the event loop.
        QVERIFY(rig->session->busy());
        // QTRY keeps the event loop running while it polls, which lets the session and the
        // simulator trade frames. Ten seconds leaves room for the unanswered identity query of the
        // last row to time out.
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        // Even the row whose identity query goes unanswered must report success, with the model
        // left empty.
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(identity.model, expectedModel);
        QCOMPARE(identity.firmware, QString::fromLatin1(version));
        QCOMPARE(identity.jacks, jacks);
        QCOMPARE(identity.capabilities, capability);
        // The session keeps the identity after the callback, so later operations such as readSlot
        // can choose their query form from it.
        QCOMPARE(rig->session->identity().jacks, jacks);
        QVERIFY(!rig->session->busy());
    }

    void identifyWithoutHandshakeFails()
    {
        // With every reply dropped, the handshake gets no answer at all.
        rig->sim.setDropReplies(true);
        // The recording starts before identify is called, so the list holds exactly the requests
        // this one call causes.
        const auto requests = recordRequests();
        bool called = false, ok = true;
        QString error;
        rig->session->identify([&](bool success, const Session::Identity&, const QString& why) {
            called = true;
            ok = success;
            error = why;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        // A failed identify must still call back once, with an explanation, and leave the session
        // free for the next operation.
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QVERIFY(!rig->session->busy());
        // Nothing but the one handshake: unanswered, it is not repeated.
        QCOMPARE(*requests, QList<PedalSimulator::Request>{PedalSimulator::Request::Handshake});
    }

    // --- one slot ---

    void readSlot_data()
    {
        QTest::addColumn<bool>("shortReply");
        QTest::addColumn<int>("capability");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QByteArrayList>("expectedQueries"); // as sent
        // Expected frames are built with the protocol's own query builders, so the rows compare
        // sent bytes without spelling them out.
        const QByteArray shortQuery = Protocol::queryShort(2, 5);
        QTest::newRow("24-byte reply") << false << -1 << int(Protocol::ExpressionPedal) << QByteArrayList{shortQuery};
        QTest::newRow("23-byte reply") << true << -1 << int(Protocol::ExpressionPedal) << QByteArrayList{shortQuery};
        // A ZRT-10 reporting capability 0 is asked with the long form, which names the type.
        QTest::newRow("long query") << false << 0 << int(Protocol::ExpressionPedal)
                                    << QByteArrayList{Protocol::queryLong(2, 5, 0)};
        // For a switch slot the test expects two long queries: first with type 0, then with type
        // 1. The read still ends with the switch record.
        QTest::newRow("long query, switch slot") << false << 0 << int(Protocol::SwitchPedal)
                                                 << QByteArrayList{Protocol::queryLong(2, 5, 0),
                                                                   Protocol::queryLong(2, 5, 1)};
    }
    void readSlot()
    {
        QFETCH(bool, shortReply);
        QFETCH(int, capability);
        QFETCH(int, storedType);
        QFETCH(QByteArrayList, expectedQueries);
        // Reply form and capability are set before identifyOk, because the session chooses its
        // query form from what identify learned.
        rig->sim.setShortQueryReply(shortReply);
        rig->sim.setCapabilityReport(capability);
        identifyOk();

        // Gain 70 and a high trigger byte of 0x11 are marker values. They show that the record
        // handed back is the one stored, not a default.
        MsgSetPandelAsk stored = withGain(recordFor(2, 5, storedType), 70);
        stored[MsgSetPandelAsk::TriggerHigh] = 0x11;
        rig->sim.setRecord(2, 5, stored.toByteArray());
        QByteArrayList queries;
        // Connected after identifyOk, so queries holds only the frames that readSlot itself sends.
        connect(&rig->sim, &PedalSimulator::requestReceived, this,
                [&queries](PedalSimulator::Request, const QByteArray& frame) { queries << frame; });

        bool called = false, answered = false;
        MsgSetPandelAsk record;
        rig->session->readSlot(2, 5, [&](bool ok, const MsgSetPandelAsk& r) {
            called = true;
            answered = ok;
            record = r;
        });
        QTRY_VERIFY(called);
        QVERIFY(answered);
        QCOMPARE(queries, expectedQueries);
        // The pedal and message bytes must match the slot asked for, and the type must match the
        // stored record, whichever query form was used.
        QCOMPARE(int(record[MsgSetPandelAsk::PedalType]), storedType);
        QCOMPARE(record[MsgSetPandelAsk::Pedal], quint8(2));
        QCOMPARE(record[MsgSetPandelAsk::Message], quint8(5));
        QCOMPARE(record[MsgSetPandelAsk::Gain], quint8(70));
        // Older firmware leaves out the trigger level's high byte.
        QCOMPARE(record[MsgSetPandelAsk::TriggerHigh], quint8(shortReply ? 0 : 0x11));
    }

    void writeSlot_data()
    {
        // The fault column selects one simulator misbehaviour in writeSlot. An empty string leaves
        // the simulator answering normally.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<SlotOutcome::Status>("status");
        QTest::addColumn<int>("resultCode");
        QTest::addColumn<bool>("storedAsWanted");

        // resultCode is -1 where no result code is received, whether there is no answer at all or
        // a result without a code. storedAsWanted is what outcome.verified() must return.
        QTest::newRow("stored and verified") << "" << SlotOutcome::Written << 0 << true;
        QTest::newRow("stores something else") << "alter" << SlotOutcome::Mismatch << 0 << false;
        QTest::newRow("tempo only once") << "tempo" << SlotOutcome::Refused << 3 << false;
        QTest::newRow("wrong pedal type") << "code2" << SlotOutcome::Refused << 2 << false;
        QTest::newRow("no answer") << "drop" << SlotOutcome::NoAnswer << -1 << false;
        QTest::newRow("read-back unanswered") << "ignoreQueries" << SlotOutcome::Unconfirmed << 0 << false;
        // A result without a code is reported as Unchanged, yet the read-back finds the wanted
        // record, so verified() holds.
        QTest::newRow("result without code") << "shortResult" << SlotOutcome::Unchanged << -1 << true;
    }
    void writeSlot()
    {
        QFETCH(QString, fault);
        QFETCH(SlotOutcome::Status, status);
        QFETCH(int, resultCode);
        QFETCH(bool, storedAsWanted);

        // The record asked for at pedal 1, message 3. Only the tempo branch below replaces it.
        MsgSetPandelAsk wanted = withGain(recordFor(1, 3), 61);
        if (fault == QLatin1String("alter")) {
            // The simulator stores gain byte 40 whatever it is sent. The read-back then differs
            // from the request, and the outcome carries the stored byte, which is checked further
            // down.
            rig->sim.setStoreAlteration(MsgSetPandelAsk::Gain, 40);
        } else if (fault == QLatin1String("tempo")) {
            // Slot (0, 0) already holds the single Tempo configuration the simulator allows. A
            // second Tempo record for (1, 3) is therefore answered with result code 3.
            rig->sim.setTempoOnlyOnce(true);
            rig->sim.setRecord(0, 0, tempoRecord(0, 0).toByteArray());
            wanted = tempoRecord(1, 3);
        } else if (fault == QLatin1String("code2")) {
            // The simulator answers the set with result code 2, which the session reports as
            // Refused with that code.
            rig->sim.setSetResultCode(2);
        } else if (fault == QLatin1String("drop")) {
            rig->sim.setDropReplies(true);
        } else if (fault == QLatin1String("ignoreQueries")) {
            rig->sim.setIgnoreQueries(true);
        } else if (fault == QLatin1String("shortResult")) {
            rig->sim.setShortSetResult(true);
        }
        // Taken after the fault setup, so the Refused case compares against exactly what the
        // simulator held before the write.
        const QByteArray before = rig->sim.record(1, 3);

        bool called = false;
        SlotOutcome outcome;
        rig->session->writeSlot(wanted, [&](const SlotOutcome& o) {
            called = true;
            outcome = o;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        // The pedal and message of the outcome come from the wanted record, whatever the status.
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.resultCode, resultCode);
        QCOMPARE(outcome.pedal, 1);
        QCOMPARE(outcome.message, 3);
        // Only slot content is compared, so the frame form in which the session keeps the wanted
        // record does not matter.
        QCOMPARE(content(outcome.wanted), content(wanted));
        QVERIFY(!outcome.text().isEmpty());
        QCOMPARE(outcome.verified(), storedAsWanted);
        // Only these three statuses come from a completed read-back, so only they carry a stored
        // record worth comparing with the simulator.
        if (status == SlotOutcome::Written || status == SlotOutcome::Unchanged || status == SlotOutcome::Mismatch)
            QCOMPARE(content(outcome.stored), content(rig->sim.record(1, 3))); // what the read-back found
        if (status == SlotOutcome::Mismatch)
            QCOMPARE(outcome.stored[MsgSetPandelAsk::Gain], quint8(40));
        if (status == SlotOutcome::Refused)
            QCOMPARE(rig->sim.record(1, 3), before); // nothing stored
        // The session must be free again after the callback, whatever the outcome.
        QVERIFY(!rig->session->busy());
    }

    // A second operation while one runs is refused at once; the running one goes on.
    void busySessionRefusesAnother()
    {
        // secondAnswered starts as true, so the final check proves that the refusal callback set
        // it to false.
        bool firstDone = false, secondDone = false, secondAnswered = true;
        rig->session->readSlot(0, 0, [&](bool, const MsgSetPandelAsk&) { firstDone = true; });
        // Issued while the first read is still in progress. Its callback must arrive with answered
        // false, and the first read must still complete.
        rig->session->readSlot(0, 1, [&](bool answered, const MsgSetPandelAsk&) {
            secondDone = true;
            secondAnswered = answered;
        });
        QTRY_VERIFY(firstDone && secondDone);
        QVERIFY(!secondAnswered);
    }

    // --- read every slot ---

    void readAllReportsProgress_data()
    {
        QTest::addColumn<int>("jacks");
        QTest::addColumn<bool>("shortReply");
        QTest::newRow("4 jacks") << 4 << false;
        QTest::newRow("2 jacks, 23-byte replies") << 2 << true;
    }
    void readAllReportsProgress()
    {
        QFETCH(int, jacks);
        QFETCH(bool, shortReply);
        rig->sim.setShortQueryReply(shortReply);
        // The very last slot gets gain 77. Its entry at the end of the backup then proves that the
        // read reached the last slot and kept the slot order.
        rig->sim.setRecord(jacks - 1, 15, withGain(recordFor(jacks - 1, 15), 77).toByteArray());
        QVector<QPair<int, int>> steps;
        bool called = false, complete = false;
        BackupFile::Backup backup;
        rig->session->readAll(
            jacks, [&](int done, int total) { steps.append({done, total}); },
            [&](bool ok, const BackupFile::Backup& b, const QString&) {
                called = true;
                complete = ok;
                backup = b;
            });
        QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
        QVERIFY(complete);
        // Sixteen messages per jack. For example, 4 jacks give 64 entries and 65 progress calls.
        const int total = jacks * 16;
        QCOMPARE(backup.jacks, jacks);
        QCOMPARE(backup.entries.size(), total);
        for (int i = 0; i < total; ++i) {
            // Entries come in pedal-major order. For example, index 17 is pedal 1, message 1.
            QCOMPARE(backup.entries.at(i).pedal, i / 16);
            QCOMPARE(backup.entries.at(i).message, i % 16);
        }
        QCOMPARE(backup.entries.last().record[MsgSetPandelAsk::Gain], quint8(77));
        // Progress is reported once with done at 0 before the first slot and once after each slot.
        // That gives total + 1 calls, running from (0, total) to (total, total).
        QCOMPARE(steps.size(), total + 1);
        for (int i = 0; i < steps.size(); ++i)
            QCOMPARE(steps.at(i), qMakePair(i, total));
    }

    void readAllCancelled()
    {
        bool called = false, complete = true;
        QString error = QStringLiteral("unset");
        rig->session->readAll(
            4,
            [&](int done, int) {
                // Cancels from inside the progress callback at the tenth slot. cancel() must
                // therefore be safe to call while the session is delivering its own progress.
                if (done == 10)
                    rig->session->cancel();
            },
            [&](bool ok, const BackupFile::Backup& b, const QString& why) {
                called = true;
                complete = ok;
                error = why;
                // A cancelled read returns none of the slots it had already read.
                QVERIFY(b.entries.isEmpty());
            });
        QTRY_VERIFY(called);
        QVERIFY(!complete);
        QVERIFY(error.isEmpty()); // cancelled, not failed
        QVERIFY(!rig->session->busy());
        // The paced exchange must be stopped as well. Otherwise a pending query could answer into
        // the next operation.
        QVERIFY(!rig->session->exchange()->running());

        // The session takes the next operation.
        bool read = false, answered = false;
        // The last slot is read right after the cancel, which shows that both session and link
        // accept new work.
        rig->session->readSlot(3, 15, [&](bool ok, const MsgSetPandelAsk&) {
            read = true;
            answered = ok;
        });
        QTRY_VERIFY(read);
        QVERIFY(answered);
    }

    void readAllWithoutAnswersFails()
    {
        // With every query ignored, the very first slot of the read gets no answer.
        rig->sim.setIgnoreQueries(true);
        bool called = false, complete = true;
        QString error;
        rig->session->readAll(
            1, Session::Progress(),
            [&](bool ok, const BackupFile::Backup&, const QString& why) {
                called = true;
                complete = ok;
                error = why;
            });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QVERIFY(!complete);
        // The error names the failing slot with 1-based numbers. Pedal 0, message 0 reads as
        // "Pedal 1, message 1".
        QVERIFY2(error.contains(QLatin1String("Pedal 1, message 1")), qPrintable(error));
    }

    // --- write many slots ---

    void writeSlotsWhenPortVanishes_data()
    {
        QTest::addColumn<bool>("atQuery");
        QTest::addColumn<SlotOutcome::Status>("lostSlot");
        // Queries are counted from the run's start: the read-backs of slots 0 and 1 come first.
        QTest::newRow("during a set") << false << SlotOutcome::NoAnswer;
        // Both rows lose the port on the third slot. A lost set gives NoAnswer, while a lost
        // read-back after the set gives Unconfirmed.
        QTest::newRow("during a read-back") << true << SlotOutcome::Unconfirmed;
    }
    void writeSlotsWhenPortVanishes()
    {
        QFETCH(bool, atQuery);
        QFETCH(SlotOutcome::Status, lostSlot);
        // The counts are 0-based. For example, vanishAtSet(2) lets the sets of slots 0 and 1
        // through and loses the port on the third.
        if (atQuery)
            rig->sim.vanishAtQuery(2);
        else
            rig->sim.vanishAtSet(2);
        QVector<BackupFile::Slot> toWrite;
        // Five slots of pedal 0 with gains 55 to 59. For example, message 3 gets gain 58.
        for (int m = 0; m < 5; ++m)
            toWrite.append({0, m, withGain(recordFor(0, m), 55 + m)});

        bool called = false;
        Session::RunResult result;
        rig->session->writeSlots(toWrite, Session::Progress(), [&](const Session::RunResult& r) {
            called = true;
            result = r;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QVERIFY(result.portLost);
        QVERIFY(!result.cancelled);
        QCOMPARE(result.outcomes.size(), 5);
        // The slots before the loss are written and the slot at the loss gets the row's status.
        // The slots after it are NotReached, because the run stops instead of trying them.
        const QVector<SlotOutcome::Status> expected{SlotOutcome::Written, SlotOutcome::Written, lostSlot,
                                                    SlotOutcome::NotReached, SlotOutcome::NotReached};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(result.outcomes.at(i).message, i);
            QCOMPARE(result.outcomes.at(i).status, expected.at(i));
        }
        // The slot during which the port went carries the portLost flag itself, as well as the run
        // result.
        QVERIFY(result.outcomes.at(2).portLost);
        // Three sets: those of slots 0 and 1, and the one of slot 2 that met or preceded the loss.
        QCOMPARE(rig->sim.setRequests().size(), 3); // nothing was sent after the port went
        QVERIFY(!rig->session->busy());
    }

    void writeSlotsCancelled()
    {
        QVector<BackupFile::Slot> toWrite;
        for (int m = 0; m < 6; ++m)
            toWrite.append({1, m, withGain(recordFor(1, m), 60)});
        bool called = false;
        Session::RunResult result;
        rig->session->writeSlots(
            toWrite,
            [&](int done, int) {
                // Cancels once two slots are reported done. The third set is never sent, and slot
                // (1, 2) keeps its default record.
                if (done == 2)
                    rig->session->cancel();
            },
            [&](const Session::RunResult& r) {
                called = true;
                result = r;
            });
        QTRY_VERIFY(called);
        QVERIFY(result.cancelled);
        QVERIFY(!result.portLost);
        QCOMPARE(result.outcomes.size(), 6);
        // Outcomes are listed for all six slots, even for those the cancel kept from being tried.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(result.outcomes.at(i).status, i < 2 ? SlotOutcome::Written : SlotOutcome::NotReached);
        QCOMPARE(rig->sim.setRequests().size(), 2);
        QCOMPARE(rig->sim.record(1, 2), PedalSimulator::defaultRecord(1, 2));
    }

    // A Tempo slot refused because another slot holds the only Tempo configuration is
    // written after the others, once that one has been overwritten.
    void writeSlotsRetriesTempoAfterTheOthers()
    {
        rig->sim.setTempoOnlyOnce(true);
        // Slot (2, 0) already holds the only Tempo allowed. The Tempo asked for at (0, 4) is first
        // refused, and succeeds only after (2, 0) has been overwritten with a plain record.
        rig->sim.setRecord(2, 0, tempoRecord(2, 0).toByteArray());
        const QVector<BackupFile::Slot> toWrite{{0, 4, tempoRecord(0, 4)}, {2, 0, recordFor(2, 0)}};
        QVector<int> totals;
        bool called = false;
        Session::RunResult result;
        rig->session->writeSlots(
            toWrite, [&](int, int total) { totals.append(total); },
            [&](const Session::RunResult& r) {
                called = true;
                result = r;
            });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(result.outcomes.size(), 2);
        // Outcomes are listed in the order the slots were finally written. The retried Tempo slot
        // therefore comes second, even though it was asked for first.
        QCOMPARE(result.outcomes.at(0).pedal, 2);
        QCOMPARE(result.outcomes.at(0).status, SlotOutcome::Written);
        QCOMPARE(result.outcomes.at(1).pedal, 0);
        QCOMPARE(result.outcomes.at(1).status, SlotOutcome::Written);
        QCOMPARE(content(rig->sim.record(0, 4)), content(tempoRecord(0, 4)));
        QCOMPARE(totals.last(), 3); // the second pass counts as one more step
    }

    // --- clear and reset ---

    void clearPedal_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answered") << true;
        QTest::newRow("no answer") << false;
    }
    void clearPedal()
    {
        QFETCH(bool, answers);
        // Gain 90 on slot (1, 7) makes the clear visible, since the slot must return to its
        // default record.
        rig->sim.setRecord(1, 7, withGain(recordFor(1, 7), 90).toByteArray());
        // In the unanswered row the delete still reaches the simulator and takes effect; only the
        // reply is missing.
        rig->sim.setDropReplies(!answers);
        const auto requests = recordRequests();
        // answered starts at the opposite of the expected value, so the comparison proves that the
        // callback set it.
        bool called = false, answered = !answers;
        rig->session->clearPedal(1, [&](bool ok) {
            called = true;
            answered = ok;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(answered, answers);
        // The slot is back at its default record in both rows. The clear itself goes through even
        // when the reply is lost.
        QCOMPARE(rig->sim.record(1, 7), PedalSimulator::defaultRecord(1, 7));
        // Unanswered, it is not asked again.
        QCOMPARE(requests->size(), 1);
        for (PedalSimulator::Request request : qAsConst(*requests))
            QCOMPARE(request, PedalSimulator::Request::Delete);
        QVERIFY(!rig->session->busy());
    }

    void factoryReset()
    {
        rig->sim.setRecord(3, 2, withGain(recordFor(3, 2), 90).toByteArray());
        bool called = false;
        // The reset callback takes no arguments, so no success or failure is reported to the
        // caller.
        rig->session->factoryReset([&] { called = true; });
        QTRY_VERIFY(called);
        // Polled as well, so the check holds whether the simulator counts the reset before or
        // after the callback runs.
        QTRY_COMPARE(rig->sim.factoryResetCount(), 1);
        QCOMPARE(rig->sim.record(3, 2), PedalSimulator::defaultRecord(3, 2));
    }

    // --- the link ---

    void openPortDiagnosesFailure_data()
    {
        QTest::addColumn<QString>("name");
        // A path that does not exist can be tried and fails with a system error. An empty name is
        // refused before any system call.
        QTest::newRow("missing path") << "/dev/quillmar-no-such-tty";
        QTest::newRow("empty name") << "";
    }
    void openPortDiagnosesFailure()
    {
        QFETCH(QString, name);
        // A link of its own, not the rig's, so nothing has been opened on it before.
        ControllerLink link;
        const ControllerLink::OpenResult result = link.openPort(name);
        QVERIFY(!result.ok);
        QVERIFY(!link.isOpen());
        QVERIFY(!result.advice.reason.isEmpty());
        QVERIFY(!result.advice.fix.isEmpty());
        // A system error text is expected only when there was a path to try: none for the empty
        // name, one for the missing path.
        QCOMPARE(result.systemError.isEmpty(), name.isEmpty());
    }

    // Model line and version text reach every listener, whoever holds the port; the
    // upgrade dialog's signals stay quiet unless it does.
    void linkReportsIdentityLines()
    {
        QSignalSpy models(&rig->link, &ControllerLink::modelLine);
        QSignalSpy versions(&rig->link, &ControllerLink::versionText);
        // send_MTD is counted to show that identify through the session does not emit it.
        QSignalSpy forwardedModels(&rig->link, &ControllerLink::send_MTD);
        bool called = false;
        rig->session->identify([&](bool, const Session::Identity&, const QString&) { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(models.count(), 1);
        // ZRT-10 is what the simulator reports when no model text is set, as no row sets one here.
        QCOMPARE(models.at(0).at(0).toString(), QStringLiteral("ZRT-10"));
        QCOMPARE(versions.count(), 1);
        QCOMPARE(forwardedModels.count(), 0);
    }

private:
    // Every request the simulator receives from now on.
    std::shared_ptr<QList<PedalSimulator::Request>> recordRequests()
    {
        // A shared_ptr, so the list lives on in the lambda's copy after this function returns. The
        // caller reads the same list that the connection fills.
        auto requests = std::make_shared<QList<PedalSimulator::Request>>();
        // The connection's context is the test object, so it lasts beyond the test function. It
        // ends only when the simulator is destroyed in cleanup.
        connect(&rig->sim, &PedalSimulator::requestReceived, this,
                [requests](PedalSimulator::Request request, const QByteArray&) { requests->append(request); });
        return requests;
    }

    // Used before readSlot so the session has an identity, and with it the capability that decides
    // between short and long queries.
    void identifyOk()
    {
        bool called = false, ok = false;
        rig->session->identify([&](bool success, const Session::Identity&, const QString&) {
            called = true;
            ok = success;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QVERIFY(ok);
    }

    // Replaced in init and reset in cleanup, so each test function or data row has its own
    // simulator, link and session.
    std::unique_ptr<Rig> rig;
};

// A QCoreApplication without a GUI is enough: the tests need only the event loop that QTRY and the
// pseudo-terminal notifiers run on.
QTEST_GUILESS_MAIN(TestControllerSession)
#include "tst_controller_session.moc"
