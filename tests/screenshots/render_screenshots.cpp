// Renders the main window, the About box, the window connected to the simulated
// controller (curve and live rows) and the upgrade dialog to PNG files, offscreen,
// for the README and for looking at the program as a person would.
//   render_screenshots <output folder>
#include "app/custom_dialog.h"
#include "app/widget.h"
#include "support/fake_device_enumerator.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QDir>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>

namespace {

bool save(QWidget& widget, const QString& path)
{
    const QPixmap shot = widget.grab();
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    applyApplicationLook();

    PedalSimulator device; // the controller, on a pseudo-terminal
    if (!device.start())
        return 1;
    FakeDeviceEnumerator bus; // listed as a user would see it; this model has the curve editor
    bus.plug("Quorvane ZRT-10", 0x1209, 0x7001, device.slavePath());

    Widget window;
    window.resize(1000, 850);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(100);

    bool ok = save(window, folder + "/main-window.png");
    auto* stack = window.findChild<QStackedWidget*>("pedal_type_stack");
    const char* pages[] = {"expression", "switch", "hi-hat"};
    for (int i = 1; stack && i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        QTest::qWait(50);
        ok = save(window, folder + QStringLiteral("/main-window-%1.png").arg(pages[i])) && ok;
    }

    // Connected: the handshake fills the pedal list, the query loads the record and its
    // curve, and played pedals fill the live rows.
    stack->setCurrentIndex(0);
    QTest::mouseClick(window.findChild<QPushButton*>("connectButton"), Qt::LeftButton);
    auto* pedals = window.findChild<QComboBox*>("Pedal_Number");
    for (int waited = 0; pedals->count() == 0 && waited < 5000; waited += 50)
        QTest::qWait(50);
    if (pedals->count() == 0) {
        std::fprintf(stderr, "the simulated controller did not answer\n");
        return 1;
    }
    QTest::qWait(800); // the delayed query and identity request
    for (int value : {0, 23, 46, 69, 92, 115, 127})
        device.sendLiveFrame(0, 0xB0, 11, quint8(value));
    QTest::qWait(300);
    ok = save(window, folder + "/connected-window.png") && ok;

    window.show_ug_dlg_Dialog();
    auto* upgrade = window.findChild<QDialog*>("upgrade_dialog");
    if (upgrade && QTest::qWaitForWindowExposed(upgrade)) {
        QTest::qWait(100);
        ok = save(*upgrade, folder + "/upgrade-dialog.png") && ok;
        upgrade->hide();
    } else {
        std::fprintf(stderr, "the upgrade dialog did not show\n");
        ok = false;
    }

    CustomDialog about(&window);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about))
        return 1;
    QTest::qWait(50);
    ok = save(about, folder + "/about.png") && ok;
    return ok ? 0 : 1;
}
