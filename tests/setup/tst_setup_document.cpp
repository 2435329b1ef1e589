// The whole controller as a document: random edits undone and redone byte for byte, the
// paste rules between pedal types and models, clear, swap and bulk edit, the clean state,
// files of another model and damaged files, and Write Changes against the simulated
// controller (only the changed slots, undo puts the old values back, an unplug midway).
#include "engine/backup/setup_text.h"
#include "engine/device/controller_link.h"
#include "engine/session/controller_session.h"
#include "engine/setup/setup_document.h"
#include "engine/setup/setup_write.h"
#include "support/pedal_simulator.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Protocol::MsgSetPandelAsk;
using Place = SetupDocument::Place;
using State = SetupDocument::SlotState;

namespace {

MsgSetPandelAsk factoryRecord(int pedal, int message)
{
    return MsgSetPandelAsk::fromFrame(PedalSimulator::defaultRecord(pedal, message));
}

MsgSetPandelAsk withFields(MsgSetPandelAsk record, const QStringList& fields)
{
    QString error;
    // A field the text parser rejects is a mistake in the test data, so qFatal stops the whole run
    // instead of failing one check.
    if (!SetupText::applyFields(&record, fields, &error))
        qFatal("bad test fields: %s", qPrintable(error));
    return record;
}

// A controller as read: every slot at its factory record, jack 2 (index 1) with switches.
BackupFile::Backup controllerRead(const QString& model = QStringLiteral("ZRT-10"), int jacks = 4)
{
    BackupFile::Backup read;
    read.model = model;
    read.firmware = QStringLiteral("V1.0.3");
    read.jacks = jacks;
    for (int p = 0; p < jacks; ++p)
        for (int m = 0; m < BackupFile::messagesPerPedal; ++m) {
            MsgSetPandelAsk record = factoryRecord(p, m);
            // Jack index 1 holds switches playing notes 36 + slot. For example, slot index 4 plays
            // note 40.
            if (p == 1)
                record = withFields(record, {"type=switch", "event=NOTE", QStringLiteral("note=%1").arg(36 + m)});
            read.entries.append({p, m, record});
        }
    return read;
}

// Every record of the document, in slot order.
QByteArray documentBytes(const SetupDocument& document)
{
    QByteArray bytes;
    // All records of all jacks concatenated. Two documents with equal bytes hold the same records
    // in every slot.
    for (int p = 0; p < document.jacks(); ++p)
        for (int m = 0; m < SetupDocument::slotsPerJack; ++m)
            bytes += document.record(p, m).toByteArray();
    return bytes;
}

// The record bytes a slot holds, from the pedal byte on (a set request and a query reply
// differ in their command byte).
QByteArray content(const QByteArray& frame)
{
    // Parsed and serialised again, then cut from the pedal byte on. Frames of either form compare
    // by content.
    return MsgSetPandelAsk::fromFrame(frame).toByteArray().mid(MsgSetPandelAsk::Pedal);
}

QByteArray simulatorStore(const PedalSimulator& sim, int jacks)
{
    QByteArray bytes;
    for (int p = 0; p < jacks; ++p)
        for (int m = 0; m < PedalSimulator::kMessages; ++m)
            bytes += content(sim.record(p, m));
    return bytes;
}

// Simulator, link, session and a document that has read the controller.
struct Rig {
    PedalSimulator sim;
    ControllerLink link;
    std::unique_ptr<ControllerSession> session;
    SetupDocument document;

    bool connectAndRead()
    {
        // Starts the simulator and opens its pseudo-terminal, stopping at the first failure,
        // before the session is built on the link.
        if (!sim.start() || !link.openPort(sim.slavePath()).ok)
            return false;
        session = std::make_unique<ControllerSession>(&link);
        bool finished = false, ok = false;
        QString error;
        int lastDone = 0, total = 0;
        SetupWrite::readController(
            &document, session.get(),
            [&](int done, int all) {
                lastDone = done;
                total = all;
            },
            [&](bool success, const QString& why) {
                finished = true;
                ok = success;
                error = why;
            });
        // qWaitFor keeps the event loop running until the read finishes, or gives up after 30
        // seconds.
        if (!QTest::qWaitFor([&] { return finished; }, 30000))
            return false;
        if (!ok)
            qWarning("read failed: %s", qPrintable(error));
        // Success also needs the last progress call to have reported every slot of every jack. For
        // example, 4 jacks need done and total both at 64.
        return ok && total == document.jacks() * SetupDocument::slotsPerJack && lastDone == total;
    }

    SetupWrite::Result write()
    {
        bool finished = false;
        SetupWrite::Result result;
        // No progress callback: only the final result matters to the tests that use this.
        SetupWrite::writeChanges(&document, session.get(), Session::Progress(), [&](const SetupWrite::Result& r) {
            finished = true;
            result = r;
        });
        if (!QTest::qWaitFor([&] { return finished; }, 30000))
            qWarning("the write did not finish");
        return result;
    }
};

} // namespace

