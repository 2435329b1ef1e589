// Start-up: process start to the first show of the main window, against a bare
// QApplication + QWidget started the same way in the same run. Each figure is the
// median of several starts of this program as a child process.
//   bench_startup            runs the comparison
//   bench_startup window|bare   (internal) one child start
#include "app/app_style.h"
#include "app/widget.h"
#include "engine/upgrade/download_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Prints "shown <cpu ms of construction>" once the widget has been shown and painted.
int child(int argc, char* argv[], bool window)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    QApplication app(argc, argv);
    QWidget* shown = nullptr;
    double constructionMs = 0;
    if (window) {
        // The update check after showing must not reach the real server.
        DownloadServer::setBaseAddressForTesting(QStringLiteral("https://127.0.0.1:9"));
        app.setStyleSheet(AppStyle::applicationStyleSheet());
        const std::clock_t before = std::clock();
        shown = new Widget;
        constructionMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    } else {
        shown = new QWidget;
        shown->resize(1000, 850);
    }
    shown->show();
    QTimer::singleShot(0, &app, [&] {
        shown->repaint();
        std::printf("shown %.1f\n", constructionMs);
        std::fflush(stdout);
        app.quit();
    });
    const int code = app.exec();
    delete shown;
    return code;
}

struct Start
{
    double wallMs = 0;
    double constructionMs = 0;
};

Start measure(const QString& program, const QString& mode)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {mode});
    Start start;
    while (process.waitForReadyRead(30000)) {
        const QByteArray line = process.readLine();
        if (line.startsWith("shown")) {
            start.wallMs = double(timer.nsecsElapsed()) / 1e6;
            start.constructionMs = line.mid(6).trimmed().toDouble();
            break;
        }
    }
    process.waitForFinished(30000);
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1)
        return child(argc, argv, QByteArray(argv[1]) == "window");

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 7;
    std::vector<double> bare, window, construction;
    measure(self, QStringLiteral("bare")); // warm the file cache
    for (int i = 0; i < runs; ++i) {
        bare.push_back(measure(self, QStringLiteral("bare")).wallMs);
        const Start start = measure(self, QStringLiteral("window"));
        window.push_back(start.wallMs);
        construction.push_back(start.constructionMs);
    }
    const double bareMs = median(bare);
    const double windowMs = median(window);
    const double ratio = bareMs > 0 ? windowMs / bareMs : 0;
    const bool met = bareMs > 0 && ratio <= 5.0;
    std::printf("bare QApplication + QWidget to first show: %.1f ms (reference)\n", bareMs);
    std::printf("main window to first show: %.1f ms (reference)\n", windowMs);
    std::printf("main window construction: %.1f ms cpu (reference)\n", median(construction));
    std::printf("start-up ratio: %.2f x bare (target <= 5)\n", ratio);
    std::printf("bench startup: %d of 1 targets met\n", met ? 1 : 0);
    return 0;
}
