/*
 * Reads the style sheets compiled into the program and registers the resource bundle that holds
 * them. Every sheet getter goes through readStyle, which registers the resources first, so callers
 * never need to call initResources beforehand. setStyleSheetWhenShown applies a sheet at once to a
 * visible widget. Otherwise it leaves a one-shot filter that applies the sheet on the widget's
 * first Show event and then removes itself.
 */
#include "app/app_style.h"

#include <QEvent>
#include <QFile>
#include <QWidget>

static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace AppStyle {

namespace {

// Its parent is the widget, so a widget that never shows takes this filter with it when it is
// destroyed.
class SheetOnFirstShow : public QObject
{
public:
    SheetOnFirstShow(QWidget* widget, QString sheet) : QObject(widget), sheet(std::move(sheet))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = static_cast<QWidget*>(object);
            widget->removeEventFilter(this);
            widget->setStyleSheet(sheet);
            deleteLater();
        }
        // Returning false lets the Show event reach the widget as usual.
        return false;
    }

private:
    const QString sheet;
};

QString readStyle(const QString& path)
{
    initResources();
    QFile file(path);
    // A sheet that cannot be read comes back as an empty string.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

void initResources()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered)
}

QString applicationStyleSheet()
{
    return readStyle(QStringLiteral(":/style/application.qss"));
}

QString formStyleSheet()
{
    return readStyle(QStringLiteral(":/style/form.qss"));
}

QString comboBoxStyleSheet()
{
    return readStyle(QStringLiteral(":/style/combobox.qss"));
}

QString tableStyleSheet()
{
    return readStyle(QStringLiteral(":/style/table.qss"));
}

void setStyleSheetWhenShown(QWidget* widget, const QString& sheet)
{
    if (widget->isVisible())
        widget->setStyleSheet(sheet);
    else
        new SheetOnFirstShow(widget, sheet);
}

} // namespace AppStyle