class TestSetupDocument : public QObject
{
    Q_OBJECT

private slots:
    // --- the history ---

    void randomEditsUndoAndRedoByteForByte_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds, so every run replays the same edit sequences.
        for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u, 314159u, 271828u, 8675309u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void randomEditsUndoAndRedoByteForByte()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        SetupDocument document;
        document.loadFromController(controllerRead());
        const int jacks = document.jacks();
        auto anyPlace = [&] { return Place{random.bounded(jacks), random.bounded(SetupDocument::slotsPerJack)}; };
        auto somePlaces = [&] {
            QVector<Place> places;
            // One to five places, drawn independently, so duplicates are possible.
            const int n = 1 + random.bounded(5);
            for (int i = 0; i < n; ++i)
                places.append(anyPlace());
            return places;
        };
        const QStringList keys{"channel", "gain", "curve", "min", "max", "invert", "type", "event", "mode", "note", "controller"};
        // Keys and values are paired at random, so many pairs do not fit. The test only tracks
        // whether the document's bytes changed.
        const QStringList values{"1", "5", "16", "-20", "33", "0", "127", "yes", "no", "switch", "hi-hat",
                                 "expression", "NOTE", "CC", "Toggle", "Single", "60", "byte13=0x05"};

        // The document after every step of the history, from the start.
        QVector<QByteArray> states{documentBytes(document)};
        for (int round = 0; round < 300; ++round) {
            const QByteArray before = documentBytes(document);
            switch (random.bounded(7)) {
            case 0: {
                const Place at = anyPlace();
                MsgSetPandelAsk record = document.record(at.pedal, at.message);
                // The error output is null and the return value is ignored. A field that does not
                // apply just leaves the record as it was.
                SetupText::applyField(&record, keys.at(random.bounded(keys.size())),
                                      values.at(random.bounded(values.size())), nullptr);
                record[MsgSetPandelAsk::Reach] = quint8(random.bounded(101)); // a byte no field compares
                document.setRecord(at.pedal, at.message, record);
                break;
            }
            case 1: {
                const QVector<Place> from = somePlaces();
                QVector<MsgSetPandelAsk> records;
                for (const Place& place : from)
                    records.append(document.record(place.pedal, place.message));
                QVector<Place> to;
                for (int i = 0; i < from.size(); ++i)
                    to.append(anyPlace());
                // Half of the pastes claim a KX-1 as their source and half an unknown model, which
                // exercises the paste rules between models.
                document.paste(records, random.bounded(2) ? QStringLiteral("KX-1") : QString(), to);
                break;
            }
            case 2:
                document.clear(somePlaces());
                break;
            case 3:
                document.swapSlots(anyPlace(), anyPlace());
                break;
            case 4:
                document.swapJacks(random.bounded(jacks), random.bounded(jacks));
                break;
            case 5: {
                const QString key = keys.at(random.bounded(keys.size()));
                document.setField(somePlaces(), key, values.at(random.bounded(values.size())));
                break;
            }
            case 6: { // slots of a file onto their places
                QVector<BackupFile::Slot> loaded;
                for (const Place& place : somePlaces())
                    loaded.append({place.pedal, place.message,
                                   withFields(factoryRecord(place.pedal, place.message),
                                              {QStringLiteral("channel=%1").arg(1 + random.bounded(16))})});
                document.loadSlots(loaded, QStringLiteral("Load slots"));
                break;
            }
            }
            const QByteArray after = documentBytes(document);
            // Only edits that changed some byte count as a state. An edit that changed nothing
            // must not have pushed an undo step, which the next line checks.
            if (after != before)
                states.append(after);
            QCOMPARE(document.canUndo(), states.size() > 1);
        }
        // Guards against seeds whose edits were nearly all refused, which would leave the undo
        // chain too short to mean anything.
        QVERIFY2(states.size() > 100, "too few edits changed the document to test anything");
        const QByteArray edited = documentBytes(document);

