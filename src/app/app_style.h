#pragma once

#include <QString>

class QWidget;

namespace AppStyle {

// Registers the compiled-in images and style sheets; safe to call more than once.
void initResources();

QString applicationStyleSheet(); // dark and gold look of the whole application
QString formStyleSheet();        // main window's sheet while its form is built
QString comboBoxStyleSheet();    // main window's sheet from then on
QString tableStyleSheet();       // live-data tables

// Gives the widget its sheet when it first shows: for a sheet with a large picture in a
// part of the window that may never show.
void setStyleSheetWhenShown(QWidget* widget, const QString& sheet);

} // namespace AppStyle
