// The connection doctor: why no controller is listed or its port does not open, from
// the facts the system gives (pure diagnosis, the platform facts on real files and
// processes), and the advice reaching the user through the window's own boxes.
#include "engine/platform/platform.h"
#include "app/widget.h"
#include "engine/device/connection_doctor.h"
#include "device/serialport.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using ConnectionDoctor::Facts;
using Platform::Os;

Q_DECLARE_METATYPE(ConnectionDoctor::Facts)

namespace {

// Builds the baseline open-failure facts. They describe a Linux host with one matching controller
// on USB that has a port. Its node exists and is accessible, and its group is one the user is in.
// No single fact points at a cause, so only the system error text is left to explain the failure.
// Each data row copies this and flips one or two fields to steer diagnoseOpenFailure into one
// branch.
Facts openFailure(const QString& device = QStringLiteral("/dev/ttyACM0"))
{
    Facts facts;
    facts.os = Os::Linux;
    facts.ourUsbDevices = QStringList{QStringLiteral("Quorvane ZRT-30")};
    facts.ourDeviceHasPort = true;
    facts.portName = device;
    // Port name and device path are the same string here; portAccessOfRealFiles shows that a path
    // already under /dev maps to itself.
    facts.devicePath = device;
    facts.access.known = true;
    facts.access.exists = true;
    facts.access.accessible = true;
    facts.access.group = QStringLiteral("dialout");
    facts.access.userInGroup = true;
    // With nothing else wrong, this text must reach the reason unchanged, as the "nothing known"
    // row checks.
    facts.systemError = QStringLiteral("Permission error while locking the device");
    return facts;
}

// What a message box showed: main text and informative text.
struct BoxSeen
{
    QString text;
    QString informative;
};

} // namespace

class TestConnectionDoctor : public QObject
{
    Q_OBJECT

private:
    // Presses the connect button and reads the box that answers it.
    static BoxSeen connectAndReadBox(Widget& window)
    {
        BoxSeen seen;
        // The handler runs for the dialog the click brings up. A dialog that is not a QMessageBox
        // leaves both fields empty, so the caller's comparisons fail instead of passing.
        ModalWatcher watcher([&seen](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box) {
                seen.text = box->text();
                seen.informative = box->informativeText();
            }
            // The dialog is closed whether or not it was a message box, so a modal loop started by
            // the click ends and the test does not hang.
            dialog->close();
        });
        // The watcher exists before the click, so it can catch a box that blocks inside the
        // click's handler.
        QTest::mouseClick(window.findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        // The result is read only after the handler has run, which also covers a box shown after
        // the click returns.
        watcher.waitHandled();
        return seen;
    }

private slots:
    void initTestCase() { applyApplicationLook(); }

