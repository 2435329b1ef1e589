#pragma once

#include <QComboBox>

// The window's combo box. QComboBox builds its popup (a frame, a list view, scroll
// bars) on every style or font change, and the window's hundred boxes each get
// several while the window is built: that was a fifth of start-up. This box builds
// its popup only when something needs it (opening it, view()); by then the box has
// its final style, so the popup is built with the right settings at once.
//
// It sizes itself as QComboBox::AdjustToMinimumContentsLengthWithIcon does, from
// minimumContentsLength() and never from its items (setting that policy would build
// the popup).
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool popupBuilt() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // As QComboBox does, the hint is kept until the style or font changes (or what it is
    // made from), not worked out again on every layout pass.
    struct Hint
    {
        int contentsLength = -1;
        QString placeholder;
        QSize iconSize;
        QSize size;
    };
    mutable Hint hint;
};
