// Reading the window: text contrast measured from rendered pixels, visible drop-down
// arrows, scrollable long popups, a clean start without style warnings.
#include "app/widget.h"
#include "support/fake_device_enumerator.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Relative luminance of a colour, from 0 for black to 1 for white: each channel is linearised,
// then weighted, with green counting most and blue least. Alpha plays no part.
double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double x = v / 255.0;
        // Small values lie on the linear segment. Above the 0.03928 threshold the power curve
        // applies: 128 gives x ≈ 0.502, and ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    // The result always lies between 1 (same colour) and 21: white on black gives (1 + 0.05) / (0
    // + 0.05) = 21. Argument order does not matter, because the lighter luminance always goes on
    // top.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text's contrast inside a rectangle of a rendered image: the background is the
// most common colour there, the text the colour that stands out most from it (the full
// colour of a glyph's stroke; anti-aliased edges only lie between the two).
double textContrast(const QImage& image, const QRect& area)
{
    // Keys are opaque colours. OR-ing in the alpha bits makes pixels that differ only in alpha
    // count as one colour.
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. An area wholly outside leaves counts empty, so
    // background stays 0 and the result is 1, which fails every threshold.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb background = 0;
    int most = -1;
    // On a tie, the colour met first in the hash's iteration order becomes the background, and
    // that order is unspecified.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // Starting at 1 matches a colour compared with itself, so an area of one colour yields exactly
    // 1.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

// Holds every message since capture was installed, one per line, for noStyleWarningsAtStart to
// search.
QString captured;
QtMessageHandler previousHandler = nullptr;
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    captured += message + QLatin1Char('\n');
    // Forwarding keeps the messages in the test output as they would have been without capture.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TestLegibility : public QObject
{
    Q_OBJECT

private:
    // Declared before window, so it is destroyed after the window.
    FakeDeviceEnumerator devices;
    // Kept in a unique_ptr so cleanupTestCase can destroy the window while capture is still
    // installed, then restore the old handler.
    std::unique_ptr<Widget> window;

    // The text rectangle of a widget that shows text, in window coordinates; empty when none.
    QRect textArea(QWidget* w)
    {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->pixmap(Qt::ReturnByValue).isNull() ? label->text() : QString();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* box = qobject_cast<QComboBox*>(w))
            text = box->currentText();
        // Blank texts and any text containing '<' yield an empty rectangle, so such widgets are
        // not measured.
        if (text.trimmed().isEmpty() || text.contains('<'))
            return {};
        // Covers the whole widget, not only its glyphs, so the background found is the widget's
        // own fill and padding.
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    }

    // Every shown, enabled text on the current pages reaches 4.5:1 (disabled controls
    // are exempt, as in the usual accessibility rules).
    void checkContrastOfVisibleTexts(const QString& page)
    {
        // A short wait lets a page switch repaint before the window is grabbed.
        QTest::qWait(50);
        const QImage image = window->grab().toImage();
        int measured = 0;
        const auto widgets = window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            // Hidden, disabled and fully covered widgets are skipped.
            if (!w->isVisibleTo(window.get()) || !w->isEnabled() || w->visibleRegion().isEmpty())
                continue;
            const QRect area = textArea(w);
            if (area.isEmpty())
                continue;
            ++measured;
            const double ratio = textContrast(image, area);
            QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2 \"%3\" measures %4:1")
                                                  .arg(page, w->objectName(), w->property("text").toString())
                                                  .arg(ratio, 0, 'f', 2)));
        }
        // Keeps the test from passing when nearly every widget was skipped and little was
        // measured.
        QVERIFY(measured > 10);
    }