        // Each undo must restore exactly the previous recorded state, from the newest back to the
        // one loaded from the controller.
        for (int i = states.size() - 1; i > 0; --i) {
            QVERIFY(document.undo());
            QCOMPARE(documentBytes(document), states.at(i - 1));
        }
        QVERIFY(!document.canUndo());
        QVERIFY(!document.undo());
        // Fully undone, the document equals what was read, so no slot differs and the clean state
        // is reached again.
        QVERIFY(document.changedSlots().isEmpty());
        QVERIFY(document.isClean());
        while (document.canRedo())
            QVERIFY(document.redo());
        // Redoing every step must reproduce the edited bytes exactly.
        QCOMPARE(documentBytes(document), edited);
    }

    void cleanState()
    {
        SetupDocument document;
        document.loadFromController(controllerRead());
        // cleanChanged carries the new clean value as its first argument.
        QSignalSpy clean(&document, &SetupDocument::cleanChanged);
        QVERIFY(document.isClean());

        QVERIFY(document.setField({{0, 0}}, "channel", "3"));
        QVERIFY(!document.isClean());
        QCOMPARE(clean.count(), 1);
        QCOMPARE(clean.last().at(0).toBool(), false);
        QVERIFY(document.setField({{0, 1}}, "channel", "4"));
        QCOMPARE(clean.count(), 1); // still unsaved: no signal
        QVERIFY(document.undo());
        QVERIFY(document.undo());
        QVERIFY(document.isClean());
        // Two undos lead back to the loaded state, which is clean again, and the signal reports
        // true.
        QCOMPARE(clean.last().at(0).toBool(), true);

        // An edit that changes nothing is no step.
        QVERIFY(document.setRecord(0, 0, document.record(0, 0)));
        QVERIFY(!document.canUndo());

        // Saved after one edit: undoing it leaves the saved state, a new edit after undo
        // drops the saved state from the history for good.
        QTemporaryDir dir;
        // One edit, then a save, makes the gain-10 state the saved one.
        QVERIFY(document.setField({{0, 0}}, "gain", "10"));
        QString error;
        QVERIFY2(document.saveTextFile(dir.filePath("a.txt"), &error), qPrintable(error));
        QVERIFY(document.isClean());
        QVERIFY(document.undo());
        QVERIFY(!document.isClean());
        QVERIFY(document.setField({{0, 0}}, "gain", "11"));
        QVERIFY(!document.canRedo());
        QVERIFY(document.undo());
        // The saved gain-10 state left the history when gain 11 replaced it. So even the loaded
        // state now counts as unsaved.
        QVERIFY(!document.isClean());
        QCOMPARE(document.undoText(), QString());
        // The only step left is the gain-11 edit, waiting to be redone. The bulk edit names the
        // number of slots it touched.
        QCOMPARE(document.redoText(), QStringLiteral("Set gain on 1 slot(s)"));
    }

    // --- paste, clear, swap, bulk edit ---

    void pasteOntoJacks_data()
    {
        QTest::addColumn<QString>("model");       // the document's controller
        QTest::addColumn<QString>("sourceModel"); // where the record comes from
        QTest::addColumn<QStringList>("record");  // fields of the pasted record
        QTest::addColumn<int>("jack");            // 0: expression jack, 1: switch jack
        QTest::addColumn<QString>("refusal");     // part of the refusal; empty: pasted
        QTest::addColumn<QStringList>("changes"); // parts of the change lines, in order
        QTest::addColumn<QStringList>("landed");  // fields the landed record has

        QTest::newRow("same type, same model")
            << "ZRT-10" << "ZRT-10" << QStringList{"channel=5", "controller=7"} << 0 << "" << QStringList{}
            << QStringList{"type=expression", "channel=5", "controller=7"};
        // The expression record lands as a switch. Channel and controller are kept, while gain 20
        // is dropped, so the landed slot keeps the target's factory gain. The change lines name
        // the pedal type first, then the gain.
        QTest::newRow("expression onto a switch jack")
            << "ZRT-10" << "" << QStringList{"channel=5", "controller=7", "gain=20"} << 1 << ""
            << QStringList{"Pedal type", "Gain"} << QStringList{"type=switch", "channel=5", "controller=7"};
        QTest::newRow("switch onto an expression jack")
            << "ZRT-10" << "" << QStringList{"type=switch", "event=NOTE", "note=40", "mode=Toggle"} << 0 << ""
            << QStringList{"Pedal type"} << QStringList{"type=expression", "event=NOTE", "note=40"};
        // A pedal type byte the paste rules do not know is refused on a switch jack. The refusal
        // names what the jack expects.
        QTest::newRow("unknown pedal type onto a switch jack")
            << "ZRT-10" << "" << QStringList{"byte8=0x07"} << 1 << "a switch pedal" << QStringList{} << QStringList{};
        QTest::newRow("tempo onto a model without tempo")
            << "ZRT-10" << "KX-1" << QStringList{"type=switch", "event=Tempo"} << 1 << "Tempo" << QStringList{}
            << QStringList{};
        // A KX-3 accepts Tempo from a KX-1. The one change line reports the model move.
        QTest::newRow("tempo onto a model with tempo")
            << "KX-3" << "KX-1" << QStringList{"type=switch", "event=Tempo"} << 1 << ""
            << QStringList{"from a KX-1 and go to a KX-3"} << QStringList{"type=switch", "event=Tempo"};
        QTest::newRow("long press onto a model without it")
            << "ZRT-20" << "KX-3" << QStringList{"type=switch", "longpress=yes"} << 1 << "long press"
            << QStringList{} << QStringList{};
        // The ZRT-30 takes no curve, so the pasted curve lands as 0 while the gain survives. The
        // model line comes before the curve line.
        QTest::newRow("curve onto a model without curve")
            << "ZRT-30" << "ZRT-10" << QStringList{"curve=20", "gain=5"} << 0 << ""
            << QStringList{"from a ZRT-10 and go to a ZRT-30", "Curve"} << QStringList{"curve=0", "gain=5"};
        // What the controller itself holds is not questioned.
        QTest::newRow("curve within a model without curve")
            << "ZRT-30" << "ZRT-30" << QStringList{"curve=20"} << 0 << "" << QStringList{} << QStringList{"curve=20"};
    }
    void pasteOntoJacks()
    {
        QFETCH(QString, model);
        QFETCH(QString, sourceModel);
        QFETCH(QStringList, record);
        QFETCH(int, jack);
        QFETCH(QString, refusal);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, landed);
        SetupDocument document;
        document.loadFromController(controllerRead(model));
        const QByteArray before = documentBytes(document);
        // Taken from slot (3, 9), so each landed record must get the target's pedal and message
        // bytes, as checked below.
        const MsgSetPandelAsk pasted = withFields(factoryRecord(3, 9), record);
        // One record pasted onto two places puts the same record in both, which is one undo step
        // named for two slots.
        const QVector<Place> targets{{jack, 2}, {jack, 3}};

        // Planned before pasting, so the plan describes the document as it was. Its refusal must
        // match the paste's result.
        const SetupDocument::PastePlan plan = document.planPaste({pasted}, sourceModel, targets);
        QString error;
        const bool ok = document.paste({pasted}, sourceModel, targets, &error);
        if (!refusal.isEmpty()) {
            QVERIFY(!ok && !plan.ok());
            QVERIFY2(error.contains(refusal) && error.contains("jack"), qPrintable(error));
            // A refused paste changes no byte and pushes no undo step.
            QCOMPARE(documentBytes(document), before);
            QVERIFY(!document.canUndo());
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        int from = 0;
        for (const QString& change : changes) {
            // Each expected part is searched from the line where the previous one matched. The
            // parts must appear in order, and two parts may match the same line.
            const auto found = std::find_if(plan.changes.begin() + from, plan.changes.end(),
                                            [&](const QString& line) { return line.contains(change); });
            QVERIFY2(found != plan.changes.end(), qPrintable(plan.changes.join('\n')));
            from = int(found - plan.changes.begin());
        }
        if (changes.isEmpty())
            QVERIFY2(plan.changes.isEmpty(), qPrintable(plan.changes.join('\n')));
        for (const Place& place : targets) {
            // Built on the target slot's own factory record plus the landed fields, so any byte
            // the paste should not touch must be the target's.
            MsgSetPandelAsk expected = factoryRecord(place.pedal, place.message);
            QVERIFY(SetupText::applyFields(&expected, landed, &error));
            QCOMPARE(document.record(place.pedal, place.message).toByteArray(), expected.toByteArray());
            QCOMPARE(document.record(place.pedal, place.message)[MsgSetPandelAsk::Pedal], quint8(place.pedal));
            QCOMPARE(document.record(place.pedal, place.message)[MsgSetPandelAsk::Message], quint8(place.message));
        }
        QCOMPARE(document.undoText(), QStringLiteral("Paste 2 slot(s)"));
    }

    void editsOfSlotsAndJacks_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("accepted");
        // The slots whose record changes (jack, slot, 1-based), and what each then holds:
        // the record first at which place (or "cleared"); "same" when that is what the
        // controller holds.
        QTest::addColumn<QStringList>("expected");

        // Clearing (0, 3) brings back what the controller holds for an expression jack. Clearing
        // (1, 0) differs from that jack's switch record, so it is an edit.
        QTest::newRow("clear two slots") << "clear" << true << QStringList{"1 4=cleared same", "2 1=cleared"};
        QTest::newRow("swap two slots") << "swap slots" << true << QStringList{"1 4=1 10", "1 10=1 4"};
        QTest::newRow("swap slots of different pedal types") << "swap across" << false << QStringList{};
        // Swapping jacks 1 and 2 moves all sixteen slots. The rows check three of them, including
        // the last slot.
        QTest::newRow("swap two jacks") << "swap jacks" << true << QStringList{"1 4=2 4", "2 4=1 4", "2 16=1 16"};
        QTest::newRow("bulk channel") << "channel" << true << QStringList{"1 4=channel 9", "2 1=channel 9"};
        // Curve does not apply to the switch at (1, 0), so the whole bulk edit is refused, even
        // for the expression slot.
        QTest::newRow("bulk curve: a switch has none") << "curve" << false << QStringList{};
        // Jack index 4 is beyond the four jacks, so the clear is refused, and slot (0, 1) stays
        // untouched too.
        QTest::newRow("slot beyond the jacks") << "beyond" << false << QStringList{};
    }
    void editsOfSlotsAndJacks()
    {
        QFETCH(QString, edit);
        QFETCH(bool, accepted);
        QFETCH(QStringList, expected);
        SetupDocument document;
        const BackupFile::Backup read = controllerRead();
        document.loadFromController(read);
        // Something to tell slots apart by.
        for (int p = 0; p < 2; ++p)
            for (int m = 0; m < 16; ++m)
                QVERIFY(document.setField({{p, m}}, "channel", QString::number(1 + (p * 7 + m) % 16)));
        QVector<QByteArray> before;
        for (int p = 0; p < document.jacks(); ++p)
            for (int m = 0; m < 16; ++m)
                before.append(document.record(p, m).toByteArray());
        // Spies only after the setup edits, so a refused edit can be shown to emit nothing.
        QSignalSpy changed(&document, &SetupDocument::slotChanged);

        const QVector<Place> targets{{0, 3}, {1, 0}};
        QString error;
        bool ok = false;
        if (edit == "clear")
            ok = document.clear(targets, &error);
        else if (edit == "swap slots")
            ok = document.swapSlots({0, 3}, {0, 9}, &error);
        else if (edit == "swap across")
            ok = document.swapSlots(targets.at(0), targets.at(1), &error);
        else if (edit == "swap jacks")
            ok = document.swapJacks(0, 1, &error);
        else if (edit == "channel")
            ok = document.setField(targets, "channel", "9", &error);
        else if (edit == "curve")
            ok = document.setField(targets, "curve", "10", &error);
        else if (edit == "beyond")
            ok = document.clear({{0, 1}, {4, 0}}, &error);
        QCOMPARE(ok, accepted);
        if (!accepted) {
            QVERIFY(!error.isEmpty());
            QVERIFY(changed.isEmpty());
            for (int i = 0; i < before.size(); ++i)
                QCOMPARE(document.record(i / 16, i % 16).toByteArray(), before.at(i));
            return;
        }

        auto slotOf = [](const QString& text) {
            const QStringList parts = text.split(' ');
            // Converts the 1-based "jack slot" text of the rows into a 0-based Place. For example,
            // "2 16" becomes {1, 15}.
            return Place{parts.at(0).toInt() - 1, parts.at(1).toInt() - 1};
        };
        for (const QString& line : expected) {
            const Place at = slotOf(line.section('=', 0, 0));
            QString holds = line.section('=', 1);
            const bool asOnController = holds.endsWith(" same");
            holds.remove(" same");
            MsgSetPandelAsk want;
            if (holds == "cleared") {
                // The cleared record must carry the simulator's default content for that place
                // from the pedal byte on.
                want = SetupDocument::clearedRecord(at.pedal, at.message);
                QCOMPARE(document.record(at.pedal, at.message).toByteArray().mid(MsgSetPandelAsk::Pedal),
                         QByteArray(PedalSimulator::defaultRecord(at.pedal, at.message)).mid(MsgSetPandelAsk::Pedal));
            } else if (holds.startsWith("channel")) {
                want = withFields(MsgSetPandelAsk::fromFrame(before.at(at.pedal * 16 + at.message)),
                                  {"channel=" + holds.section(' ', 1)});
            } else {
                // A swap target must hold the source's earlier record, with the pedal and message
                // bytes rewritten to its new place.
                const Place from = slotOf(holds);
                want = MsgSetPandelAsk::fromFrame(before.at(from.pedal * 16 + from.message));
                want[MsgSetPandelAsk::Pedal] = quint8(at.pedal);
                want[MsgSetPandelAsk::Message] = quint8(at.message);
            }
            QCOMPARE(document.record(at.pedal, at.message).toByteArray(), want.toByteArray());
            // A slot that matches the controller again reports AsOnController and no difference.
            // Any other slot reports Edited.
            QCOMPARE(document.state(at.pedal, at.message), asOnController ? State::AsOnController : State::Edited);
            QCOMPARE(document.differsFromController(at.pedal, at.message), !asOnController);
        }
        // Each accepted edit is a single undo step that puts every record back.
        QVERIFY(document.undo());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(document.record(i / 16, i % 16).toByteArray(), before.at(i));
    }

    // Tempo's value bytes depend on the jack (00 00 on the fourth): a swap makes them anew.
    void tempoFollowsItsJack()
    {
        SetupDocument document;
        // A KX-3, whose Tempo the paste rules accept.
        document.loadFromController(controllerRead("KX-3"));
        QVERIFY(document.setField({{0, 0}, {3, 0}}, "type", "switch"));
        QVERIFY(document.setField({{0, 0}}, "event", "NOTE"));
        QVERIFY(document.setField({{3, 0}}, "event", "Tempo"));
        QCOMPARE(document.record(3, 0)[MsgSetPandelAsk::Data3], quint8(0x00));
        QCOMPARE(document.record(3, 0)[MsgSetPandelAsk::Data4], quint8(0x00));
        const quint8 note = document.record(0, 0)[MsgSetPandelAsk::Event];
        // The Tempo record moves from jack 4 to jack 1. Its value bytes are made anew for jack 1
        // instead of keeping jack 4's 00 00.
        QVERIFY(document.swapJacks(0, 3));
        QCOMPARE(document.record(0, 0)[MsgSetPandelAsk::Event], quint8(8));
        QCOMPARE(document.record(0, 0)[MsgSetPandelAsk::Data3], quint8(0x01));
        QCOMPARE(document.record(0, 0)[MsgSetPandelAsk::Data4], quint8(0xF4));
        // The note record keeps its event byte on jack 4, and the same channel as its untouched
        // former neighbour (0, 1).
        QCOMPARE(document.record(3, 0)[MsgSetPandelAsk::Event], note);
        QCOMPARE(document.record(3, 0)[MsgSetPandelAsk::Channel], document.record(0, 1)[MsgSetPandelAsk::Channel]);
    }

    // --- files ---

    void otherFileOpensReadOnly_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("jacks");
        QTest::addColumn<QStringList>("reason"); // parts of the read-only reason
        // The reason names the file, the file's model and the controller's model, or the file's
        // jack count and the controller's.
        QTest::newRow("another model") << "KX-3" << 4 << QStringList{"other.txt", "KX-3", "ZRT-10"};
        QTest::newRow("more jacks") << "ZRT-10" << 6 << QStringList{"other.txt", "6 jacks", "has 4"};
    }
    void otherFileOpensReadOnly()
    {
        QFETCH(QString, model);
        QFETCH(int, jacks);
        QFETCH(QStringList, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("other.txt");
        QString error;
        QVERIFY2(SetupText::writeFile(path, controllerRead(model, jacks), &error), qPrintable(error));

        SetupDocument document;
        document.loadFromController(controllerRead("ZRT-10"));
        // An unsaved edit before opening. Opening the other file drops the history, so nothing can
        // be undone afterwards.
        QVERIFY(document.setField({{0, 0}}, "channel", "2"));
        QVERIFY2(document.openTextFile(path, &error), qPrintable(error));
        QVERIFY(document.readOnly());
        for (const QString& part : reason)
            QVERIFY2(document.readOnlyReason().contains(part), qPrintable(document.readOnlyReason()));
        QCOMPARE(document.model(), model);
        QCOMPARE(document.jacks(), jacks);
        QCOMPARE(document.record(jacks - 1, 15).toByteArray(), controllerRead(model, jacks).entries.last().record.toByteArray());
        QVERIFY(!document.canUndo());
        // A read-only document refuses edits with its reason as the error text. The write plan
        // refuses with the same text.
        QVERIFY(!document.setField({{0, 0}}, "channel", "3", &error));
        QCOMPARE(error, document.readOnlyReason());
        QVERIFY(!document.clear({{0, 0}}));
        QCOMPARE(SetupWrite::plan(document).refusal, document.readOnlyReason());

        // A file of the controller's own model makes it editable again, as one step.
        const QString own = dir.filePath("zrt.txt");
        BackupFile::Backup mine = controllerRead("ZRT-10");
        // Only slot (0, 5) differs from the controller read, with channel 12.
        mine.entries = {{0, 5, withFields(factoryRecord(0, 5), {"channel=12"})}};
        QVERIFY2(SetupText::writeFile(own, mine, &error), qPrintable(error));
        QVERIFY2(document.openTextFile(own, &error), qPrintable(error));
        QVERIFY(!document.readOnly());
        // Clean, because the document matches the file just opened. changedSlots compares with the
        // controller, so slot (0, 5) still differs.
        QVERIFY(document.isClean());
        QCOMPARE(document.changedSlots(), (QVector<Place>{{0, 5}}));
        QCOMPARE(document.undoText(), QStringLiteral("Load zrt.txt"));
        QVERIFY(document.undo());
        QVERIFY(document.changedSlots().isEmpty());
        // Undoing the load returns to the controller's four-jack document, even after the six-jack
        // file of the second row.
        QCOMPARE(document.jacks(), 4);
    }

    void damagedFileIsRefused_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("backup missing its slots") << false << QByteArray("[Backup]\nFormat=1\nModel=ZRT-10\nJacks=4\n");
        QTest::newRow("text with a bad value") << true
                                               << QByteArray("model: ZRT-10\njacks: 4\njack 1 slot 1: type=expression channel=99\n");
        // The bytes hold zeros, so the length of 10 is given explicitly; otherwise the QByteArray
        // would stop at the first zero.
        QTest::newRow("binary") << true << QByteArray("\x00\x01\x02garbage", 10);
    }
    void damagedFileIsRefused()
    {
        QFETCH(bool, text);
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath("damaged");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        SetupDocument document;
        document.loadFromController(controllerRead());
        QVERIFY(document.setField({{0, 0}}, "channel", "2"));
        const QByteArray before = documentBytes(document);
        QSignalSpy reset(&document, &SetupDocument::modelReset);
        QString error;
        // The text flag picks the loader: the text parser, or the backup-file reader.
        QVERIFY(!(text ? document.openTextFile(path, &error) : document.openBackupFile(path, &error)));
        QVERIFY(!error.isEmpty());
        // A failed open leaves records, writability and history as they were, and does not emit
        // modelReset.
        QCOMPARE(documentBytes(document), before);
        QVERIFY(!document.readOnly());
        QVERIFY(reset.isEmpty());
        QVERIFY(document.canUndo());
    }

    void savedFilesReadBack()
    {
        QTemporaryDir dir;
        SetupDocument document;
        document.loadFromController(controllerRead());
        // The same gain on two slots of different jacks, saved in both file formats below.
        QVERIFY(document.setField({{0, 0}, {2, 7}}, "gain", "-12"));
        QString error;
        QVERIFY2(document.saveBackupFile(dir.filePath("a.ini"), &error), qPrintable(error));
        QVERIFY2(document.saveTextFile(dir.filePath("a.txt"), &error), qPrintable(error));
        const QByteArray saved = documentBytes(document);

        for (const QString& name : {QStringLiteral("a.ini"), QStringLiteral("a.txt")}) {
            SetupDocument fresh; // no controller: the document becomes the file
            QVERIFY2(name.endsWith(".ini") ? fresh.openBackupFile(dir.filePath(name), &error)
                                           : fresh.openTextFile(dir.filePath(name), &error),
                     qPrintable(error));
            QCOMPARE(fresh.jacks(), 4);
            QCOMPARE(fresh.model(), QStringLiteral("ZRT-10"));
            QCOMPARE(documentBytes(fresh), saved);
            // Without a controller read, no slot has anything to compare with, so every slot
            // reports NotRead.
            QCOMPARE(fresh.state(0, 0), State::NotRead);
            QVERIFY(!fresh.canUndo());
            QVERIFY(!SetupWrite::plan(fresh).refusal.isEmpty()); // nothing to compare with
        }
    }

    // --- Write Changes against the controller ---

    void writeChangesWritesOnlyTheChangesAndUndoPutsThemBack()
    {
        Rig rig;
        QVERIFY(rig.connectAndRead());
        SetupDocument& document = rig.document;
        QCOMPARE(document.model(), QStringLiteral("ZRT-10"));
        // The last slot matching the controller shows that the whole read reached the document.
        QCOMPARE(document.state(3, 15), State::AsOnController);
        // Taken before any write, so that undoing and writing again can be shown to restore the
        // simulator exactly.
        const QByteArray start = simulatorStore(rig.sim, 4);

        QVERIFY(document.setField({{0, 2}}, "channel", "5"));
        QVERIFY(document.setField({{1, 7}}, "gain", "12"));
        QVERIFY(document.setField({{3, 0}}, "controller", "7"));
        QCOMPARE(document.changedSlots(), (QVector<Place>{{0, 2}, {1, 7}, {3, 0}}));

        const SetupWrite::Plan plan = SetupWrite::plan(document);
        QVERIFY(plan.refusal.isEmpty());
        QCOMPARE(plan.toWrite.size(), 3);
        QCOMPARE(plan.lines, (QStringList{"jack 1 slot 3: MIDI channel 1 \u2192 5",
                                          "jack 2 slot 8: Gain 0 \u2192 +12",
                                          "jack 4 slot 1: Controller 11 (Expression) \u2192 7 (Volume)"}));

        const SetupWrite::Result first = rig.write();
        QVERIFY2(first.started, qPrintable(first.error));
        // A snapshot of the controller is saved before anything is sent.
        QVERIFY(QFile::exists(first.snapshotPath));
        QCOMPARE(rig.sim.setRequests().size(), 3);
        QVector<Place> sent;
        for (const QByteArray& set : rig.sim.setRequests())
            sent.append({int(quint8(set.at(6))), int(quint8(set.at(7)))});
        // Only the three changed slots are sent, in slot order.
        QCOMPARE(sent, (QVector<Place>{{0, 2}, {1, 7}, {3, 0}}));
        QVERIFY(document.changedSlots().isEmpty());
        QCOMPARE(document.state(1, 7), State::AsOnController);
        QCOMPARE(document.lastWritten().size(), 3);

        // Undo after the write: the old values differ from the controller now.
        QVERIFY(document.undo());
        QVERIFY(document.undo());
        QVERIFY(document.undo());
        QCOMPARE(document.changedSlots(), (QVector<Place>{{0, 2}, {1, 7}, {3, 0}}));
        QCOMPARE(document.state(0, 2), State::Edited);
        const SetupWrite::Result second = rig.write();
        QVERIFY2(second.started, qPrintable(second.error));
        QCOMPARE(rig.sim.setRequests().size(), 6);
        // Three more sets put the simulator's store back byte for byte as it was before the first
        // write.
        QCOMPARE(simulatorStore(rig.sim, 4), start);
        QVERIFY(document.changedSlots().isEmpty());

        // Nothing left to write: nothing is sent, and no snapshot is taken.
        const SetupWrite::Result third = rig.write();
        // Nothing differs, so the write is not started: there is no error, no set and no snapshot.
        QVERIFY(!third.started);
        QVERIFY(third.error.isEmpty());
        QCOMPARE(rig.sim.setRequests().size(), 6);
    }

    // The controller keeps a value of its own: the slot still differs, and the document
    // knows what the controller holds now.
    void writeChangesWhenTheControllerStoresOtherwise()
    {
        Rig rig;
        QVERIFY(rig.connectAndRead());
        QVERIFY(rig.document.setField({{2, 3}}, "gain", "20"));
        // The simulator stores gain byte 60 whatever it is sent.
        rig.sim.setStoreAlteration(MsgSetPandelAsk::Gain, 60);

        const SetupWrite::Result result = rig.write();
        QVERIFY(result.started);
        QCOMPARE(result.run.outcomes.size(), 1);
        QCOMPARE(result.run.outcomes.at(0).status, Session::SlotOutcome::Mismatch);
        QCOMPARE(rig.document.state(2, 3), State::Edited);
        // The document learns what the controller holds, while keeping its own record, so the slot
        // stays changed.
        QCOMPARE(rig.document.controllerRecord(2, 3)->operator[](MsgSetPandelAsk::Gain), quint8(60));
        QCOMPARE(rig.document.record(2, 3)[MsgSetPandelAsk::Gain], quint8(70));
        QCOMPARE(rig.document.changedSlots(), (QVector<Place>{{2, 3}}));
        // A mismatched slot does not count as written, so the report's first line says none was.
        QVERIFY(rig.document.lastWritten().isEmpty());
        QVERIFY2(rig.document.lastWriteReport().value(0) == "No slot was written.",
                 qPrintable(rig.document.lastWriteReport().join('\n')));
    }

    void writeChangesRefusesAnotherController()
    {
        Rig rig;
        QVERIFY(rig.connectAndRead());
        QVERIFY(rig.document.setField({{0, 0}}, "channel", "5"));
        // Another unit answers on the port now.
        rig.sim.setModelText("KX-3");
        bool identified = false;
        rig.session->identify([&](bool, const Session::Identity&, const QString&) { identified = true; });
        QTRY_VERIFY_WITH_TIMEOUT(identified, 10000);

        const SetupWrite::Result result = rig.write();
        QVERIFY(!result.started);
        // The refusal names both models. Nothing is sent, and the edit stays pending.
        QVERIFY2(result.error.contains("KX-3") && result.error.contains("ZRT-10"), qPrintable(result.error));
        QVERIFY(rig.sim.setRequests().isEmpty());
        QCOMPARE(rig.document.changedSlots(), (QVector<Place>{{0, 0}}));
    }

    void controllerVanishesDuringWriteChanges()
    {
        Rig rig;
        QVERIFY(rig.connectAndRead());
        SetupDocument& document = rig.document;
        QVERIFY(document.setField({{0, 0}, {0, 1}, {2, 4}}, "channel", "7"));
        // The count is 0-based, so the first slot's set succeeds and the second slot's set meets
        // no controller.
        rig.sim.vanishAtSet(1); // the second slot meets no controller

        const SetupWrite::Result result = rig.write();
        QVERIFY(result.started);
        QVERIFY(result.run.portLost);
        QCOMPARE(document.lastWritten(), (QVector<Place>{{0, 0}}));
        QCOMPARE(document.state(0, 0), State::AsOnController);
        // The set that met the vanished port may or may not have been stored. The slot is marked
        // WrittenUnconfirmed and still counts as changed.
        QCOMPARE(document.state(0, 1), State::WrittenUnconfirmed);
        // The third slot was never tried, so it stays a plain edit.
        QCOMPARE(document.state(2, 4), State::Edited);
        QCOMPARE(document.changedSlots(), (QVector<Place>{{0, 1}, {2, 4}}));
        const QStringList report = document.lastWriteReport();
        QVERIFY2(report.value(0) == "Written: jack 1 slot 1.", qPrintable(report.join('\n')));
        QVERIFY2(report.value(1).contains("went away"), qPrintable(report.join('\n')));
        QCOMPARE(report.size(), 4); // one line for each slot not written
    }
};

// A QCoreApplication without a GUI: the document tests need only the event loop for signals and
// the simulator.
QTEST_GUILESS_MAIN(TestSetupDocument)
#include "tst_setup_document.moc"
