// The pedal pictures of the live monitor: how they are built, the angles the play
// operations give for a value and the editor's range, the switch animations, and
// fitting the scenes into their views on show, resize and page change.
#include "app/widget.h"
#include "support/modal_watcher.h"
#include "support/fake_device_enumerator.h"
#include "engine/upgrade/download_server.h"
#include "support/window_fixture.h"

#include "monitor_probe.h"

#include <QComboBox>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QStandardItem>
#include <QTest>
#include <QVector3D>

#include <cmath>
#include <memory>

using namespace MonitorProbe;

using Indexes = QList<QPair<QString, int>>; // (combo box, index), set without notifying
Q_DECLARE_METATYPE(Indexes)

namespace {

constexpr double unchanged = 1000; // expected angle: the play call changes nothing
constexpr double sentinel = 42;

bool near(double actual, double expected)
{
    return std::abs(actual - expected) < 1e-3;
}

} // namespace

// Data-driven QtTest cases against a real Widget. Each test drives the window's play slots or its
// combo boxes, then inspects the graphics items, rotations, animations and view transforms reached
// through the MonitorProbe helpers.
class TestPedalViews : public QObject
{
    Q_OBJECT

private:
    // Constructed with the test object, before init() makes any Widget, and kept until the test
    // object goes away.
    FakeDeviceEnumerator bus;
    std::unique_ptr<Widget> window;
    // Lets init() tell a new data row of the same test function, which keeps the window, from a
    // new test function, which gets a fresh one.
    QString windowFor; // the test function the window was made for

    // Searches all descendants of the window by object name.
    QComboBox* box(const QString& name) { return window->findChild<QComboBox*>(name); }

    // Sets each named combo box with its signals blocked, so the window's slots don't react and
    // the other controls the row has set stay as they are. The read-back fails the row when the
    // box has too few items, since the current index then differs from the one asked for.
    void setQuietly(const Indexes& indexes)
    {
        for (const auto& entry : indexes) {
            QComboBox* b = box(entry.first);
            // A missing box fails the test with its name as the message.
            QVERIFY2(b, qPrintable(entry.first));
            const QSignalBlocker quiet(b);
            b->setCurrentIndex(entry.second);
            QCOMPARE(b->currentIndex(), entry.second);
        }
    }

    // Returns the single running animation among the children of the switch rotation. It returns
    // null when none runs or when more than one runs, so QVERIFY(runningSwitchAnimation()) asserts
    // that exactly one runs.
    QPropertyAnimation* runningSwitchAnimation()
    {
        QPropertyAnimation* found = nullptr;
        const QList<QPropertyAnimation*> all = switchRotation(window.get())->findChildren<QPropertyAnimation*>();
        for (QPropertyAnimation* a : all) {
            if (a->state() == QAbstractAnimation::Running) {
                if (found)
                    return nullptr; // more than one
                found = a;
            }
        }
        return found;
    }

