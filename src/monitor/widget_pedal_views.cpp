// The pedal pictures beside the live tables: a fixed base and a moving pedal per
// pedal type, tilted by the values the live monitor hands over (members of Widget).
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/logging.h"
#include "monitor/live_decoder.h"
#include "monitor/mypixmapitem.h"
#include "monitor/pedal_angles.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRotation>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QStandardItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QVector3D>

namespace {

// The scene spans x from -205 to 205, centred on x = 0 like the base picture; only its top differs
// between pages, see finishScene.
const QSize baseBox(328, 130);
const qreal sceneLeft = -205;
const qreal sceneWidth = 410;
const qreal sceneHeight = 163;

// The largest size that fits the box, aspect ratio kept; null when the image is missing.
QPixmap fitted(const QString& path, const QSize& box)
{
    // Loads from the resource path; a missing file gives a null pixmap, which every caller tests.
    const QPixmap picture(path);
    if (picture.isNull())
        return picture;
    // A 656 x 200 picture in the 328 x 130 box scales by min(0.5, 0.65) to 328 x 100.
    return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A scene and its view filling the container.
void buildView(QWidget* container, QGraphicsScene*& scene, QGraphicsView*& view)
{
    // Scene and view are children of the container, so they go with it.
    scene = new QGraphicsScene(container);
    view = new QGraphicsView(scene, container);
    view->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

// The base picture, centred on x = 0 and drawn above the pedal.
bool addBase(QGraphicsScene* scene, const QString& path, int& baseHeight)
{
    const QPixmap base = fitted(path, baseBox);
    if (base.isNull())
        return false;
    QGraphicsPixmapItem* item = scene->addPixmap(base);
    // Integer halving: a base 328 wide starts at x = -164.
    item->setPos(-(base.width() / 2), 0);
    item->setZValue(1);
    // The base never moves: keep it rendered at screen resolution instead of scaling
    // it again every time the pedal moves.
    item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    // Handed back because each pedal's y position is computed from it.
    baseHeight = base.height();
    return true;
}

MyPixmapItem* addPedal(QGraphicsScene* scene, const QPixmap& pedal)
{
    auto* item = new MyPixmapItem(pedal);
    item->setZValue(0);
    // The scene takes ownership of the added item.
    scene->addItem(item);
    return item;
}

void finishScene(QGraphicsScene* scene, qreal top)
{
    // A fixed rect makes updatePedalScaling fit the same area, whatever the items' bounds are.
    scene->setSceneRect(sceneLeft, top, sceneWidth, sceneHeight);
    scene->setBackgroundBrush(QColor(190, 190, 190, 128));
}

void repaintView(QGraphicsView* view)
{
    view->viewport()->update();
    // raise puts the view above its sibling widgets.
    view->raise();
}

} // namespace

void Widget::initPedalView_ex()
{
    // Returns at once after the first build, so pedal_play_ex can call this for every frame. Once
    // the view exists, a failed picture load is not tried again; exPedalItem then stays null and
    // pedal_play_ex returns early.
    if (!ui->widget_4 || exView)
        return;
    buildView(ui->widget_4, exScene, exView);
    int baseHeight = 0;
    if (!addBase(exScene, QStringLiteral(":/IMG/n_ex_xh.png"), baseHeight))
        return;
    const QPixmap pedal = fitted(QStringLiteral(":/IMG/ext.png"), QSize(328, 130));
    if (pedal.isNull())
        return;
    exPedalItem = addPedal(exScene, pedal);
    // Centred on x; y is 105 minus the base height, so a base 100 high puts the pedal at y = 5.
    exPedalItem->setPos(-pedal.width() / 2.0, 105 - baseHeight);
    finishScene(exScene, -48.9);
}

void Widget::initPedalView_sw()
{
    if (!ui->widget_5 || swView)
        return;
    buildView(ui->widget_5, swScene, swView);
    int baseHeight = 0;
    if (!addBase(swScene, QStringLiteral(":/IMG/swd.png"), baseHeight))
        return;
    const QPixmap pedal = fitted(QStringLiteral(":/IMG/n_sw_sh.png"), QSize(217, 68));
    if (pedal.isNull())
        return;
    swPedalItem = addPedal(swScene, pedal);
    // Placed like the expression pedal, but 45 right of centre and at 110 minus the base height.
    swPedalItem->setPos(45 - pedal.width() / 2.0, 110 - baseHeight);
    // The plate hinges about its centre. A QGraphicsRotation turns about its own
    // origin, not the item's transform origin, so both are set to the centre.
    const QPointF centre = swPedalItem->boundingRect().center();
    swPedalItem->setTransformOriginPoint(centre);
    // The rotation belongs to the scene. pedal_play_sw animates its angle and parents its
    // animations to it, which is how it finds them again.
    swRotation = new QGraphicsRotation(swScene);
    swRotation->setAxis(Qt::ZAxis);
    swRotation->setOrigin(QVector3D(float(centre.x()), float(centre.y()), 0));
    swPedalItem->setTransformations({swRotation});
    finishScene(swScene, -35.86);
}

void Widget::initPedalView_ht()
{
    if (!ui->widget_7 || htView)
        return;
    buildView(ui->widget_7, htScene, htView);
    int baseHeight = 0;
    if (!addBase(htScene, QStringLiteral(":/IMG/BgSub_n_ht_xh.png"), baseHeight)) {
        qCDebug(lcMonitor) << "hi-hat base picture missing";
        return;
    }
    const QPixmap pedal = fitted(QStringLiteral(":/IMG/n_ex_sh.png"), QSize(360, 138));
    if (pedal.isNull()) {
        qCDebug(lcMonitor) << "hi-hat pedal picture missing";
        return;
    }
    htPedalItem = addPedal(htScene, pedal);
    htPedalItem->setPos(-pedal.width() / 2.0, 97 - baseHeight);
    const QRectF box = htPedalItem->boundingRect();
    // Pivot near the heel, 88% across and 80% down the pedal's box; pedal_play_ht sets the same
    // point again before each turn.
    htPedalItem->setTransformOriginPoint(box.x() + 0.88 * box.width(), box.y() + 0.8 * box.height());
    htPedalItem->setRotation(PedalAngles::hiHatRest);
    htPedalItem->setTransformationMode(Qt::SmoothTransformation);
    finishScene(htScene, -32.6);
}

// Every switch of the pedal type page: its picture is made if this is the page's first
// showing, and fitted once the page is laid out.
void Widget::pedalTypePageShown(int pedalTypePage)
{
    switch (pedalTypePage) {
    case 0:
        initPedalView_ex();
        break;
    case 1:
        initPedalView_sw();
        break;
    case 2:
        initPedalView_ht();
        break;
    default:
        return;
    }
    // Queued, the fit runs after this event returns, when the shown page has its laid-out size;
    // updatePedalScaling skips views whose viewport is still empty.
    QMetaObject::invokeMethod(this, &Widget::updatePedalScaling, Qt::QueuedConnection);
}

void Widget::pedal_play_ex(QStandardItem* item)
{
    initPedalView_ex();
    if (!item || !exPedalItem)
        return;
    QComboBox* first = nullptr;
    QComboBox* second = nullptr;
    // Each expression event type has its own max and min lists, and their indices, not their
    // texts, go to PedalAngles::expression. An unknown type leaves the picture as it is.
    switch (ui->expression_comboBox0->currentIndex()) {
    case 0:
        first = ui->expression_cc_comboBox_valmax;
        second = ui->expression_cc_comboBox_valmin;
        break;
    case 1:
        first = ui->expression_note_comboBox_valmax;
        second = ui->expression_note_comboBox_valmin;
        break;
    case 2:
        first = ui->expression_pitch_comboBox_valmax;
        second = ui->expression_pitch_comboBox_valmin;
        break;
    case 3:
        first = ui->expression_ch_comboBox_val1;
        second = ui->expression_ch_comboBox_val2;
        break;
    default:
        return;
    }
    const auto angle = PedalAngles::expression(LiveDecoder::numberOf(item->text()), first->currentIndex(),
                                               second->currentIndex());
    // An empty result leaves the pedal at its current angle.
    if (!angle)
        return;
    const QRectF box = exPedalItem->boundingRect();
    // The pivot is 65% across and halfway down the pedal's box.
    exPedalItem->setTransformOriginPoint(box.x() + 0.65 * box.width(), box.y() + 0.5 * box.height());
    if (exPedalItem->rotation() != qreal(*angle))
        exPedalItem->setRotation(*angle);
    repaintView(exView);
}

void Widget::pedal_play_ht(QStandardItem* item)
{
    initPedalView_ht();
    if (!item || !htPedalItem)
        return;
    const bool cc = ui->hat_comboBox0->currentIndex() == 0;
    // The max index goes first and the min second, taken from the CC or the note lists as the
    // hi-hat event selects.
    const int a = (cc ? ui->hat_cc_comboBox_valmax : ui->hat_note_comboBox_valmax)->currentIndex();
    const int b = (cc ? ui->hat_cc_comboBox_valmin : ui->hat_note_comboBox_valmin)->currentIndex();
    const auto angle = PedalAngles::hiHat(LiveDecoder::numberOf(item->text()), a, b);
    if (!angle)
        return;
    const QRectF box = htPedalItem->boundingRect();
    htPedalItem->setTransformOriginPoint(box.x() + 0.88 * box.width(), box.y() + 0.8 * box.height());
    if (htPedalItem->rotation() != qreal(*angle))
        htPedalItem->setRotation(*angle);
    repaintView(htView);
}

void Widget::pedal_play_sw(QStandardItem* item)
{
    initPedalView_sw();
    if (!item || !swRotation)
        return;
    // Non-numeric text such as "--" gives 0.
    const int value = LiveDecoder::numberOf(item->text());

    QComboBox* mode = nullptr;
    QComboBox* min = nullptr;
    QComboBox* max = nullptr;
    switch (ui->switch_comboBox0->currentIndex()) {
    case 0:
        mode = ui->switch_cc_comboBox_mode;
        min = ui->switch_cc_comboBox_valmin;
        max = ui->switch_cc_comboBox_valmax;
        break;
    case 1:
        mode = ui->switch_pc_comboBox_mode;
        min = ui->switch_pc_comboBox_valmin;
        max = ui->switch_pc_comboBox_valmax;
        break;
    case 2:
        mode = ui->switch_note_comboBox_mode;
        min = ui->switch_note_comboBox_valmin;
        max = ui->switch_note_comboBox_valmax;
        break;
    default:
        break;
    }
    // The range applies only with a non-zero mode on a known event type; otherwise -1 is passed
    // for min and max below.
    const bool hasRange = mode && mode->currentIndex() != 0;

    // A new value takes over from a movement still under way; it starts where the
    // pedal is now, so nothing jumps.
    const QList<QPropertyAnimation*> running = swRotation->findChildren<QPropertyAnimation*>();
    // These were started with DeleteWhenStopped, so stopping them also frees them.
    for (QPropertyAnimation* animation : running)
        animation->stop();

    auto* animation = new QPropertyAnimation(swRotation, QByteArrayLiteral("angle"), swRotation);
    // The trigger mode lists mirror each other, so the CC page's one speaks for all.
    if (ui->switch_cc_comboBox_mode->currentIndex() == 2) {
        // Mode 2 travels from the current angle to the target over switchTravelMs. Any other mode
        // taps: the plate jumps to switchPressed and eases back to 0 over switchTapMs.
        const float target = PedalAngles::switchTarget(value, hasRange, hasRange ? min->currentIndex() : -1,
                                                       hasRange ? max->currentIndex() : -1);
        animation->setDuration(PedalAngles::switchTravelMs);
        animation->setStartValue(swRotation->angle());
        animation->setEndValue(qreal(target));
    } else {
        animation->setDuration(PedalAngles::switchTapMs);
        animation->setStartValue(qreal(PedalAngles::switchPressed));
        animation->setEndValue(qreal(0));
    }
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation is a child of swRotation and deletes itself when it ends or is stopped.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    swView->raise();
}

void Widget::updatePedalScaling()
{
    // Views not built yet are null and skipped.
    const QList<QPair<QGraphicsView*, QGraphicsScene*>> views = {{exView, exScene}, {swView, swScene}, {htView, htScene}};
    for (const auto& entry : views) {
        QGraphicsView* view = entry.first;
        QGraphicsScene* scene = entry.second;
        if (!view || !scene)
            continue;
        const QRectF rect = scene->sceneRect();
        if (rect.width() <= 0 || rect.height() <= 0)
            continue;
        // A page not laid out yet has an empty viewport; fitting waits until it has a size.
        if (view->viewport()->width() < 1 || view->viewport()->height() < 1)
            continue;
        view->setAlignment(Qt::AlignCenter);
        // The reset comes first so that fitInView starts from scale 1 instead of compounding the
        // earlier fit. For example, 410 x 163 in an 820 x 400 viewport scales by about 2, the
        // smaller of the two ratios.
        view->resetTransform();
        view->fitInView(rect, Qt::KeepAspectRatio);
    }
}

void Widget::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first, then the views are fitted at the size known now.
    QWidget::resizeEvent(event);
    updatePedalScaling();
    // Once more after the layouts have settled to the new size.
    QTimer::singleShot(0, this, &Widget::updatePedalScaling);
}
