// Records of every pedal type and event read one after another into one window over the
// pty simulator, as a person checks slot after slot: each must show exactly what the
// controller stores, and Set must write it back unchanged. Nothing is reset between the
// reads, and the model is what the controller and its port say. Also the flows around
// it: bytes outside the editor's lists, Set with an empty field, Delete, a drag whose
// release never arrived, and what a new connection starts from.
#include "app/widget.h"
#include "curve/curve_model.h"
#include "curve/mycustomplot.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

using Shown = QMap<QString, int>;

enum Event { Cc = 0, Pc = 1, Note = 2, PitchBend = 3, Pressure = 4, Start = 5, Continue = 6, Stop = 7, Tempo = 8 };

// A record as the controller stores it (query-reply form); bytes from 6 on.
struct Fields {
    int pedal, message, type, channel, event;
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0, mode = 0, gain = 0, triggerLow = 0, press = 0, release = 0, curve = 0,
        triggerHigh = 0;
};

QByteArray record(const Fields& f)
{
    QByteArray r = QByteArray::fromHex("F0 00 21 5E 10 04");
    for (int b : {f.pedal, f.message, f.type, f.channel, f.event, f.d1, f.d2, f.d3, f.d4, f.mode, f.gain,
                  f.triggerLow, f.press, f.release, f.curve, 0, f.triggerHigh})
        r.append(char(b));
    r.append(char(0xF7));
    return r;
}

int byteAt(const QByteArray& r, int i)
{
    return quint8(r.at(i));
}

// What the editor must show for a stored record, field by field, as the read-back rules
// of the protocol say (the invert box from the order of the two values).
Shown expectedShown(const QByteArray& r, QString* eventText)
{
    Shown s;
    const int type = byteAt(r, 8), event = byteAt(r, 10), ch = byteAt(r, 9);
    const int d1 = byteAt(r, 11), d2 = byteAt(r, 12), d3 = byteAt(r, 13), d4 = byteAt(r, 14);
    const int mode = byteAt(r, 15);
    *eventText = Protocol::eventNames().at(event);
    s["Pedal_Number"] = byteAt(r, 6);
    s["Message_Number"] = byteAt(r, 7);
    s["pendal_type_comboBox0"] = type - 1;
    const auto range = [&s](const QString& min, const QString& max, const QString& invert, int first, int second) {
        s[min] = qMin(first, second);
        s[max] = qMax(first, second);
        s[invert] = second < first ? 1 : 0;
    };
    if (type == 1) {
        static const QMap<int, QString> pages = {{Cc, "cc"}, {Note, "note"}, {PitchBend, "pitch"}, {Pressure, "ch"}};
        const QString p = QStringLiteral("expression_%1_comboBox_").arg(pages.value(event));
        s[p + "chl"] = ch;
        s[p + "gain"] = byteAt(r, 16);
        s[p + "ql"] = byteAt(r, 20);
        if (event == PitchBend)
            range(p + "valmin", p + "valmax", "ex_Evert_checkBox", (d1 << 7) | d3, (d2 << 7) | d4);
        else if (event == Pressure)
            range(p + "val1", p + "val2", "ex_Evert_checkBox", d1, d2);
        else
            range(p + "valmin", p + "valmax", "ex_Evert_checkBox", d3, d4);
        if (event == Cc || event == Note)
            s[p + "ctl"] = d1;
        s["expression_trigger_level"] = event == PitchBend ? (byteAt(r, 22) << 8) | byteAt(r, 17) : byteAt(r, 17);
        s["expression_press_note"] = byteAt(r, 18);
        s["expression_release_note"] = byteAt(r, 19);
    } else if (type == 2) {
        static const QMap<int, QString> pages = {{Cc, "cc"},     {Note, "note"},    {Pc, "pc"},      {Stop, "stop"},
                                                 {Start, "start"}, {Continue, "ctu"}, {Tempo, "tempo"}};
        const QString p = QStringLiteral("switch_%1_comboBox_").arg(pages.value(event));
        if (event != Tempo)
            s[p + "mode"] = mode;
        if (event == Cc || event == Note || event == Pc) {
            s[p + "chl"] = ch;
            if (event != Pc)
                s[p + (event == Cc ? "ctl" : "nno")] = d1;
            const int first = event == Pc ? d1 : d3, second = event == Pc ? d2 : d4;
            if (mode == 0) {
                s[p + "valmin"] = first;
            } else if (mode == 5 && second == 0x80) {
                s[p + "valmin"] = first;
                s["sw_Evert_checkBox"] = 1;
            } else {
                range(p + "valmin", p + "valmax", "sw_Evert_checkBox", first, second);
                if (event != Pc && first == second)
                    s["sw_Evert_checkBox"] = 1; // equal values read back as inverted
            }
        }
    } else {
        const QString p = event == Cc ? "hat_cc_comboBox_" : "hat_note_comboBox_";
        s[p + "chl"] = ch;
        s[p + "ctl"] = d1;
        s[p + "gain"] = byteAt(r, 16);
        s[p + "ql"] = byteAt(r, 20);
        range(p + "valmin", p + "valmax", "ht_Evert_checkBox", d3, d4);
        s["hat_trigger_level"] = byteAt(r, 17);
        s["hat_press_note"] = byteAt(r, 18);
        s["hat_release_note"] = byteAt(r, 19);
    }
    return s;
}

} // namespace