    // Each row has three parts: what the reason must contain, what the fix must contain, and what
    // the whole advice text must not contain. Together they pin down which branch was chosen and
    // check that advice from other branches did not leak in.
    void openFailureReasons_data()
    {
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<QStringList>("reasonHas");
        QTest::addColumn<QStringList>("fixHas");
        QTest::addColumn<QStringList>("fixLacks");

        Facts gone = openFailure();
        // When the node is missing, the advice must name the path and say it is gone. It must not
        // suggest the udev commands.
        gone.access.exists = false;
        QTest::newRow("unplugged") << gone << QStringList{"/dev/ttyACM0", "gone"} << QStringList{"Plug it in again"}
                                   << QStringList{"udevadm"};

        Facts denied = openFailure();
        // Denied and not in the owning group: the fix must carry every step, from installing the
        // rules file through reloading and triggering to adding the user to the group and logging
        // in again.
        denied.access.accessible = false;
        denied.access.userInGroup = false;
        QTest::newRow("no permission, not in group")
            << denied << QStringList{"not allowed", "/dev/ttyACM0", "\"dialout\""}
            << QStringList{"sudo cp resources/linux/70-quillmar.rules /etc/udev/rules.d/", "sudo udevadm control --reload",
                           "sudo udevadm trigger", "sudo usermod -aG dialout $USER", "log in again"}
            << QStringList{};

        Facts deniedInGroup = denied;
        // When the user is already a group member, the usermod step is left out, but the trigger
        // is still offered.
        deniedInGroup.access.userInGroup = true;
        QTest::newRow("no permission, in group already")
            << deniedInGroup << QStringList{"not allowed"} << QStringList{"udevadm trigger"}
            << QStringList{"usermod"};

        Facts rootOwned = denied;
        // When the owning group is root's, joining it is not offered either, even though
        // userInGroup is false.
        rootOwned.access.group = QStringLiteral("root");
        QTest::newRow("no permission, root's group") << rootOwned << QStringList{"not allowed"}
                                                     << QStringList{"udevadm trigger"} << QStringList{"usermod"};

        Facts held = openFailure();
        // The second holder has no program name; it must still be listed, as "a program" with its
        // pid.
        held.holders = {{4711, QStringLiteral("minicom")}, {4712, QString()}};
        held.modemManagerRunning = true; // a named holder is the better answer
        // fixLacks is checked against the whole text, so the modem manager may not appear even in
        // the reason.
        QTest::newRow("held by programs") << held
                                          << QStringList{"in use", "minicom (process 4711)", "a program (process 4712)"}
                                          << QStringList{"Close that program"} << QStringList{"ModemManager"};

        Facts modem = openFailure();
        // With only the modem manager running, the reason must name it, and the fix must say to
        // wait and then retrigger.
        modem.modemManagerRunning = true;
        QTest::newRow("modem manager") << modem << QStringList{"ModemManager"} << QStringList{"Wait", "udevadm trigger"}
                                       << QStringList{};

        // The baseline facts are left unchanged: the fallback advice quotes the system error and
        // suggests replugging.
        Facts unknown = openFailure();
        QTest::newRow("nothing known") << unknown
                                       << QStringList{"could not be opened", "Permission error while locking the device"}
                                       << QStringList{"replug"} << QStringList{"udevadm"};

        Facts mac = denied;
        // The same denial on macOS keeps the reason, but no udev command may appear. No fix text
        // is required, yet openFailureReasons still needs the fix to be non-empty.
        mac.os = Os::MacOS;
        QTest::newRow("mac: no linux commands") << mac << QStringList{"not allowed"} << QStringList{}
                                                << QStringList{"udevadm"};
    }
    void openFailureReasons()
    {
        QFETCH(Facts, facts);
        QFETCH(QStringList, reasonHas);
        QFETCH(QStringList, fixHas);
        QFETCH(QStringList, fixLacks);
        // Reason and fix are checked separately, while the exclusions run over text(), so a
        // forbidden word fails wherever it appears.
        const ConnectionDoctor::Advice advice = ConnectionDoctor::diagnoseOpenFailure(facts);
        for (const QString& part : reasonHas)
            QVERIFY2(advice.reason.contains(part), qPrintable(advice.reason));
        for (const QString& part : fixHas)
            QVERIFY2(advice.fix.contains(part), qPrintable(advice.fix));
        for (const QString& part : fixLacks)
            QVERIFY2(!advice.text().contains(part), qPrintable(advice.text()));
        // Every case must offer something to do, even a row that names no required fix text.
        QVERIFY(!advice.fix.isEmpty());
    }

    void emptyListReasons_data()
    {
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<QString>("reasonHas");
        QTest::addColumn<QString>("fixHas");
        // Default-constructed facts, with only the OS set: no matching USB device and no port.
        Facts none;
        none.os = Os::Linux;
        // On Linux with nothing found, the fix points at a udev trigger; on macOS it points at the
        // cable instead.
        QTest::newRow("nothing on USB") << none << "No Quorvane controller" << "udevadm trigger";
        Facts noneMac = none;
        noneMac.os = Os::MacOS;
        QTest::newRow("nothing on USB, mac") << noneMac << "No Quorvane controller" << "data cable";
        Facts noPort = none;
        // A matching USB device with ourDeviceHasPort left false: the reason names the product as
        // present on USB, and the fix names the cdc_acm driver.
        noPort.ourUsbDevices = QStringList{QStringLiteral("Quorvane KX-3")};
        QTest::newRow("device without port") << noPort << "Quorvane KX-3 is connected over USB" << "cdc_acm";
    }
    void emptyListReasons()
    {
        QFETCH(Facts, facts);
        QFETCH(QString, reasonHas);
        QFETCH(QString, fixHas);
        const ConnectionDoctor::Advice advice = ConnectionDoctor::diagnoseEmptyList(facts);
        QVERIFY2(advice.reason.contains(reasonHas), qPrintable(advice.reason));
        QVERIFY2(advice.fix.contains(fixHas), qPrintable(advice.fix));
    }