private slots:
    void initTestCase()
    {
        // Installed before applyApplicationLook and before the window is built, so warnings raised
        // while the look is applied are captured.
        previousHandler = qInstallMessageHandler(capture);
        applyApplicationLook();
        window = std::make_unique<Widget>();
        window->resize(1000, 850);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanupTestCase()
    {
        window.reset();
        qInstallMessageHandler(previousHandler);
    }

    // QTest runs slots in declaration order, so this sees only the messages from initTestCase.
    void noStyleWarningsAtStart() { QVERIFY2(!captured.contains("Unknown property"), qPrintable(captured)); }

    void textsReachContrast_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("expression") << 0;
        QTest::newRow("switch") << 1;
        QTest::newRow("hi-hat") << 2;
    }
    void textsReachContrast()
    {
        QFETCH(int, page);
        auto* stack = window->findChild<QStackedWidget*>("pedal_type_stack");
        stack->setCurrentIndex(page);
        // The data tag names the page in failure messages.
        checkContrastOfVisibleTexts(QTest::currentDataTag());
        // Page 0 is put back so later tests start from the same page whichever row ran last.
        stack->setCurrentIndex(0);
    }

    void comboBoxesShowAnArrow()
    {
        // The arrow is drawn at the right end of the box: that strip is not all one colour.
        auto* box = window->findChild<QComboBox*>("Message_Number");
        const QImage image = box->grab().toImage();
        // A 120×30 box gives QRect(102, 2, 16, 26): a 16 px strip ending 2 px before the right
        // edge, kept 2 px off the top and bottom.
        const QRect arrow(image.width() - 18, 2, 16, image.height() - 4);
        // The arrow needs 3:1, a lower bar than the 4.5:1 asked of text.
        QVERIFY2(textContrast(image, arrow) >= 3.0, "no visible drop-down arrow");
    }

    void liveNumberColumnShowsTheWholeName()
    {
        window->pedalMidiDataSlot({Protocol::PedalData, PedalSimulator::liveFrame(0, 0xB0, 11, 64)});
        auto* table = window->findChild<QTableView*>("tableView");
        // Polls until the model has a row, or fails at the timeout.
        QTRY_VERIFY(table->model()->rowCount() > 0);
        const QModelIndex cell = table->model()->index(0, 1);
        QCOMPARE(cell.data().toString(), QString("11/Expression"));
        const int needed = table->fontMetrics().horizontalAdvance(cell.data().toString()) + 6; // item margins
        QVERIFY2(table->visualRect(cell).width() >= needed,
                 qPrintable(QString("column %1 px, text needs %2 px").arg(table->visualRect(cell).width()).arg(needed)));
    }

    void scrollBarCornerIsDark_data()
    {
        QTest::addColumn<QString>("area");
        QTest::newRow("live table") << "tableView";
        QTest::newRow("window") << "scrollArea";
    }
    void scrollBarCornerIsDark()
    {
        // Where the two scroll bars meet, the dark surface shows, not a light square of
        // the platform style.
        QFETCH(QString, area);
        auto* view = window->findChild<QAbstractScrollArea*>(area);
        QVERIFY(view);
        const Qt::ScrollBarPolicy horizontalPolicy = view->horizontalScrollBarPolicy();
        const Qt::ScrollBarPolicy verticalPolicy = view->verticalScrollBarPolicy();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QTest::qWait(50);
        QScrollBar* vertical = view->verticalScrollBar();
        QScrollBar* horizontal = view->horizontalScrollBar();
        const bool bothShown = vertical->isVisible() && horizontal->isVisible();
        // x comes from the vertical bar and y from the horizontal bar, so the rectangle is the
        // square where they meet.
        const QRect corner(vertical->mapTo(view, QPoint(0, 0)).x(), horizontal->mapTo(view, QPoint(0, 0)).y(),
                           vertical->width(), horizontal->height());
        const QRgb middle = view->grab().toImage().pixel(corner.center());
        // Policies are restored before the checks, because a failing QVERIFY returns at once and
        // would leave both bars forced on for later tests.
        view->setHorizontalScrollBarPolicy(horizontalPolicy);
        view->setVerticalScrollBarPolicy(verticalPolicy);
        QVERIFY(bothShown);
        // Grey #333333 has a luminance of about 0.033 and passes; #404040 has about 0.051 and
        // fails.
        QVERIFY2(luminance(middle) < 0.05, qPrintable(QString("corner is %1").arg(QColor(middle).name())));
    }

    void longPopupListsScroll()
    {
        auto* box = window->findChild<QComboBox*>("Message_Number");
        // With few items the list could fit entirely, and then no scroll bar would be expected.
        QVERIFY(box->count() > 8);
        box->showPopup();
        QTest::qWait(50);
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        // A maximum above 0 shows that the content overflows the view, so the next check can
        // demand a visible bar.
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QVERIFY2(view->verticalScrollBar()->isVisible(), "a long list shows no scroll bar");
        box->hidePopup();
    }
};

QTEST_MAIN(TestLegibility)
#include "tst_legibility.moc"