class TestRecordSequence : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDeviceEnumerator> bus;
    std::unique_ptr<PedalSimulator> device;
    std::unique_ptr<Widget> window;

    template <typename T = QWidget> T* child(const QString& name) { return formChild<T>(window.get(), name); }
    QComboBox* box(const QString& name) { return child<QComboBox>(name); }
    SerialPort* port() { return window->findChild<SerialPort*>(); }

    int shownValue(const QString& name)
    {
        if (name.endsWith(QLatin1String("_checkBox")))
            return child<QCheckBox>(name)->isChecked() ? 1 : 0;
        return box(name)->currentIndex();
    }

    // Lists the simulator as the product, connects and waits for the handshake.
    void connectAs(const QByteArray& product, const QByteArray& model)
    {
        device->setModelText(model);
        bus->plug(product, 0x1209, 0x7001, device->slavePath());
        port()->initPort();
        QCOMPARE(box("comboBox_ComDevices")->currentText(), QString::fromLatin1(product));
        child<QPushButton>("connectButton")->click();
        QVERIFY(port()->isOpen());
        QTRY_COMPARE(box("Pedal_Number")->count(), PedalSimulator::kPedals);
    }

    // Checks the record's slot and waits for its reply to be loaded.
    void check(int pedal, int message)
    {
        box("Pedal_Number")->setCurrentIndex(pedal);
        box("Message_Number")->setCurrentIndex(message);
        QSignalSpy replies(port(), &SerialPort::pedalMidiDataSignal);
        child<QPushButton>("checkButton_2")->click();
        QTRY_VERIFY(std::any_of(replies.cbegin(), replies.cend(), [](const QList<QVariant>& args) {
            return args.at(0).value<Protocol::MsgPackage>().cmdType == Protocol::QueryReply;
        }));
    }

    QPushButton* setButtonOfPage()
    {
        static const char* const buttons[] = {"setButton_6", "setButton_9", "setButton_7"};
        return child<QPushButton>(QLatin1String(buttons[child<QStackedWidget>("pedal_type_stack")->currentIndex()]));
    }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        bus = std::make_unique<FakeDeviceEnumerator>();
        device = std::make_unique<PedalSimulator>();
        device->setJackCount(PedalSimulator::kPedals);
        QVERIFY(device->start());
    }

    void init()
    {
        window = std::make_unique<Widget>();
        window->show();
    }

    void cleanup()
    {
        window.reset();
        bus->unplug(device->slavePath());
        device->resetStore();
    }

    void readSetReadBack_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QList<QByteArray>>("records");

        // Expression: a wide range then a narrow one below it (the order that used to
        // trip the range rules on the way), inverted ranges, 14-bit pitch bend with a
        // 16-bit trigger level, channel pressure twice.
        const QList<QByteArray> expression = {
            record({0, 0, 1, 1, Cc, 7, 0, 80, 127, 0, 60, 0, 0, 0, 40}),
            record({0, 1, 1, 2, Cc, 11, 0, 10, 50, 0, 90, 0, 0, 0, 50}),
            record({1, 2, 1, 3, Cc, 7, 0, 100, 20, 0, 70, 64, 36, 38, 30}),
            record({1, 3, 1, 9, Note, 60, 0, 10, 90, 0, 50, 0, 0, 0, 50}),
            record({2, 4, 1, 4, Note, 61, 0, 100, 120, 0, 20, 0, 0, 0, 77}),
            record({2, 5, 1, 5, PitchBend, 7, 117, 104, 24, 0, 70, 44, 40, 41, 45, 1}),
            record({3, 6, 1, 6, PitchBend, 117, 1, 24, 72, 0, 50, 0, 0, 0, 50}),
            record({3, 7, 1, 7, Pressure, 30, 90, 0, 0, 0, 55, 0, 0, 0, 60}),
            record({4, 8, 1, 8, Pressure, 100, 20, 0, 0, 0, 45, 5, 50, 51, 50}),
            record({4, 9, 1, 8, Pressure, 5, 10, 0, 0, 0, 50, 0, 0, 0, 50}),
            record({5, 10, 1, 0, Cc, 1, 0, 0, 64, 0, 100, 0, 0, 0, 0}),
        };
        // Switch: ranges in both orders and after each other, each trigger mode, the
        // data-less events and their modes.
        const QList<QByteArray> switches = {
            record({0, 0, 2, 1, Cc, 7, 0, 80, 127, 1}),
            record({0, 1, 2, 2, Cc, 8, 0, 10, 50, 1}),
            record({0, 2, 2, 3, Cc, 9, 0, 99, 0, 0}),
            record({1, 3, 2, 4, Note, 60, 0, 100, 20, 1}),
            record({1, 4, 2, 5, Note, 62, 0, 10, 50, 3}),
            record({1, 5, 2, 6, Note, 64, 0, 40, 40, 2}),
            record({2, 6, 2, 7, Pc, 5, 9, 0, 0, 1}),
            record({2, 7, 2, 8, Pc, 42, 0, 0, 0, 0}),
            record({2, 8, 2, 9, Pc, 90, 12, 0, 0, 4}),
            record({3, 9, 2, 0, Stop, 0, 0, 0, 0, 1}),
            record({3, 10, 2, 0, Start, 0, 0, 0, 0, 0}),
            record({3, 11, 2, 0, Continue, 0, 0, 0, 0, 0}),
            record({4, 12, 2, 0, Start, 0, 0, 0, 0, 1}),
            record({4, 13, 2, 10, Cc, 20, 0, 30, 90, 2}),
        };
        // Hi-hat: both events, a range below the one before, inverted.
        const QList<QByteArray> hat = {
            record({0, 0, 3, 1, Cc, 4, 0, 80, 127, 0, 90, 20, 40, 41, 30}),
            record({0, 1, 3, 2, Cc, 5, 0, 10, 50, 0, 40, 0, 0, 0, 70}),
            record({1, 2, 3, 3, Note, 46, 0, 90, 10, 0, 55, 0, 0, 0, 50}),
            record({1, 3, 3, 4, Note, 47, 0, 5, 6, 0, 50, 0, 0, 0, 20}),
            record({2, 4, 3, 5, Cc, 6, 0, 60, 61, 0, 50, 127, 127, 0, 50}),
        };
        // The long press and Tempo exist on the KX models only, and are read right at
        // connect time too (the first record of the row).
        const QList<QByteArray> kx = {
            record({0, 0, 2, 3, Cc, 7, 0, 30, 0x80, 5}),
            record({0, 1, 2, 0, Tempo, 0, 0, 1, 0xF4, 0}),
            record({0, 2, 2, 4, Note, 70, 0, 33, 0x80, 5}),
            record({0, 3, 2, 5, Pc, 17, 0x80, 0, 0, 5}),
            record({0, 4, 2, 6, Pc, 17, 30, 0, 0, 1}),
        };
        QList<QByteArray> all = expression + switches + hat;
        QList<QByteArray> mixed;
        for (int i = 0; i < all.size(); i += 3)
            mixed << all.at(i);
        for (int i = 1; i < all.size(); i += 3)
            mixed << all.at(i);
        // Unique slots for the mixed row: pedal 5..8 and every message in turn.
        for (int i = 0; i < mixed.size(); ++i) {
            mixed[i][6] = char(5 + i % 4);
            mixed[i][7] = char(i / 4);
        }
        QTest::newRow("ZRT-10 expression") << QByteArray("Quorvane ZRT-10") << QByteArray("ZRT-10") << expression;
        QTest::newRow("ZRT-20 switch") << QByteArray("Quorvane ZRT-20") << QByteArray("ZRT-20") << switches;
        QTest::newRow("ZRT-30 hi-hat") << QByteArray("Quorvane ZRT-30") << QByteArray("ZRT-30") << hat;
        QTest::newRow("KX-3 mixed types") << QByteArray("Quorvane KX-3") << QByteArray("KX-3") << mixed;
        QTest::newRow("KX-1 long press and Tempo") << QByteArray("Quorvane KX-1") << QByteArray("KX-1") << kx;
        QTest::newRow("KX-3 long press and Tempo") << QByteArray("Quorvane KX-3") << QByteArray("KX-3") << kx;
    }

    void readSetReadBack()
    {
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, model);
        QFETCH(QList<QByteArray>, records);
        for (const QByteArray& r : qAsConst(records))
            device->setRecord(byteAt(r, 6), byteAt(r, 7), r);

        ModalWatcher boxes("OK");
        boxes.answerAll();
        // The first record is also the slot the window reads by itself at connect time,
        // before the controller has named its model.
        connectAs(product, model);
        QTRY_COMPARE_WITH_TIMEOUT(box("pendal_type_comboBox0")->currentIndex(), byteAt(records.first(), 8) - 1,
                                  2000);
        QTest::qWait(200); // the identity exchange is over

        for (const QByteArray& stored : qAsConst(records)) {
            const int pedal = byteAt(stored, 6), message = byteAt(stored, 7);
            const QString slot = QStringLiteral("pedal %1 message %2").arg(pedal).arg(message);
            check(pedal, message);

            QString eventText;
            const Shown expected = expectedShown(stored, &eventText);
            QStringList wrong;
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
                if (shownValue(it.key()) != it.value())
                    wrong << QStringLiteral("%1 shows %2, stored %3").arg(it.key()).arg(shownValue(it.key())).arg(it.value());
            const QString selector = QStringList{"expression_comboBox0", "switch_comboBox0", "hat_comboBox0"}.at(
                byteAt(stored, 8) - 1);
            if (box(selector)->currentText() != eventText)
                wrong << QStringLiteral("%1 shows %2").arg(selector, box(selector)->currentText());
            QVERIFY2(wrong.isEmpty(), qPrintable(slot + ": " + wrong.join("; ")));

            // Set it back unchanged.
            const int before = boxes.history().size();
            setButtonOfPage()->click();
            QTRY_COMPARE(boxes.history().size(), before + 1);
            QCOMPARE(boxes.history().last().text, QString("Set pedal success!"));
            const QByteArray now = device->record(pedal, message);
            for (int i = 6; i < 23; ++i) {
                if (i == 21)
                    continue; // the curve's reach, below
                QVERIFY2(now.at(i) == stored.at(i),
                         qPrintable(QStringLiteral("%1: byte %2 was %3, Set wrote %4")
                                        .arg(slot)
                                        .arg(i)
                                        .arg(byteAt(stored, i))
                                        .arg(byteAt(now, i))));
            }
            if (byteAt(stored, 8) == 1) {
                // The expression curve's reach, from the values of the record itself.
                CurveModel::Inputs in;
                const bool pitch = byteAt(stored, 10) == PitchBend;
                const Shown shown = expectedShown(stored, &eventText);
                for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
                    if (it.key().endsWith("valmin") || it.key().endsWith("val1"))
                        in.minValue = it.value();
                    if (it.key().endsWith("valmax") || it.key().endsWith("val2"))
                        in.maxValue = it.value();
                }
                in.gainValue = byteAt(stored, 16) - 50;
                in.curveValue = byteAt(stored, 20) - 50;
                in.pitchBendMode = pitch;
                QCOMPARE(byteAt(now, 21), CurveModel::compute(in).reachPercent);
            }
        }
        // Nothing but the success boxes: no range warning, no adjusted value.
        for (const ModalWatcher::Seen& seen : boxes.history())
            QCOMPARE(seen.text, QString("Set pedal success!"));
    }

    // A byte outside its list leaves a valid entry and is named once; Set then sends
    // valid values, never 0xFF.
    void bytesOutsideTheLists()
    {
        device->setRecord(0, 1, record({0, 1, 2, 0, Stop, 0, 0, 0, 0, 5}));
        device->setRecord(0, 2, record({0, 2, 1, 20, Cc, 7, 0, 10, 200, 0, 50, 0, 0, 0, 50}));
        ModalWatcher boxes("OK");
        boxes.answerAll();
        connectAs("Quorvane ZRT-10", "ZRT-10");
        QTest::qWait(800); // the slot read at connect time and the identity exchange
        const int seenAtConnect = boxes.history().size();

        check(0, 1);
        QTRY_COMPARE(boxes.history().size(), seenAtConnect + 1);
        QCOMPARE(boxes.history().last().title, QString("Loaded values adjusted"));
        QVERIFY2(boxes.history().last().text.contains("Switch Stop: Trigger mode held 5"),
                 qPrintable(boxes.history().last().text));
        for (const char* mode : {"switch_cc_comboBox_mode", "switch_note_comboBox_mode", "switch_pc_comboBox_mode",
                                 "switch_stop_comboBox_mode", "switch_start_comboBox_mode",
                                 "switch_ctu_comboBox_mode", "switch_tempo_comboBox_mode"})
            QVERIFY2(box(mode)->currentIndex() >= 0, mode);
        setButtonOfPage()->click();
        QTRY_COMPARE(boxes.history().last().text, QString("Set pedal success!"));
        QCOMPARE(byteAt(device->record(0, 1), 15), 0);

        check(0, 2);
        QTRY_VERIFY(boxes.history().last().title == QString("Loaded values adjusted"));
        const QString text = boxes.history().last().text;
        QVERIFY2(text.contains("Expression CC: Channel held 20") && text.contains("Expression CC: Maximum value held 200"),
                 qPrintable(text));
        QCOMPARE(box("expression_cc_comboBox_chl")->currentIndex(), 0);
        QCOMPARE(box("expression_cc_comboBox_ctl")->currentIndex(), 7);
    }

    // A controller that announces no jacks leaves no pedal number: Set names the empty
    // field and sends nothing.
    void setRefusesAnEmptyField()
    {
        device->setJackCount(0);
        ModalWatcher boxes("OK");
        boxes.answerAll();
        device->setModelText("ZRT-10");
        bus->plug("Quorvane ZRT-10", 0x1209, 0x7001, device->slavePath());
        port()->initPort();
        child<QPushButton>("connectButton")->click();
        QTest::qWait(800);
        device->setJackCount(PedalSimulator::kPedals);
        QCOMPARE(box("Pedal_Number")->count(), 0);
        const int sets = device->setRequests().size();
        const int before = boxes.history().size();
        child<QPushButton>("setButton_6")->click();
        QCOMPARE(boxes.history().size(), before + 1);
        QCOMPARE(boxes.history().last().title, QString("Set"));
        QVERIFY2(boxes.history().last().text.contains("Pedal number"), qPrintable(boxes.history().last().text));
        QTest::qWait(100);
        QCOMPARE(device->setRequests().size(), sets);
    }

    // Delete clears every slot of the pedal: it asks first, Cancel being the default,
    // and the page buttons wait for a connection.
    void deleteAsksFirst()
    {
        for (const char* button : {"pushButton", "pushButton_2", "pushButton_3"})
            QVERIFY2(!child<QPushButton>(button)->isEnabled(), button);
        connectAs("Quorvane ZRT-10", "ZRT-10");
        for (const char* button : {"pushButton", "pushButton_2", "pushButton_3"})
            QVERIFY2(child<QPushButton>(button)->isEnabled(), button);
        QByteArray changed = PedalSimulator::defaultRecord(2, 11);
        changed[13] = 0x22;
        device->setRecord(2, 11, changed);
        box("Pedal_Number")->setCurrentIndex(2);

        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        ModalWatcher cancel([&](QWidget* dialog) {
            auto* ask = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(ask);
            QCOMPARE(ask->text(), QString("Delete all messages of pedal 3?"));
            defaultButton = ask->standardButton(ask->defaultButton());
            ask->button(QMessageBox::Cancel)->click();
        });
        child<QPushButton>("pushButton")->click();
        QVERIFY(cancel.waitHandled());
        QCOMPARE(defaultButton, QMessageBox::Cancel);
        QTest::qWait(100);
        QCOMPARE(device->record(2, 11), changed);

        ModalWatcher ok("OK");
        ok.answerAll();
        child<QPushButton>("pushButton_3")->click();
        QTRY_COMPARE(ok.history().size(), 2);
        QCOMPARE(ok.history().at(1).text, QString("Delete message success!"));
        QCOMPARE(device->record(2, 11), PedalSimulator::defaultRecord(2, 11));

        child<QPushButton>("connectButton")->click(); // disconnect
        for (const char* button : {"pushButton", "pushButton_2", "pushButton_3"})
            QVERIFY2(!child<QPushButton>(button)->isEnabled(), button);
    }

    // A release that never reached the editor (a modal box took it) must not leave the
    // drag on; a refused pick afterwards goes back to the dragged value.
    void dragEndsWithoutItsRelease()
    {
        connectAs("Quorvane ZRT-10", "ZRT-10");
        QTest::qWait(800);
        window->setAdvancedControlsVisible(true);
        MyCustomPlot* plot = window->expressionPlot;
        QVERIFY(plot);
        window->findChild<QScrollArea*>(QStringLiteral("scrollArea"))->ensureWidgetVisible(plot, 0, 0);
        QCoreApplication::processEvents();
        plot->replot();
        const QPointF start = (plot->maxHandle->topLeft->pixelPosition() + plot->maxHandle->bottomRight->pixelPosition()) / 2;
        const QPoint end(int(start.x()), qRound(plot->yAxis->coordToPixel(99)));
        const QPoint endInWindow = plot->mapTo(window.get(), end);
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, plot->mapTo(window.get(), start.toPoint()));
        QTest::mouseMove(window->windowHandle(), endInWindow);
        QVERIFY(window->handleMoving);
        const int dragged = box("expression_cc_comboBox_valmax")->currentIndex();
        QVERIFY2(dragged > 90 && dragged < 110, qPrintable(QString::number(dragged)));

        // The pointer moves on with the button up: the release went elsewhere.
        QMouseEvent hover(QEvent::MouseMove, QPointF(end.x(), end.y() + 40), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &hover);
        QVERIFY(!window->handleMoving);
        QCOMPARE(box("expression_cc_comboBox_valmax")->currentIndex(), dragged);

        // The page rules are on again, and a refused maximum restores the dragged one.
        ModalWatcher boxes("OK");
        boxes.answerAll();
        box("expression_cc_comboBox_valmin")->setCurrentIndex(50);
        box("expression_cc_comboBox_valmax")->setCurrentIndex(10);
        QCOMPARE(boxes.history().size(), 1);
        QCOMPARE(box("expression_cc_comboBox_valmax")->currentIndex(), dragged);
        QCOMPARE(box("expression_cc_comboBox_valmin")->currentIndex(), 50);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, endInWindow);
    }

    // Each connection starts from its own controller: capability value, Tempo and the
    // long press follow the controller connected now, also after an unplug.
    void everyConnectionStartsFresh()
    {
        device->setCapabilityReport(2);
        connectAs("Quorvane KX-3", "KX-3");
        QTRY_COMPARE(port()->deviceCaps, 2);
        QCOMPARE(box("switch_comboBox0")->findText("Tempo"), 6);
        QCOMPARE(box("switch_cc_comboBox_mode")->findText("LongPress"), 5);
        const QString unplugged = device->slavePath();
        device->hangUp();
        QTRY_VERIFY(!port()->isOpen());
        bus->unplug(unplugged);
        device->setCapabilityReport(-1);
        QVERIFY(device->start());
        connectAs("Quorvane ZRT-10", "ZRT-10");
        QTest::qWait(800);
        QCOMPARE(port()->deviceCaps, -1);
        QCOMPARE(box("switch_comboBox0")->findText("Tempo"), -1);
        QCOMPARE(box("switch_cc_comboBox_mode")->findText("LongPress"), -1);
    }
};

QTEST_MAIN(TestRecordSequence)
#include "tst_record_sequence.moc"
