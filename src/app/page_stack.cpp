/*
 * Joins each direct child widget that is not yet a page, in findChildren order.
 */
#include "app/page_stack.h"

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {}

void PageStack::adoptPages()
{
    const QList<QWidget*> pages = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* page : pages) {
        if (indexOf(page) < 0)
            addWidget(page);
    }
}
