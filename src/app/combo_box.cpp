#include "app/combo_box.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QStyleOptionComboBox>

#include <QtMath>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

bool ComboBox::popupBuilt() const
{
    // The popup container is the box's only frame child.
    return findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

void ComboBox::changeEvent(QEvent* event)
{
    const bool buildsPopup = event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange;
    if (buildsPopup)
        hint = Hint();
    if (buildsPopup && !isEditable() && !popupBuilt()) {
        // Besides the popup, QComboBox only drops its cached size hints here, as done
        // above for ours.
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

QSize ComboBox::sizeHint() const
{
    const QSize icon = iconSize();
    if (hint.size.isValid() && hint.contentsLength == minimumContentsLength() && hint.placeholder == placeholderText()
        && hint.iconSize == icon)
        return hint.size;

    const QFontMetrics metrics = fontMetrics();
    QSize size; // width stays -1 without a length or placeholder, as in QComboBox
    if (minimumContentsLength() > 0)
        size.setWidth(minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4);
    if (!placeholderText().isEmpty())
        size.setWidth(qMax(size.width(), metrics.boundingRect(placeholderText()).width()));
    size.setHeight(qMax(qMax(qCeil(QFontMetricsF(metrics).height()), 14) + 2, icon.height() + 2));

    QStyleOptionComboBox option;
    initStyleOption(&option);
    size = style()->sizeFromContents(QStyle::CT_ComboBox, &option, size, this);
    hint = {minimumContentsLength(), placeholderText(), icon, size.expandedTo(QApplication::globalStrut())};
    return hint.size;
}

QSize ComboBox::minimumSizeHint() const
{
    return sizeHint();
}