    // The platform facts, on real files and processes.
    void portAccessOfRealFiles()
    {
        // A bare name gets the /dev prefix on Linux; a path already under /dev is kept as it is.
        QCOMPARE(Platform::portDevicePath("ttyACM0", Os::Linux), QString("/dev/ttyACM0"));
        QCOMPARE(Platform::portDevicePath("/dev/pts/3", Os::Linux), QString("/dev/pts/3"));

        // A path that does not exist still counts as known: the lookup worked, and its answer is
        // that the node is absent.
        const Platform::PortAccess missing = Platform::portAccess("/dev/quillmar-no-such-port");
        QVERIFY(missing.known);
        QVERIFY(!missing.exists);

        // A regular file in a temporary directory is used as the port, since the facts checked
        // here are existence, access and group.
        QTemporaryDir dir;
        const QString path = dir.filePath("port");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Platform::PortAccess mine = Platform::portAccess(path);
        QVERIFY(mine.exists && mine.accessible);
        QVERIFY(mine.userInGroup); // a file we made carries our group
        QVERIFY(!mine.group.isEmpty());

        // Once only owner read is left, the file must count as not accessible, so the check covers
        // more than read permission.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        // For root the access check passes whatever the mode bits are, so the assertion that
        // follows could not hold.
        if (::geteuid() == 0)
            QSKIP("root may open any file; the permission case is covered by the VM tier");
        QVERIFY(!Platform::portAccess(path).accessible);
    }

    void holdersAreNamed()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        QVERIFY(Platform::portHolders(pty.slavePath()).size() >= 1); // the pair keeps its slave open: us

        QProcess holder; // another program with the port open
        // The child's stdin is redirected to the slave, so the child holds the port open for as
        // long as it runs.
        holder.setStandardInputFile(pty.slavePath());
        holder.start("sleep", {"30"});
        QVERIFY(holder.waitForStarted());
        bool found = false;
        // Every holder is scanned, because this process is listed too; both the pid and the
        // program name must match.
        for (const Platform::PortHolder& h : Platform::portHolders(pty.slavePath()))
            found = found || (h.pid == holder.processId() && h.program == "sleep");
        // The child is killed and reaped before the assertion, so a failure does not leave it
        // running.
        holder.kill();
        holder.waitForFinished();
        QVERIFY(found);
        // A missing path gives an empty list rather than an error.
        QVERIFY(Platform::portHolders("/dev/quillmar-no-such-port").isEmpty());
    }

    // The user's path: a fresh window with nothing plugged in.
    void emptyListShowsAHintAndConnectExplains()
    {
        // Built before the window, so the window's first scan already reads the empty fake bus.
        FakeDeviceEnumerator bus;
        Widget window;
        window.show();
        auto* ports = window.findChild<QComboBox*>("comboBox_ComDevices");
        QCOMPARE(ports->count(), 0);
        // With no ports listed, the combo box shows the doctor's hint as placeholder text before
        // anything is pressed.
        QCOMPARE(ports->placeholderText(), ConnectionDoctor::emptyListHint());

        const BoxSeen seen = connectAndReadBox(window);
        // The main text is the window's existing port error; the diagnosis arrives in the
        // informative text.
        QCOMPARE(seen.text, QString("port name error, please choose right com!"));
        QVERIFY2(seen.informative.contains("No Quorvane controller"), qPrintable(seen.informative));
    }

    void busyPortNamesItsHolder()
    {
        PtyPair pty;
        QVERIFY(pty.open());
        FakeDeviceEnumerator bus;
        // The fake bus lists the pty slave as the controller's port, so the window opens a real
        // file that can be held.
        bus.plug("Quorvane ZRT-30", 0x1209, 0x7003, pty.slavePath());
        QSerialPort other; // another program has the controller open already
        other.setPortName(pty.slavePath());
        // This test process becomes the holder that the advice must name.
        QVERIFY(other.open(QIODevice::ReadWrite));

        Widget window;
        window.show();
        const BoxSeen seen = connectAndReadBox(window);
        QCOMPARE(seen.text, QString("Device error"));
        // The expected name is cut to 15 characters, the length Linux keeps for a process's
        // command name.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
        QVERIFY2(seen.informative.contains("in use by another program"), qPrintable(seen.informative));
        QVERIFY2(seen.informative.contains(QString("%1 (process %2)").arg(self).arg(QCoreApplication::applicationPid())),
                 qPrintable(seen.informative));
        // After the failed open the window's port must stay closed.
        QVERIFY(!window.findChild<SerialPort*>()->isOpen());
    }

    void vanishedPortSaysSo()
    {
        FakeDeviceEnumerator bus;
        // The controller is listed at a path that does not exist, so the open fails on a missing
        // node.
        bus.plug("Quorvane ZRT-10", 0x1209, 0x7001, "/dev/quillmar-no-such-port");
        Widget window;
        window.show();
        const BoxSeen seen = connectAndReadBox(window);
        QCOMPARE(seen.text, QString("Device error"));
        QVERIFY2(seen.informative.contains("/dev/quillmar-no-such-port is gone"), qPrintable(seen.informative));
    }
};

// Builds the application object the widgets need and runs the private slots in declaration order.
QTEST_MAIN(TestConnectionDoctor)
#include "tst_connection_doctor.moc"
