#pragma once

#include <QStackedWidget>

// A stacked widget whose pages are made in place, as its children, and joined as
// pages by adoptPages() once the form is built. The form declares it as a plain
// container: uic builds the pages of a QStackedWidget on their own and joins them
// one by one, and each join restyles the whole page under the window's style sheets
// (the first page shown is even polished twice). Built in place, every widget is
// styled once.
class PageStack : public QStackedWidget
{
    Q_OBJECT

public:
    explicit PageStack(QWidget* parent = nullptr);

    // Makes the child widgets pages, in the order they were made; the first one shows.
    void adoptPages();
};
