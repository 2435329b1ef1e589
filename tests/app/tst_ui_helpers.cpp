// The small classes that give the window its own look: popup sizing, the About box,
// the shared message boxes.
#include "app/combo_box.h"
#include "app/combo_popup_fixer.h"
#include "app/common.h"
#include "app/custom_dialog.h"
#include "app/non_popup_combobox_style.h"
#include "app/widget.h"
#include "support/modal_watcher.h"
#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

class TestUiHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyApplicationLook(); }

    void popupSizedAndPlacedUnderTheBox_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("rows"); // 0: the popup is not sized
        // Rows stop at 8 even though maxVisibleItems is set to the item count, so 9 and 128 items
        // both give 8 rows.
        QTest::newRow("3 items, 3 rows") << 3 << 3;
        QTest::newRow("8 items, 8 rows") << 8 << 8;
        QTest::newRow("9 items, 8 rows") << 9 << 8;
        QTest::newRow("128 items, 8 rows") << 128 << 8;
    }
    void popupSizedAndPlacedUnderTheBox()
    {
        QFETCH(int, items);
        QFETCH(int, rows);

        NonPopupComboBoxStyle style; // outlives the box
        // Declared before host, so it is destroyed after host and outlives the box whose events it
        // filters.
        ComboPopupFixer fixer;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* box = new QComboBox(&host);
        layout->addWidget(box);
        layout->addStretch();
        for (int i = 0; i < items; ++i)
            box->addItem(QString::number(i));
        box->setStyle(&style);
        box->setMaxVisibleItems(items);
        box->installEventFilter(&fixer);
        host.resize(240, 400);
        host.move(50, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // Clicking the box's centre opens its popup.
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // The view's top-level window is the popup container whose position is checked below.
        QWidget* popup = box->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QTest::qWait(30); // the fix runs from a zero timer after the popup opened
        const int rowHeight = box->view()->sizeHintForRow(0);
        // Height is one row times the row count plus 2: 20 px rows and 8 rows give 162 px.
        QCOMPARE(box->view()->height(), rowHeight * rows + 2);
        QCOMPARE(box->view()->width(), box->width());
        // The popup's top-left corner sits exactly at the box's bottom-left corner, in global
        // coordinates.
        QCOMPARE(popup->pos(), box->mapToGlobal(QPoint(0, box->height())));
        box->hidePopup();
    }

    void emptyBoxPopupLeftAlone()
    {
        NonPopupComboBoxStyle style;
        ComboPopupFixer fixer;
        QWidget host;
        auto* box = new QComboBox(&host);
        box->setStyle(&style);
        box->installEventFilter(&fixer);
        host.resize(240, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // 77 serves as a marker: had the fixer sized the view, its minimum height would have
        // changed.
        box->view()->setMinimumHeight(77);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        QTest::qWait(30);
        // Nothing opens, so nothing is sized.
        QVERIFY(!box->view()->window()->isVisible());
        QCOMPARE(box->view()->minimumHeight(), 77);
    }

    void fixerSurvivesBoxDeletedBeforeTimer()
    {
        ComboPopupFixer fixer;
        auto* box = new QComboBox;
        box->addItem("x");
        box->installEventFilter(&fixer);
        // The key press passes through the fixer's filter before the box is deleted.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
        // Deleted before the event loop runs, so any deferred work for the box fires after it is
        // gone. The test has no assertions and passes if nothing crashes.
        delete box;
        QTest::qWait(20); // the deferred fix must find the box gone
    }

    void plainListPopupHint()
    {
        NonPopupComboBoxStyle style;
        QComboBox box;
        // 0 for SH_ComboBox_Popup asks for a plain list popup rather than a menu-like one.
        QCOMPARE(style.styleHint(QStyle::SH_ComboBox_Popup, nullptr, &box), 0);
        // Other hints come through unchanged from the base style.
        QCOMPARE(style.styleHint(QStyle::SH_ComboBox_ListMouseTracking, nullptr, &box),
                 style.baseStyle()->styleHint(QStyle::SH_ComboBox_ListMouseTracking, nullptr, &box));
    }

    // The About box moves only when dragged by its 30 px title bar.
    void aboutBoxDraggedByTitleBarOnly_data()
    {
        QTest::addColumn<int>("pressY");
        QTest::addColumn<bool>("moves");
        QTest::newRow("top edge") << 1 << true;
        // Rows 0 to 29 lie in the 30 px bar; row 30 is the first outside it.
        QTest::newRow("last title row") << 29 << true;
        QTest::newRow("first row below") << 30 << false;
        QTest::newRow("body") << 120 << false;
    }
    // ComboBox sizes itself as a QComboBox with AdjustToMinimumContentsLengthWithIcon does,
    // follows font and length changes, and builds its popup only when asked for it.
    void comboBoxSizedLikeMinimumContentsLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("length 12") << 12 << QString() << QStringList{"1", "2"};
        QTest::newRow("items longer than the length") << 4 << QString() << QStringList{"Continuous Controllers (CC)"};
        QTest::newRow("placeholder wider than the length") << 3 << "No controller found - plug one in" << QStringList();
        QTest::newRow("no length") << 0 << QString() << QStringList{"Expression", "Switch"};
    }
    void comboBoxSizedLikeMinimumContentsLength()
    {
        QFETCH(int, length);
        QFETCH(QString, placeholder);
        QFETCH(QStringList, items);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* box = new ComboBox(&host);
        auto* reference = new QComboBox(&host);
        reference->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The cast gives the initializer list a single type, so both boxes get the same settings
        // in the same order.
        for (QComboBox* b : {static_cast<QComboBox*>(box), reference}) {
            b->setMinimumContentsLength(length);
            b->setPlaceholderText(placeholder);
            b->addItems(items);
            b->setFocusPolicy(Qt::NoFocus); // the sheet draws a focused box with a wider border
            layout->addWidget(b);
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(box->sizeHint(), reference->sizeHint());
        QCOMPARE(box->minimumSizeHint(), reference->minimumSizeHint());

        const QSize before = box->sizeHint();
        QFont larger = box->font();
        // Six points larger must make the hint taller, which shows the box follows font changes.
        larger.setPointSize(larger.pointSize() + 6);
        box->setFont(larger);
        reference->setFont(larger);
        QCOMPARE(box->sizeHint(), reference->sizeHint());
        QVERIFY(box->sizeHint().height() > before.height());

        // Raising the length by 10 checks that the box follows length changes as the reference
        // does.
        box->setMinimumContentsLength(length + 10);
        reference->setMinimumContentsLength(length + 10);
        QCOMPARE(box->sizeHint(), reference->sizeHint());

        // Showing and sizing the box has not built the popup. The view() call on the next line
        // builds it.
        QVERIFY(!box->popupBuilt());
        QVERIFY(box->view());
        QVERIFY(box->popupBuilt());
    }

    void aboutBoxDraggedByTitleBarOnly()
    {
        QFETCH(int, pressY);
        QFETCH(bool, moves);
        CustomDialog dialog;
        dialog.move(200, 150);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Taken after showing, so only the drag can explain a later change in position.
        const QPoint start = dialog.pos();

        const QPoint local(60, pressY);
        const QPoint global = dialog.mapToGlobal(local);
        // Events are sent straight to the dialog. The move and the release carry a global position
        // shifted by delta from the press.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &press);
        // The pointer moves by (35, 12); the window follows it, so the pointer stays on the bar.
        const QPoint delta(35, 12);
        // When the dialog follows the pointer, the pointer keeps its local position; when it does
        // not, the local point shifts with the pointer.
        const QPoint movedLocal = moves ? local : QPoint(local.x() + delta.x(), qMin(pressY + delta.y(), 25));
        QMouseEvent move(QEvent::MouseMove, movedLocal, global + delta, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, movedLocal, global + delta, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &release);

        // Polls because a window move may take effect later. A drag must move the dialog by
        // exactly delta; otherwise it stays put.
        QTRY_COMPARE(dialog.pos(), moves ? start + delta : start);
    }

    void aboutBoxContent()
    {
        CustomDialog dialog;
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QStringList texts;
        const auto labels = dialog.findChildren<QLabel*>();
        bool hasLogo = false;
        for (QLabel* label : labels) {
            texts << label->text();
            const QPixmap logo = label->pixmap(Qt::ReturnByValue);
            if (!logo.isNull()) {
                hasLogo = true;
                // The logo must fit within 100×50.
                QVERIFY(logo.width() <= 100 && logo.height() <= 50);
            }
        }
        QVERIFY(texts.contains("Versio V4.0.2"));
        QVERIFY(hasLogo);
        // exec blocks until the dialog closes, so the watcher has to exist beforehand. Accepted
        // shows that the OK button closes the dialog.
        ModalWatcher watcher("OK");
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    // Both notices show a single OK button, also when a Cancel text is passed.
    void noticesHaveOnlyOk()
    {
        {
            ModalWatcher watcher("OK");
            // A "Cancel" text is passed, yet only OK is expected.
            const int result = Common::showMsgBox("Port busy", nullptr, "OK", "Cancel", QString());
            QVERIFY(watcher.pressed());
            QCOMPARE(watcher.text(), QString("Port busy"));
            QCOMPARE(watcher.buttonTexts(), QStringList{"OK"});
            QCOMPARE(result, int(QMessageBox::Ok));
        }
        {
            // Each watcher lives in its own block, so it is gone before the next box opens.
            ModalWatcher watcher("OK");
            Widget::showMsgBox("Set pedal success!");
            QVERIFY(watcher.pressed());
            QCOMPARE(watcher.text(), QString("Set pedal success!"));
            QCOMPARE(watcher.buttonTexts(), QStringList{"OK"});
        }
    }
};

QTEST_MAIN(TestUiHelpers)
#include "tst_ui_helpers.moc"
