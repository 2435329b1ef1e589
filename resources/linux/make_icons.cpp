// Writes the program icon in the hicolor theme's sizes, from the icon the program
// itself carries, so the desktop menu and the window show the same picture.
//   make_icons <output folder>   ->  <folder>/<N>x<N>/apps/quillmar.png
#include "app/app_style.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppStyle::initResources();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The small sizes come from the icon file's own small drawings, the rest from the large one.
    const QIcon icon(QStringLiteral(":/IMG/icon.ico"));
    const QImage large(QStringLiteral(":/ico.png"));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image = size <= 32 ? icon.pixmap(size, size).toImage() : QImage();
        if (image.size() != QSize(size, size))
            image = large.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString dir = folder + QStringLiteral("/%1x%1/apps").arg(size);
        if (image.isNull() || !QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/quillmar.png"))) {
            std::fprintf(stderr, "could not write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