    // The scene rectangle drawn inside the viewport, filling it in one direction.
    static bool fits(QGraphicsView* view)
    {
        // Scene rectangle in viewport pixels, taken through the view's current transform.
        const QRectF shown = view->mapFromScene(view->sceneRect()).boundingRect();
        const QRect port = view->viewport()->rect();
        // A viewport of a few pixels, as before layout, makes the ratios meaningless, so it counts
        // as not fitting and QTRY_VERIFY keeps waiting.
        if (port.width() < 10 || port.height() < 10)
            return false;
        // fill is the larger of the width and height ratios. Example: a 400 × 200 viewport showing
        // the 410 × 163 scene scaled to 400 × 159 gives max(1.0, 0.795) = 1.0. The fill must be
        // within a few percent of 1, and the rectangle must lie inside the viewport with one pixel
        // of slack for rounding.
        const double fill = std::max(shown.width() / port.width(), shown.height() / port.height());
        return fill > 0.97 && fill < 1.01 && shown.left() >= -1 && shown.right() <= port.width() + 1
               && shown.top() >= -1 && shown.bottom() <= port.height() + 1;
    }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        // Update and firmware checks go nowhere: nothing on this port answers.
        DownloadServer::setBaseAddressForTesting(QStringLiteral("https://127.0.0.1:9"));
    }

    // A fresh window per test function; the rows of a data-driven test share it and
    // each row sets every control it depends on.
    void init()
    {
        // Later data rows of the same function keep the window. A failure nulls it in cleanup(),
        // so the next row still gets a fresh one.
        if (window && windowFor == QLatin1String(QTest::currentTestFunction()))
            return;
        window = std::make_unique<Widget>();
        windowFor = QLatin1String(QTest::currentTestFunction());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        visitEveryPedalType(window.get());
    }

    void cleanup()
    {
        // A failed test may leave controls or animations in any state. Dropping the window makes
        // init() build a new one, even for the next row of the same function.
        if (QTest::currentTestFailed())
            window.reset();
    }

    void cleanupTestCase() { window.reset(); }

    // Each pedal page with its expected values: scene top, moving pixmap size and position, and
    // resting rotation (3 degrees for the hi-hat, 0 for the others).
    void scenesAreBuilt_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<double>("top");
        QTest::addColumn<QSizeF>("pedalSize");
        QTest::addColumn<QPointF>("pedalPos");
        QTest::addColumn<double>("angle");
        QTest::newRow("expression") << "widget_4" << -48.9 << QSizeF(328, 130) << QPointF(-164, -25) << 0.0;
        QTest::newRow("switch") << "widget_5" << -35.86 << QSizeF(217, 68) << QPointF(-63.5, -20) << 0.0;
        QTest::newRow("hi-hat") << "widget_7" << -32.6 << QSizeF(360, 138) << QPointF(-180, -33) << 3.0;
    }
    void scenesAreBuilt()
    {
        QFETCH(QString, container);
        QFETCH(double, top);
        QFETCH(QSizeF, pedalSize);
        QFETCH(QPointF, pedalPos);
        QFETCH(double, angle);

        QGraphicsView* v = view(window.get(), qPrintable(container));
        QVERIFY(v);
        QCOMPARE(v->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(v->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Only the top differs between pages. Left −205 and width 410 centre each scene on x = 0;
        // for example, the expression scene spans x −205..205 and y −48.9..114.1.
        QVERIFY(near(v->sceneRect().top(), top));
        QCOMPARE(v->sceneRect().left(), -205.0);
        QCOMPARE(v->sceneRect().size(), QSizeF(410, 163));
        QCOMPARE(v->scene()->backgroundBrush().color(), QColor(190, 190, 190, 128));

        // The base (a plain pixmap item, 328 x 130, centred) is drawn over the pedal.
        QGraphicsPixmapItem* base = nullptr;
        // The scene must hold exactly two items, so any pixmap item that is not the moving pedal
        // is taken as the base.
        MyPixmapItem* moving = pedal(window.get(), qPrintable(container));
        const QList<QGraphicsItem*> items = v->scene()->items();
        for (QGraphicsItem* item : items) {
            auto* pixmapItem = dynamic_cast<QGraphicsPixmapItem*>(item);
            if (pixmapItem && pixmapItem != moving)
                base = pixmapItem;
        }
        QVERIFY(base && moving);
        QCOMPARE(items.size(), 2);
        QCOMPARE(base->pixmap().size(), QSize(328, 130));
        // Position (−164, 0) with width 328 centres the base on x = 0, like the scene.
        QCOMPARE(base->pos(), QPointF(-164, 0));
        QVERIFY(base->zValue() > moving->zValue());
        QCOMPARE(QSizeF(moving->pixmap().size()), pedalSize);
        QCOMPARE(moving->pos(), pedalPos);
        QCOMPARE(moving->rotation(), angle);
    }

    // The switch plate turns about its centre: the centre stays where it is at any angle.
    void switchHingesAtItsCentre()
    {
        MyPixmapItem* plate = switchPedal(window.get());
        QGraphicsRotation* rotation = switchRotation(window.get());
        // Turning about the z axis is an in-plane turn of the pixmap.
        QCOMPARE(rotation->axis(), QVector3D(0, 0, 1));
        // Both points are taken in scene coordinates before the turn. After 8 degrees the centre
        // must map to the same scene point while a corner moves; with the origin at the top-left
        // corner it would be the other way round.
        const QPointF centre = plate->mapToScene(plate->boundingRect().center());
        const QPointF corner = plate->mapToScene(plate->boundingRect().topLeft());
        rotation->setAngle(8);
        QVERIFY(near(plate->mapToScene(plate->boundingRect().center()).x(), centre.x()));
        QVERIFY(near(plate->mapToScene(plate->boundingRect().center()).y(), centre.y()));
        QVERIFY(!near(plate->mapToScene(plate->boundingRect().topLeft()).y(), corner.y()));
    }

    // Rows expect angle = 15 × (max − value) / (max − min), with the bounds taken in either order
    // and the result held in 0..15. For example, 60 in 20..100 gives 15 × 40 / 80 = 7.5, and 300
    // in 0..127 gives 0.
    void expressionAngles_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<Indexes>("ranges");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("angle");

        const Indexes cc = {{"expression_cc_comboBox_valmin", 0}, {"expression_cc_comboBox_valmax", 127}};
        QTest::newRow("CC 0 released") << 0 << cc << "0" << 15.0;
        QTest::newRow("CC 127 pressed") << 0 << cc << "127" << 0.0;
        QTest::newRow("CC 64") << 0 << cc << "64" << 7.44094;
        QTest::newRow("above the range") << 0 << cc << "300" << 0.0;
        QTest::newRow("below a raised range")
            << 0 << Indexes{{"expression_cc_comboBox_valmin", 20}, {"expression_cc_comboBox_valmax", 100}} << "5"
            << 15.0;
        QTest::newRow("inside a raised range")
            << 0 << Indexes{{"expression_cc_comboBox_valmin", 20}, {"expression_cc_comboBox_valmax", 100}} << "60"
            << 7.5;
        QTest::newRow("range given upside down")
            << 0 << Indexes{{"expression_cc_comboBox_valmin", 100}, {"expression_cc_comboBox_valmax", 20}} << "40"
            << 11.25;
        // Both non-numeric texts expect 15, the angle for value 0.
        QTest::newRow("placeholder counts as 0") << 0 << cc << "--" << 15.0;
        QTest::newRow("note and name count as 0") << 0 << cc << "60/C3" << 15.0;
        // Equal bounds leave no width to divide by; the row expects the rotation to keep the
        // sentinel.
        QTest::newRow("equal bounds change nothing")
            << 0 << Indexes{{"expression_cc_comboBox_valmin", 50}, {"expression_cc_comboBox_valmax", 50}} << "10"
            << unchanged;
        // The CC bounds are set equal, so a NOTE event that read them would leave the sentinel.
        // Its own 0..100 range gives 15 × 75 / 100 = 11.25.
        QTest::newRow("NOTE reads its own range")
            << 1 << Indexes{{"expression_note_comboBox_valmin", 0}, {"expression_note_comboBox_valmax", 100},
                            {"expression_cc_comboBox_valmin", 50}, {"expression_cc_comboBox_valmax", 50}}
            << "25" << 11.25;
        // 15 × (16383 − 8192) / 16383 = 7.49954.
        QTest::newRow("Pitch Bend centre")
            << 2 << Indexes{{"expression_pitch_comboBox_valmin", 0}, {"expression_pitch_comboBox_valmax", 16383}}
            << "8192" << 7.49954;
        QTest::newRow("Channel Pressure")
            << 3 << Indexes{{"expression_ch_comboBox_val1", 0}, {"expression_ch_comboBox_val2", 80}} << "20"
            << 11.25;
        QTest::newRow("Channel Pressure, equal bounds")
            << 3 << Indexes{{"expression_ch_comboBox_val1", 30}, {"expression_ch_comboBox_val2", 30}} << "20"
            << unchanged;
    }
    void expressionAngles()
    {
        QFETCH(int, event);
        QFETCH(Indexes, ranges);
        QFETCH(QString, text);
        QFETCH(double, angle);

        // Set with signals on, unlike the range boxes, so the window reacts to the event change as
        // it would for a user.
        box("expression_comboBox0")->setCurrentIndex(event);
        setQuietly(ranges);
        MyPixmapItem* item = expressionPedal(window.get());
        // Any angle the call computes differs from this preset, so a call that does nothing shows
        // up.
        item->setRotation(sentinel);
        QStandardItem value(text);
        window->pedal_play_ex(&value);
        // When the comparison fails, the message shows the actual angle to five places.
        QVERIFY2(near(item->rotation(), angle == unchanged ? sentinel : angle),
                 qPrintable(QString::number(item->rotation(), 'f', 5)));
        // The pivot is checked only where the call turned the item.
        if (angle != unchanged) {
            const QRectF b = item->boundingRect();
            // The expression pedal turns about a point 65 % across its pixmap and halfway down.
            QCOMPARE(item->transformOriginPoint(), QPointF(0.65 * b.width(), 0.5 * b.height()));
        }
        window->pedal_play_ex(nullptr); // ignored
    }

    // Rows expect 3 degrees for value 0, and otherwise −5 × (value − min) / (max − min) with no
    // clamping. For example, 1 in 0..127 gives −0.03937, and 120 in 20..100 gives −5 × 100 / 80 =
    // −6.25.
    void hiHatAngles_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<Indexes>("ranges");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("angle");

        const Indexes cc = {{"hat_cc_comboBox_valmin", 0}, {"hat_cc_comboBox_valmax", 127}};
        QTest::newRow("rest at 0") << 0 << cc << "0" << 3.0;
        QTest::newRow("placeholder rests") << 0 << cc << "--" << 3.0;
        QTest::newRow("1") << 0 << cc << "1" << -0.03937;
        QTest::newRow("127 closed") << 0 << cc << "127" << -5.0;
        QTest::newRow("inside a raised range")
            << 0 << Indexes{{"hat_cc_comboBox_valmin", 20}, {"hat_cc_comboBox_valmax", 100}} << "60" << -2.5;
        QTest::newRow("above a range is not limited")
            << 0 << Indexes{{"hat_cc_comboBox_valmin", 20}, {"hat_cc_comboBox_valmax", 100}} << "120" << -6.25;
        // With equal bounds, even value 0 expects no change at all, not the 3-degree rest.
        QTest::newRow("equal bounds change nothing")
            << 0 << Indexes{{"hat_cc_comboBox_valmin", 40}, {"hat_cc_comboBox_valmax", 40}} << "0" << unchanged;
        // The CC bounds are made equal, so reading them would leave the sentinel. The note range
        // 0..100 gives −5 × 50 / 100 = −2.5.
        QTest::newRow("NOTE reads its own range")
            << 1 << Indexes{{"hat_note_comboBox_valmin", 0}, {"hat_note_comboBox_valmax", 100},
                            {"hat_cc_comboBox_valmin", 40}, {"hat_cc_comboBox_valmax", 40}}
            << "50" << -2.5;
    }
    void hiHatAngles()
    {
        QFETCH(int, event);
        QFETCH(Indexes, ranges);
        QFETCH(QString, text);
        QFETCH(double, angle);

        box("hat_comboBox0")->setCurrentIndex(event);
        setQuietly(ranges);
        MyPixmapItem* item = hiHatPedal(window.get());
        item->setRotation(sentinel);
        QStandardItem value(text);
        window->pedal_play_ht(&value);
        QVERIFY2(near(item->rotation(), angle == unchanged ? sentinel : angle),
                 qPrintable(QString::number(item->rotation(), 'f', 5)));
        // Unlike the expression test, the pivot is checked in every row, including the unchanged
        // one.
        const QRectF b = item->boundingRect();
        // The hi-hat turns about a point 88 % across and 80 % down its pixmap.
        QCOMPARE(item->transformOriginPoint(), QPointF(0.88 * b.width(), 0.8 * b.height()));
    }

    // Mode 2 rows expect an animation from the current angle to 8 × (value − low) / (high − low),
    // with the bounds taken in either order and no upper limit. For example, 64 in 0..127 gives
    // 4.0315 and 96 in 0..64 gives 12; equal bounds 50..50 give 8 above and 0 below. Other modes
    // expect a 400 ms tap from 8 back to 0.
    void switchAnimations_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Indexes>("ranges");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("duration");

        const Indexes cc = {{"switch_cc_comboBox_valmin", 0}, {"switch_cc_comboBox_valmax", 127}};
        // Mode index 2 follows the value; from = the angle the rotation has before.
        QTest::newRow("mode 2, 127") << 0 << 2 << cc << "127" << 3.0 << 8.0 << 150;
        QTest::newRow("mode 2, 0") << 0 << 2 << cc << "0" << 3.0 << 0.0 << 150;
        QTest::newRow("mode 2, 64") << 0 << 2 << cc << "64" << 3.0 << 4.03150 << 150;
        QTest::newRow("mode 2, above the range, not limited")
            << 0 << 2 << Indexes{{"switch_cc_comboBox_valmin", 0}, {"switch_cc_comboBox_valmax", 64}} << "96" << 3.0
            << 12.0 << 150;
        QTest::newRow("mode 2, value at a minimum above the maximum")
            << 0 << 2 << Indexes{{"switch_cc_comboBox_valmin", 100}, {"switch_cc_comboBox_valmax", 20}} << "100"
            << 3.0 << 8.0 << 150;
        QTest::newRow("mode 2, value at a maximum below the minimum")
            << 0 << 2 << Indexes{{"switch_cc_comboBox_valmin", 100}, {"switch_cc_comboBox_valmax", 20}} << "20"
            << 3.0 << 0.0 << 150;
        QTest::newRow("mode 2, empty range, above")
            << 0 << 2 << Indexes{{"switch_cc_comboBox_valmin", 50}, {"switch_cc_comboBox_valmax", 50}} << "60"
            << 3.0 << 8.0 << 150;
        QTest::newRow("mode 2, empty range, below")
            << 0 << 2 << Indexes{{"switch_cc_comboBox_valmin", 50}, {"switch_cc_comboBox_valmax", 50}} << "40"
            << 3.0 << 0.0 << 150;
        QTest::newRow("mode 2, PC reads its own range")
            << 1 << 2 << Indexes{{"switch_pc_comboBox_valmin", 0}, {"switch_pc_comboBox_valmax", 32}} << "16"
            << 3.0 << 4.0 << 150;
        QTest::newRow("mode 2, NOTE reads its own range")
            << 2 << 2 << Indexes{{"switch_note_comboBox_valmin", 10}, {"switch_note_comboBox_valmax", 20}} << "15"
            << 3.0 << 4.0 << 150;
        // Stop (event 3) sets no range boxes and expects the full 8.
        QTest::newRow("mode 2, Stop has no range") << 3 << 2 << Indexes() << "0" << 3.0 << 8.0 << 150;
        // Tap rows start at 8 although the rotation is set to 3, and the value plays no part in
        // them.
        QTest::newRow("Single taps") << 0 << 0 << cc << "64" << 8.0 << 0.0 << 400;
        QTest::newRow("Toggle taps") << 0 << 1 << cc << "127" << 8.0 << 0.0 << 400;
        QTest::newRow("Increase taps") << 0 << 3 << cc << "0" << 8.0 << 0.0 << 400;
    }
    void switchAnimations()
    {
        QFETCH(int, event);
        QFETCH(int, mode);
        QFETCH(Indexes, ranges);
        QFETCH(QString, text);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, duration);

        {
            // An event without the mode shown tells the user which mode it uses.
            ModalWatcher told("OK");
            // Answers every modal dialog shown while the watcher lives. The short wait gives a
            // message box time to appear, and leaving the block ends the watcher before the mode
            // box is touched.
            told.answerAll();
            box("switch_comboBox0")->setCurrentIndex(event);
            QTest::qWait(20);
        }
        // Set with signals on so the window applies the mode. The read-back fails the row when the
        // box has no such index.
        box("switch_cc_comboBox_mode")->setCurrentIndex(mode);
        QCOMPARE(box("switch_cc_comboBox_mode")->currentIndex(), mode);
        setQuietly(ranges);
        QGraphicsRotation* rotation = switchRotation(window.get());
        // Known starting angle, which the mode 2 rows expect as the animation's start value.
        rotation->setAngle(3);

        QStandardItem value(text);
        window->pedal_play_sw(&value);
        QPropertyAnimation* animation = runningSwitchAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->targetObject(), rotation);
        QCOMPARE(animation->propertyName(), QByteArray("angle"));
        QCOMPARE(animation->duration(), duration);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutQuad);
        QVERIFY(near(animation->startValue().toDouble(), from));
        QVERIFY2(near(animation->endValue().toDouble(), to), qPrintable(animation->endValue().toString()));

        // The QPointer turns null once the animation deletes itself. The final angle must then
        // equal the end value, which shows the animation ran to completion.
        QPointer<QPropertyAnimation> done(animation);
        QTRY_VERIFY_WITH_TIMEOUT(done.isNull(), 2000); // deletes itself
        QVERIFY(near(rotation->angle(), to));
    }

    // A new value takes over a movement under way instead of fighting it.
    void switchValueTakesOver()
    {
        // A tap in the mode the fresh window starts with, followed at once by a mode 2 value of
        // 127.
        QStandardItem tap("0");
        window->pedal_play_sw(&tap);
        box("switch_cc_comboBox_mode")->setCurrentIndex(2);
        QStandardItem full("127");
        window->pedal_play_sw(&full);
        // With two animations running, runningSwitchAnimation() would return null, so the tap's
        // animation must no longer run beside the new one.
        QVERIFY(runningSwitchAnimation()); // exactly one
        QTRY_VERIFY(!runningSwitchAnimation());
        // 450 ms outlasts the 400 ms tap, so a tap still finishing would have left 0 instead of
        // the 8 that 127 gives.
        QTest::qWait(450);
        QVERIFY(near(switchRotation(window.get())->angle(), 8));
    }

    // A new window decodes only the picture it shows. The others come when the user
    // picks their pedal type, or with the first live value that moves them, and fit.
    void hiddenPedalTypesGetTheirPictures()
    {
        // Replaces the window init() prepared, so the checks below see a window straight from
        // construction.
        window.reset();
        window = std::make_unique<Widget>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(expressionPedal(window.get()));
        QVERIFY(!view(window.get(), "widget_5"));
        QVERIFY(!view(window.get(), "widget_7"));

        // Index 2 is the hi-hat page, whose view is widget_7, as in scenesFitTheirViews_data.
        box("pendal_type_comboBox0")->setCurrentIndex(2);
        QVERIFY(hiHatPedal(window.get()));
        QCOMPARE(hiHatPedal(window.get())->rotation(), 3.0);
        QTRY_VERIFY(fits(view(window.get(), "widget_7")));
        QVERIFY(!view(window.get(), "widget_5"));

        window->processPedalUploadCmd(QByteArray::fromHex("00FA0000")); // Start taps the switch
        // The switch picture must exist and animate while the hi-hat page is still shown. Picking
        // page 1 afterwards must fit it to its view.
        QVERIFY(switchRotation(window.get()));
        QVERIFY(runningSwitchAnimation());
        box("pendal_type_comboBox0")->setCurrentIndex(1);
        QTRY_VERIFY(fits(view(window.get(), "widget_5")));
    }

    // Every page's picture fits its view after the window is shown, resized or the
    // page changes, with the layout settled.
    void scenesFitTheirViews_data()
    {
        // Page index of pendal_type_comboBox0 and the container of the view that page shows.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("container");
        QTest::newRow("expression") << 0 << "widget_4";
        QTest::newRow("switch") << 1 << "widget_5";
        QTest::newRow("hi-hat") << 2 << "widget_7";
    }
    void scenesFitTheirViews()
    {
        QFETCH(int, page);
        QFETCH(QString, container);
        QGraphicsView* v = view(window.get(), qPrintable(container));

        // Large size first, so the later, smaller size must change the scale.
        window->resize(1400, 1000);
        box("pendal_type_comboBox0")->setCurrentIndex(page);
        QTRY_VERIFY(fits(v));
        // m11 is the horizontal scale factor of the view transform.
        const double wide = v->transform().m11();

        window->resize(820, 600);
        QTRY_VERIFY(fits(v));
        // An unchanged scale would mean the fit was not redone on resize.
        QVERIFY(v->transform().m11() != wide);

        // The smallest window still shows the whole picture.
        window->resize(window->minimumSize());
        QTRY_VERIFY(fits(v));
        // Centre alignment keeps the picture centred along the direction it does not fill.
        QCOMPARE(v->alignment(), Qt::AlignCenter);
    }
};

QTEST_MAIN(TestPedalViews)
#include "tst_pedal_views.moc"
