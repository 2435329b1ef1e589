// Backup, restore, safety snapshots and the verified Set, end to end: the real window
// connected to the simulated controller (9 jacks x 16 slots) over a pty.
#include "app/widget.h"
#include "engine/backup/backup_file.h"
#include "device/serialport.h"
#include "engine/protocol/frames.h"
#include "support/fake_device_enumerator.h"
#include "support/modal_watcher.h"
#include "support/pedal_simulator.h"
#include "support/window_fixture.h"
#include "storage/read_only_folder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QWindow>

#include <functional>
#include <memory>

#include <time.h>

namespace {

const int kJacks = 9;
const int kSlots = kJacks * 16;

// A record that differs from the factory default in every slot, of all three types; the
// last two slots hold one the controller reports empty and one of a type unknown here.
QByteArray variedRecord(int pedal, int message)
{
    QByteArray r = PedalSimulator::defaultRecord(pedal, message);
    r[4] = char(0x10);
    r[5] = char(0x03); // as a set request leaves it stored
    if (pedal == kJacks - 1 && message >= 14) {
        r[8] = char(message == 14 ? 0 : 9);
        r[11] = char(77);
        return r;
    }
    const int type = 1 + (pedal * 16 + message) % 3;
    r[8] = char(type);
    r[9] = char(message % 16);
    if (type == 2) {
        r[10] = char(0); // CC
        r[11] = char(pedal * 10 + message);
        r[13] = char(5);
        r[14] = char(100);
        r[15] = char(1); // Toggle
    } else {
        r[10] = char(type == 1 ? 2 : 0);
        r[11] = char(40 + message);
        r[13] = char(message);
        r[14] = char(127 - pedal);
        r[16] = char(30 + pedal);
        r[20] = char(60 + message);
        r[17] = char(message);
    }
    return r;
}

} // namespace

class TestBackupFlow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDeviceEnumerator> bus;
    std::unique_ptr<PedalSimulator> device;
    std::unique_ptr<Widget> window;
    QTemporaryDir folder;

    template <typename T = QWidget> T* child(const QString& name)
    {
        for (T* object : window->findChildren<T*>(name))
            if (object->window() == window.get())
                return object;
        qFatal("no child %s", qPrintable(name));
        return nullptr;
    }
    SerialPort* port() { return window->findChild<SerialPort*>(); }
    QAction* action(const QString& text)
    {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        qFatal("no action %s", qPrintable(text));
        return nullptr;
    }

    // A fresh window connected to a fresh controller, as a person starts.
    void startFresh(const QByteArray& model = "ZRT-30", int jacks = kJacks, int capability = -1)
    {
        window.reset();
        // The last test's controller leaves the bus, or Connect could take its dead port.
        if (device)
            bus->unplug(device->slavePath());
        device.reset();
        // The earlier controller's pty may be handed to another program's controller now.
        bus->ports.clear();
        bus->usb.devices.clear();
        device = std::make_unique<PedalSimulator>();
        device->setJackCount(jacks);
        device->setCapabilityReport(capability);
        device->setModelText(model);
        QVERIFY(device->start());
        for (int p = 0; p < kJacks; ++p)
            for (int m = 0; m < 16; ++m)
                device->setRecord(p, m, variedRecord(p, m));
        window = std::make_unique<Widget>();
        window->show();
        bus->plug("Quorvane " + model, 0x1209, 0x7001, device->slavePath());
        port()->initPort();
        // Shared, not a reference to this frame: the connection lives as long as the device.
        const auto identified = std::make_shared<bool>(false);
        connect(device.get(), &PedalSimulator::requestReceived, this,
                [identified](PedalSimulator::Request r) { *identified |= r == PedalSimulator::Request::Identity; });
        child<QPushButton>("connectButton")->click();
        QVERIFY(port()->isOpen());
        QTRY_COMPARE(child<QComboBox>("Pedal_Number")->count(), jacks);
        QTRY_VERIFY_WITH_TIMEOUT(*identified, 3000);
        QTest::qWait(300); // the delayed query and the identity replies are handled
    }

    // Message boxes a run showed: title, text and buttons of each.
    struct Box {
        QString title, text;
        QStringList buttons;
    };

    // Triggers the action and answers its dialogs as a person would: the file dialog
    // with path, every message box with the button named (the first box's button may
    // differ); progress dialogs run on their own. Returns the boxes, oldest first.
    QList<Box> run(const QString& actionText, const QString& path, const QStringList& buttons = {"OK"})
    {
        return run([this, actionText] { action(actionText)->trigger(); }, path, buttons);
    }
    // The same for what a button or anything else starts.
    QList<Box> run(const std::function<void()>& trigger, const QString& path, const QStringList& buttons = {"OK"})
    {
        QList<Box> boxes;
        ModalWatcher watcher([&](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                ModalWatcher::chooseFile(files, path);
            } else if (auto* list = qobject_cast<QInputDialog*>(dialog)) {
                // A list to choose from: the first entry, as offered.
                boxes << Box{list->windowTitle(), list->labelText(), list->comboBoxItems()};
                list->setTextValue(list->comboBoxItems().value(0));
                list->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                Box seen{box->windowTitle(), box->text(), {}};
                for (QAbstractButton* b : box->buttons())
                    seen.buttons << b->text().remove(QLatin1Char('&'));
                const QString wanted = buttons.value(boxes.size(), buttons.last());
                boxes << seen;
                for (QAbstractButton* b : box->buttons())
                    if (b->text().remove(QLatin1Char('&')) == wanted) {
                        b->click();
                        return;
                    }
                box->close();
            }
        });
        watcher.answerAll();
        trigger();
        QTest::qWait(50);
        return boxes;
    }

    QString backUp(const QString& path)
    {
        QFile::remove(path); // the file dialog would ask before replacing it
        const QList<Box> boxes = run(QStringLiteral("Back Up Controller…"), path);
        return boxes.isEmpty() ? QString() : boxes.last().text;
    }

    static QDir snapshotFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots"));
    }
    // An empty snapshot folder: only this test's snapshots count.
    static bool emptySnapshotFolder()
    {
        QDir folder = snapshotFolder();
        return folder.removeRecursively() && QDir().mkpath(folder.path());
    }
    static QStringList snapshotNames() { return snapshotFolder().entryList({QStringLiteral("*.ini")}, QDir::Files); }

    // Pedal 2, message 4 read with Check, then made an expression CC message in the editor.
    void checkExpressionCcSlot()
    {
        child<QComboBox>("Pedal_Number")->setCurrentIndex(1);
        child<QComboBox>("Message_Number")->setCurrentIndex(3);
        child<QPushButton>("checkButton")->click();
        QTest::qWait(200);
        child<QComboBox>("pendal_type_comboBox0")->setCurrentIndex(0);
        child<QComboBox>("expression_comboBox0")->setCurrentIndex(0);
    }

    // Pedal 2, message 4 read with Check and made an expression CC record with gain 0.
    void editSlotForSet()
    {
        checkExpressionCcSlot();
        child<QComboBox>("expression_cc_comboBox_gain")->setCurrentIndex(50);
    }

    // Makes the window's Set of an expression CC record with gain 0 into pedal 2,
    // message 4; the reply to it and to its read-back come after delayMs. Returns once
    // the read-back went out, so the paced exchange is still waiting for its answer.
    void setSlotWithSlowReadBack(int delayMs)
    {
        editSlotForSet();
        device->setReplyDelay(delayMs);
        const auto readBackSent = std::make_shared<bool>(false);
        const auto setSeen = std::make_shared<bool>(false);
        PedalSimulator* controller = device.get();
        const QMetaObject::Connection watch = connect(
            controller, &PedalSimulator::requestReceived, this, [=](PedalSimulator::Request r) {
                if (r == PedalSimulator::Request::Set)
                    *setSeen = true;
                else if (*setSeen && (r == PedalSimulator::Request::QueryShort || r == PedalSimulator::Request::QueryLong)) {
                    *readBackSent = true;
                    // This reply is on its way slowly; what follows is answered at once.
                    QTimer::singleShot(0, controller, [controller] { controller->setReplyDelay(0); });
                }
            });
        ModalWatcher result(QStringLiteral("OK")); // "Set pedal success!"
        child<QPushButton>("setButton_6")->click();
        QVERIFY(QTest::qWaitFor([&] { return *readBackSent; }, 5000));
        disconnect(watch);
    }

    QVector<QByteArray> store() const
    {
        QVector<QByteArray> records;
        for (int p = 0; p < kJacks; ++p)
            for (int m = 0; m < 16; ++m)
                records << device->record(p, m);
        return records;
    }

private slots:
    void initTestCase()
    {
        applyApplicationLook();
        QVERIFY(folder.isValid());
        bus = std::make_unique<FakeDeviceEnumerator>();
    }

    void cleanupTestCase()
    {
        window.reset();
        device.reset();
        bus.reset();
    }

    // Back up, factory-reset, restore: every one of the 144 records comes back byte for byte.
    void backupFactoryResetRestore()
    {
        startFresh();
        const QVector<QByteArray> original = store();
        const QString path = folder.filePath(QStringLiteral("whole.ini"));
        const QString saved = backUp(path);
        QVERIFY2(saved.contains(QLatin1String("All 144 message slots")), qPrintable(saved));

        BackupFile::Backup backup;
        QString error;
        QVERIFY2(BackupFile::read(path, &backup, &error), qPrintable(error));
        QCOMPARE(backup.model, QStringLiteral("ZRT-30"));
        QCOMPARE(backup.firmware, QStringLiteral("V1.0.3"));
        QCOMPARE(backup.jacks, kJacks);
        QCOMPARE(backup.entries.size(), kSlots);

        // Factory Reset, confirmed: a snapshot is taken first, then the store is wiped.
        QVERIFY(emptySnapshotFolder());
        const QList<Box> confirm = run(QStringLiteral("Factory Reset"), QString());
        QCOMPARE(confirm.value(0).text, QStringLiteral("Factory Reset?"));
        QTRY_COMPARE(device->factoryResetCount(), 1);
        QCOMPARE(device->record(3, 5), PedalSimulator::defaultRecord(3, 5));

        // The snapshot before the reset holds the store as it was.
        const QString snapshots =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/snapshots");
        const QStringList files = QDir(snapshots).entryList({QStringLiteral("*.ini")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        BackupFile::Backup snapshot;
        QVERIFY(BackupFile::read(QDir(snapshots).filePath(files.last()), &snapshot, &error));
        QCOMPARE(snapshot.note, QStringLiteral("before Factory Reset"));
        for (int i = 0; i < kSlots; ++i) {
            QByteArray expected = original.at(i);
            expected[5] = char(0x04); // as a query reply carries it
            QCOMPARE(snapshot.entries.at(i).record.toByteArray(), expected);
        }

        // The restore asks first, then writes.
        const QString text = run(QStringLiteral("Restore Controller…"), path).last().text;
        QVERIFY2(text.contains(QLatin1String("Written: 144 of 144")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Verified by reading back: 144.")), qPrintable(text));
        QCOMPARE(store(), original);
    }

    // Snapshots: the last 20 are kept, the list tells alike ones apart, and the one
    // chosen from Restore Snapshot… brings the store back.
    void snapshotsKeptAndRestoredFromTheList()
    {
        startFresh();
        const QVector<QByteArray> original = store();
        const QString manual = folder.filePath(QStringLiteral("for-snapshots.ini"));
        QVERIFY(backUp(manual).contains(QLatin1String("All 144")));
        QDir snapshots(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       + QStringLiteral("/snapshots"));
        // Only this test's snapshots: earlier runs leave newer ones that would push these out.
        QVERIFY(snapshots.removeRecursively());
        QVERIFY(QDir().mkpath(snapshots.path()));
        // Old snapshots that read alike in the list: the same date, model and note.
        QStringList old;
        for (int i = 0; i < 21; ++i) {
            old << QStringLiteral("2001-01-01_00-00-00-%1_ZRT-30.ini").arg(i, 3, 10, QLatin1Char('0'));
            QFile::remove(snapshots.filePath(old.last()));
            QVERIFY(QFile::copy(manual, snapshots.filePath(old.last())));
        }

        QCOMPARE(run(QStringLiteral("Factory Reset"), QString()).value(0).text, QStringLiteral("Factory Reset?"));
        QTRY_COMPARE(device->factoryResetCount(), 1);
        const QStringList kept = snapshots.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 20);
        QVERIFY2(!kept.contains(old.at(0)) && !kept.contains(old.at(1)), qPrintable(kept.join(' ')));
        QVERIFY(kept.contains(old.last()));

        const QList<Box> boxes = run(QStringLiteral("Restore Snapshot…"), QString());
        QCOMPARE(boxes.size(), 3); // the list, the go-ahead, the summary
        const QStringList items = boxes.at(0).buttons;
        QCOMPARE(items.size(), 20);
        QCOMPARE(QSet<QString>(items.begin(), items.end()).size(), items.size());
        QVERIFY2(items.at(0).contains(QLatin1String("ZRT-30")) && items.at(0).endsWith(QLatin1String("before Factory Reset")),
                 qPrintable(items.at(0)));
        QVERIFY2(boxes.at(2).text.contains(QLatin1String("Written: 144 of 144")), qPrintable(boxes.at(2).text));
        QCOMPARE(store(), original);
    }

    // The paced exchange recovers from a dropped reply and a reply for another slot.
    void backupRetries_data()
    {
        QTest::addColumn<bool>("misdirect");
        QTest::newRow("dropped reply: time-out and retry") << false;
        QTest::newRow("reply for another slot: retry") << true;
    }
    void backupRetries()
    {
        QFETCH(bool, misdirect);
        startFresh();
        const auto queries = std::make_shared<int>(0);
        connect(device.get(), &PedalSimulator::requestReceived, this, [queries](PedalSimulator::Request r) {
            *queries += r == PedalSimulator::Request::QueryShort || r == PedalSimulator::Request::QueryLong;
        });
        if (misdirect)
            device->misdirectQueryReplyAt(20);
        else
            device->dropQueryReplyAt(20);
        const QString path = folder.filePath(QStringLiteral("retry.ini"));
        const QString saved = backUp(path);
        QVERIFY2(saved.contains(QLatin1String("All 144 message slots")), qPrintable(saved));
        QCOMPARE(*queries, kSlots + 1);
        BackupFile::Backup backup;
        QString error;
        QVERIFY(BackupFile::read(path, &backup, &error));
        QCOMPARE(backup.entries.at(20).record[Protocol::MsgSetPandelAsk::Message], quint8(4));
        QCOMPARE(backup.entries.at(20).record[Protocol::MsgSetPandelAsk::Data1],
                 quint8(variedRecord(1, 4).at(11)));
    }

    void vanishMidBackupWritesNothing()
    {
        startFresh();
        device->vanishAtQuery(50);
        const QString path = folder.filePath(QStringLiteral("vanished.ini"));
        const QString text = backUp(path);
        QVERIFY2(text.contains(QLatin1String("disconnected")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Nothing was saved")), qPrintable(text));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void vanishMidRestoreNamesWhatWasWritten()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("before-vanish.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        device->vanishAtSet(40);
        const QString text = run(QStringLiteral("Restore Controller…"), path).last().text;
        QVERIFY2(text.contains(QLatin1String("disconnected during the restore")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Written: 40 of 144")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Failed (1): Pedal 3, message 9 (the controller went away")),
                 qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Not written (103): Pedal 3, message 10;")), qPrintable(text));
    }

    // Cancel pressed while a Set is on its way: that slot is named as possibly changed,
    // every later one as not written, nothing more reaches the controller, and the late
    // answer to the cancelled Set does not pop up as the window's own Set result.
    void cancelledRestoreNamesEachSlot()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("cancel.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        device->setReplyDelay(10); // slow enough for the progress dialog to come up
        const auto setsAtCancel = std::make_shared<int>(-1);
        PedalSimulator* controller = device.get();
        connect(controller, &PedalSimulator::requestReceived, this,
                [controller, setsAtCancel](PedalSimulator::Request r) {
                    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                    if (r != PedalSimulator::Request::Set || *setsAtCancel >= 0 || !progress || !progress->isVisible())
                        return;
                    *setsAtCancel = controller->setRequests().size();
                    for (QPushButton* button : progress->findChildren<QPushButton*>())
                        if (button->text() == QLatin1String("Cancel"))
                            button->click();
                });
        const QList<Box> boxes = run(QStringLiteral("Restore Controller…"), path);
        QTest::qWait(300);
        QVERIFY2(*setsAtCancel > 0, "the progress dialog never came up");
        QCOMPARE(device->setRequests().size(), *setsAtCancel);
        QStringList shown;
        for (const Box& box : boxes)
            shown << box.title + QStringLiteral(": ") + box.text.left(200);
        QVERIFY2(boxes.size() == 2, qPrintable(shown.join(QStringLiteral("\n---\n")))); // go-ahead, summary
        const QString text = boxes.at(1).text;
        const int sent = *setsAtCancel;
        const QString last = QStringLiteral("Pedal %1, message %2").arg((sent - 1) / 16 + 1).arg((sent - 1) % 16 + 1);
        const QString next = QStringLiteral("Pedal %1, message %2").arg(sent / 16 + 1).arg(sent % 16 + 1);
        for (const QString& line : {QStringLiteral("The restore was cancelled."),
                                    QStringLiteral("Written: %1 of 144").arg(sent - 1),
                                    QStringLiteral("Cancelled while being written, may have changed (1): %1").arg(last),
                                    QStringLiteral("Not written (%1): %2;").arg(kSlots - sent).arg(next)})
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text));
        QVERIFY2(!text.contains(QStringLiteral("Not written (%1): %2;").arg(kSlots - sent).arg(last)), qPrintable(text));
    }

    // A damaged file is refused before anything is written; another model asks first.
    void restoreRefusesAndAsks()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("good.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));

        const QString damaged = folder.filePath(QStringLiteral("damaged.ini"));
        QFile::remove(damaged);
        QVERIFY(QFile::copy(path, damaged));
        {
            QSettings file(damaged, QSettings::IniFormat);
            file.setValue(QStringLiteral("Pedal5_Message07/Record"), QStringLiteral("f0 00 21 5e 10"));
        }
        const int setsBefore = device->setRequests().size();
        QString text = run(QStringLiteral("Restore Controller…"), damaged).value(0).text;
        QVERIFY2(text.contains(QLatin1String("damaged")) && text.contains(QLatin1String("Pedal 5, message 7")),
                 qPrintable(text));
        QVERIFY(text.contains(QLatin1String("Nothing was written")));
        QCOMPARE(device->setRequests().size(), setsBefore);

        const QString other = folder.filePath(QStringLiteral("other.ini"));
        QFile::remove(other);
        QVERIFY(QFile::copy(path, other));
        {
            QSettings file(other, QSettings::IniFormat);
            file.setValue(QStringLiteral("Backup/Model"), QStringLiteral("KX-1"));
        }
        const QList<Box> asked = run(QStringLiteral("Restore Controller…"), other, {"Cancel"});
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.at(0).text.contains(QLatin1String("KX-1")), qPrintable(asked.at(0).text));
        QCOMPARE(asked.at(0).buttons, QStringList({"OK", "Cancel"}));
        QTest::qWait(100);
        QCOMPARE(device->setRequests().size(), setsBefore);
    }

    // A controller that answers queries in the 23-byte form: its backup is saved, and
    // restores verified, byte for byte.
    // Older firmware's 23-byte query replies, each one the last bytes on the line until
    // the next query goes out.
    void shortQueryRepliesBackUpAndRestore()
    {
        startFresh("ZRT-30", 1);
        device->setShortQueryReply(true);
        const QVector<QByteArray> original = store();
        const QString path = folder.filePath(QStringLiteral("short-replies.ini"));
        const QString saved = backUp(path);
        QVERIFY2(saved.contains(QLatin1String("All 16 message slots")), qPrintable(saved));
        device->resetStore();
        const QString text = run(QStringLiteral("Restore Controller…"), path).last().text;
        QVERIFY2(text.contains(QLatin1String("Written: 16 of 16")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Verified by reading back: 16.")), qPrintable(text));
        for (int i = 0; i < 16; ++i) {
            QByteArray expected = original.at(i);
            expected[22] = 0; // the short reply has no byte 22
            QCOMPARE(store().at(i), expected);
        }
    }

    // Set results of older firmware (8 bytes, no code) are read back; refusals are
    // named in the window's own words.
    void restoreSetResults_data()
    {
        QTest::addColumn<bool>("shortResult");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("alteredByte"); // -1: stored as sent
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no code, stored as sent")
            << true << 0 << -1 << QStringList{"Written: 144 of 144", "Verified by reading back: 144."};
        QTest::newRow("no code, stored differently")
            << true << 0 << int(Protocol::MsgSetPandelAsk::Channel)
            << QStringList{"Written: 144 of 144", "Differing after writing (", "MIDI channel written"};
        QTest::newRow("wrong pedal type")
            << false << 2 << -1
            << QStringList{"Written: 0 of 144", "Failed (144): Pedal 1, message 1 (refused: Wrong pedal type!)"};
        QTest::newRow("wrong pedal number")
            << false << 1 << -1 << QStringList{"Failed (144): Pedal 1, message 1 (refused: The pedal number is wrong!)"};
    }
    void restoreSetResults()
    {
        QFETCH(bool, shortResult);
        QFETCH(int, code);
        QFETCH(int, alteredByte);
        QFETCH(QStringList, expected);
        startFresh();
        const QString path = folder.filePath(QStringLiteral("older-firmware.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        device->resetStore();
        device->setShortSetResult(shortResult);
        device->setSetResultCode(code);
        if (alteredByte >= 0)
            device->setStoreAlteration(alteredByte, 15);
        const QList<Box> boxes = run(QStringLiteral("Restore Controller…"), path);
        QCOMPARE(boxes.size(), 2); // the go-ahead, the summary
        const QString text = boxes.at(1).text;
        for (const QString& line : expected)
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text.left(600)));
        QVERIFY2(!text.contains(QLatin1String("result code")), qPrintable(text.left(600)));
    }

    // A backup edited in a text editor: the restore names the slot and both values before
    // anything is written; Cancel writes nothing, OK writes the record bytes.
    void handEditedBackupAsksFirst()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("edited.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        // Pedal 2, message 7 is a switch CC record on controller 16; the person types 99.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        const int group = text.indexOf(QLatin1String("[Pedal2_Message07]"));
        QVERIFY(group >= 0);
        const int line = text.indexOf(QLatin1String("\nController=16"), group);
        QVERIFY(line > group && line < text.indexOf(QLatin1Char('['), group + 1));
        const int end = text.indexOf(QLatin1Char('\n'), line + 1);
        text.replace(line, end - line, QStringLiteral("\nController=99"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        device->resetStore();
        const QList<Box> refused = run(QStringLiteral("Restore Controller…"), path, {"Cancel"});
        QCOMPARE(refused.size(), 1);
        const QString asked = refused.at(0).text;
        QVERIFY2(asked.contains(QLatin1String("Pedal 2, message 7: Controller reads \"99\", the record bytes hold \"16")),
                 qPrintable(asked));
        QVERIFY2(asked.contains(QLatin1String("Nothing has been written")), qPrintable(asked));
        QTest::qWait(100);
        QVERIFY(device->setRequests().isEmpty());

        // The words, the go-ahead, the summary.
        const QList<Box> boxes = run(QStringLiteral("Restore Controller…"), path, {"OK", "OK", "OK"});
        QCOMPARE(boxes.size(), 3);
        QVERIFY2(boxes.at(2).text.contains(QLatin1String("Verified by reading back: 144.")), qPrintable(boxes.at(2).text));
        QCOMPARE(quint8(device->record(1, 6).at(11)), quint8(16));
    }

    // From its first moment a run is modal: a click on Check does not reach the window,
    // a second run is refused, and the run ends verified. Its progress dialog does not
    // come back over the summary once its minimum duration has passed.
    void runIsExclusiveAndItsDialogStaysGone()
    {
        startFresh("ZRT-30", 1);
        const QString path = folder.filePath(QStringLiteral("exclusive.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 16")));
        device->resetStore();
        const auto queries = std::make_shared<int>(0);
        const auto modalAtFirstSet = std::make_shared<QString>();
        QPushButton* check = child<QPushButton>("checkButton");
        QWindow* handle = window->windowHandle();
        const QPoint where = check->mapTo(window.get(), check->rect().center());
        QVERIFY(check->isVisible() && check->isEnabled());
        connect(device.get(), &PedalSimulator::requestReceived, this,
                [queries, modalAtFirstSet, handle, where](PedalSimulator::Request r) {
                    *queries += r == PedalSimulator::Request::QueryShort || r == PedalSimulator::Request::QueryLong;
                    if (r != PedalSimulator::Request::Set || !modalAtFirstSet->isNull())
                        return;
                    QWidget* modal = QApplication::activeModalWidget();
                    *modalAtFirstSet = modal && modal->isVisible() ? QString::fromLatin1(modal->metaObject()->className())
                                                                   : QStringLiteral("none");
                    // A person clicks Check, then tries a second run from the File menu.
                    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, where);
                    QTimer::singleShot(0, QApplication::instance(), [] {
                        for (QWidget* top : QApplication::topLevelWidgets())
                            if (auto* w = qobject_cast<Widget*>(top))
                                for (QAction* a : w->findChildren<QAction*>())
                                    if (a->text() == QStringLiteral("Back Up Controller…"))
                                        a->trigger();
                    });
                });
        QList<Box> boxes;
        bool progressOverSummary = false;
        ModalWatcher watcher([&](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                ModalWatcher::chooseFile(files, path);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box)
                return; // the progress dialog runs on its own
            boxes << Box{box->windowTitle(), box->text(), {}};
            if (box->text().contains(QLatin1String("Written:"))) {
                QTest::qWait(1500);
                for (QProgressDialog* progress : window->findChildren<QProgressDialog*>())
                    progressOverSummary |= progress->isVisible();
            }
            box->button(QMessageBox::Ok)->click();
        });
        watcher.answerAll();
        action(QStringLiteral("Restore Controller…"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty() && boxes.last().text.contains(QLatin1String("Written:")), 10000);
        QCOMPARE(*modalAtFirstSet, QStringLiteral("QProgressDialog"));
        QCOMPARE(*queries, 32); // the snapshot's and the read-backs: the Check click never went out
        QVERIFY(!progressOverSummary);
        QVERIFY2(boxes.last().text.contains(QLatin1String("Verified by reading back: 16.")), qPrintable(boxes.last().text));
        QCOMPARE(boxes.size(), 3); // the go-ahead, the refused second run, the summary
        QVERIFY2(boxes.at(1).text.contains(QLatin1String("is running")), qPrintable(boxes.at(1).text));
    }

    // A failed write keeps the backup already saved under that name: the folder has
    // become read-only since.
    void failedBackupKeepsTheOldFile()
    {
        startFresh();
        const QString locked = folder.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        const QString path = locked + QStringLiteral("/kept.ini");
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        device->resetStore();
        QList<Box> boxes;
        {
            ReadOnlyFolder readOnly(locked);
            if (!readOnly.holds())
                QSKIP("this process may write into any folder");
            ModalWatcher watcher([&](QWidget* dialog) {
                if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                    // Replacing the file is what the person wants: the dialog's own
                    // question about it is answered up front.
                    files->setOption(QFileDialog::DontConfirmOverwrite, true);
                    ModalWatcher::chooseFile(files, path);
                } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    boxes << Box{box->windowTitle(), box->text(), {}};
                    box->button(QMessageBox::Ok)->click();
                }
            });
            watcher.answerAll();
            action(QStringLiteral("Back Up Controller…"))->trigger();
        }
        QVERIFY(!boxes.isEmpty());
        QVERIFY2(boxes.last().text.contains(QLatin1String("could not be written")), qPrintable(boxes.last().text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.ini"});
    }

    // A controller that wants the long query: every slot is read with its own jack's
    // pedal type, not the one the editor shows.
    void longQueriesNameEachJacksType()
    {
        startFresh("ZRT-10", kJacks, 0);
        // Jack p holds pedals of type 1 + p % 3 in every slot; the editor shows Expression.
        for (int p = 0; p < kJacks; ++p)
            for (int m = 0; m < 16; ++m) {
                QByteArray r = variedRecord(p, m);
                r[8] = char(1 + p % 3);
                r[10] = char(0);
                device->setRecord(p, m, r);
            }
        QCOMPARE(child<QComboBox>("pendal_type_comboBox0")->currentIndex(), 0);
        const auto lastType = std::make_shared<QHash<int, int>>();
        connect(device.get(), &PedalSimulator::requestReceived, this,
                [lastType](PedalSimulator::Request r, const QByteArray& frame) {
                    if (r == PedalSimulator::Request::QueryLong)
                        lastType->insert(quint8(frame.at(6)) * 16 + quint8(frame.at(7)), quint8(frame.at(8)));
                });
        const QString path = folder.filePath(QStringLiteral("long.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        QCOMPARE(lastType->size(), kSlots);
        for (int i = 0; i < kSlots; ++i)
            QVERIFY2(lastType->value(i) == (i / 16) % 3, qPrintable(QStringLiteral("slot %1 asked as type %2")
                                                                       .arg(i)
                                                                       .arg(lastType->value(i))));
    }

    // Write order: a Tempo slot refused while another slot still holds the only Tempo
    // configuration is written again after the others, and stored.
    void tempoSlotGetsASecondPass()
    {
        startFresh();
        QByteArray tempo = variedRecord(0, 2);
        tempo[8] = char(2);
        tempo[10] = char(8);
        tempo[11] = tempo[12] = tempo[15] = char(0);
        tempo[13] = char(0x01);
        tempo[14] = char(0xF4);
        tempo[6] = char(0);
        tempo[7] = char(2);
        device->setRecord(0, 2, tempo);
        const QVector<QByteArray> original = store();
        const QString path = folder.filePath(QStringLiteral("tempo.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        // Now the Tempo configuration sits in a later slot, and the first is a CC again.
        device->setTempoOnlyOnce(true);
        QByteArray moved = tempo;
        moved[6] = char(4);
        moved[7] = char(9);
        device->setRecord(0, 2, variedRecord(0, 2));
        device->setRecord(4, 9, moved);
        const QString text = run(QStringLiteral("Restore Controller…"), path).last().text;
        QVERIFY2(text.contains(QLatin1String("Written: 144 of 144")), qPrintable(text.left(600)));
        QVERIFY2(text.contains(QLatin1String("Verified by reading back: 144.")), qPrintable(text.left(600)));
        QCOMPARE(store(), original);
    }

    // A second Set pressed while the first is read back: both are read back and told.
    void secondSetDuringReadBack()
    {
        startFresh();
        checkExpressionCcSlot();
        // The first read-back goes unanswered once, so the second Set's result comes
        // while it still waits.
        device->dropQueryReplyAt(0);
        QPushButton* set = child<QPushButton>("setButton_6");
        const auto setsAfterFirstQuery = std::make_shared<int>(-1);
        connect(device.get(), &PedalSimulator::requestReceived, this,
                [this, set, setsAfterFirstQuery](PedalSimulator::Request r) {
                    if (r != PedalSimulator::Request::QueryShort && r != PedalSimulator::Request::QueryLong)
                        return;
                    if (*setsAfterFirstQuery < 0) {
                        *setsAfterFirstQuery = device->setRequests().size();
                        QTimer::singleShot(0, set, [set] { set->click(); });
                    }
                });
        ModalWatcher boxes(QStringLiteral("OK"));
        boxes.answerAll();
        set->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.history().size() >= 2, 8000);
        QTest::qWait(300);
        QCOMPARE(device->setRequests().size(), 2);
        QCOMPARE(boxes.history().size(), 2);
        for (const ModalWatcher::Seen& seen : boxes.history())
            QVERIFY2(seen.text == QLatin1String("Set pedal success!"), qPrintable(seen.text));
    }

    // Verified Set: equal, stored differently, not answered.
    void verifiedSet_data()
    {
        QTest::addColumn<int>("fault"); // 0 none, 1 the controller stores another byte, 2 no read-back
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("equal") << 0 << "Information" << QStringList{"Set pedal success!"};
        QTest::newRow("different")
            << 1 << "Set not confirmed"
            << QStringList{"Gain: written 0, the controller holds -10"};
        QTest::newRow("no answer") << 2 << "Information" << QStringList{"Written, but not confirmed"};
    }
    void verifiedSet()
    {
        QFETCH(int, fault);
        QFETCH(QString, title);
        QFETCH(QStringList, expected);
        startFresh();
        if (fault == 1) {
            device->setStoreAlteration(Protocol::MsgSetPandelAsk::Gain, 40);
        } else if (fault == 2) {
            device->setIgnoreQueries(true);
        }
        editSlotForSet(); // the "different" controller keeps gain -10
        ModalWatcher box(QStringLiteral("OK"));
        child<QPushButton>("setButton_6")->click();
        QVERIFY(box.waitHandled(8000));
        QCOMPARE(box.title(), title);
        for (const QString& line : expected)
            QVERIFY2(box.text().contains(line), qPrintable(box.text()));
        QVERIFY2(!box.text().contains(QLatin1String("MIDI channel")), qPrintable(box.text())); // only what differs
    }

    // Factory Reset and Delete while the read-back of a Set is still running: the snapshot
    // waits for it and is taken, holding the slot just set.
    void bulkWriteWaitsForRunningReadBack_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Factory Reset") << "Factory Reset";
        QTest::newRow("Delete") << "Delete";
    }
    void bulkWriteWaitsForRunningReadBack()
    {
        QFETCH(QString, action);
        startFresh();
        QVERIFY(emptySnapshotFolder());
        setSlotWithSlowReadBack(600);
        const QByteArray setRecord = device->record(1, 3);
        QVERIFY(setRecord != variedRecord(1, 3));
        const QList<Box> boxes = action == QLatin1String("Delete")
                                     ? run([this] { child<QPushButton>("pushButton")->click(); }, QString())
                                     : run(action, QString());
        QVERIFY2(!boxes.isEmpty() && boxes.first().text.endsWith(QLatin1Char('?')), "no confirmation");
        for (const Box& box : boxes)
            QVERIFY2(box.title != QLatin1String("Snapshot"), qPrintable(box.text)); // no "go on without"
        const QStringList names = snapshotNames();
        QCOMPARE(names.size(), 1);
        BackupFile::Backup snapshot;
        QString error;
        QVERIFY2(BackupFile::read(snapshotFolder().filePath(names.first()), &snapshot, &error), qPrintable(error));
        QCOMPARE(snapshot.note, QStringLiteral("before %1").arg(action));
        QByteArray expected = setRecord;
        expected[5] = char(0x04); // as a query reply carries it
        QCOMPARE(snapshot.entries.at(16 + 3).record.toByteArray(), expected);
        if (action == QLatin1String("Delete"))
            QTRY_COMPARE(device->record(1, 0), PedalSimulator::defaultRecord(1, 0));
        else
            QTRY_COMPARE(device->factoryResetCount(), 1);
    }

    // Restore saves what it overwrites and names the slots that will change before it
    // writes; Cancel writes nothing.
    void restoreSnapshotsAndNamesWhatChanges()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("two-changed.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        QVERIFY(emptySnapshotFolder());
        QByteArray changed = variedRecord(2, 5);
        changed[11] = char(3);
        device->setRecord(2, 5, changed);
        changed = variedRecord(4, 1);
        changed[14] = char(9);
        device->setRecord(4, 1, changed);
        const int setsBefore = device->setRequests().size();

        const QList<Box> cancelled = run(QStringLiteral("Restore Controller…"), path, {"Cancel"});
        QCOMPARE(cancelled.size(), 1);
        const QString question = cancelled.first().text;
        QVERIFY2(question.contains(QLatin1String("writes 144 message slots")), qPrintable(question));
        QVERIFY2(question.contains(QLatin1String("2 of them hold something else now and will change: "
                                                 "Pedal 3, message 6; Pedal 5, message 2.")),
                 qPrintable(question));
        QCOMPARE(cancelled.first().buttons, QStringList({"OK", "Cancel"}));
        QTest::qWait(100);
        QCOMPARE(device->setRequests().size(), setsBefore);
        // The snapshot holds the store as it is, changed slots and all.
        const QStringList names = snapshotNames();
        QCOMPARE(names.size(), 1);
        QVERIFY2(question.contains(names.first()), qPrintable(question));
        BackupFile::Backup snapshot;
        QString error;
        QVERIFY(BackupFile::read(snapshotFolder().filePath(names.first()), &snapshot, &error));
        QCOMPARE(snapshot.note, QStringLiteral("before the restore"));
        QCOMPARE(snapshot.entries.at(4 * 16 + 1).record[Protocol::MsgSetPandelAsk::Data4], quint8(9));

        const QList<Box> done = run(QStringLiteral("Restore Controller…"), path);
        QCOMPARE(done.size(), 2);
        QVERIFY2(done.last().text.contains(QLatin1String("Verified by reading back: 144.")), qPrintable(done.last().text));
        QCOMPARE(device->record(2, 5), variedRecord(2, 5));
        QCOMPARE(device->record(4, 1), variedRecord(4, 1));
    }

    // A controller that does not answer the snapshot's queries: the restore asks whether
    // to go on without one, and Cancel writes nothing.
    void restoreWithoutSnapshotAsks()
    {
        startFresh();
        const QString path = folder.filePath(QStringLiteral("unanswered.ini"));
        QVERIFY(backUp(path).contains(QLatin1String("All 144")));
        device->setIgnoreQueries(true);
        const int setsBefore = device->setRequests().size();
        const QList<Box> boxes = run(QStringLiteral("Restore Controller…"), path, {"Cancel"});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("Snapshot"));
        QVERIFY2(boxes.first().text.contains(QLatin1String("Go on without a snapshot?")), qPrintable(boxes.first().text));
        QTest::qWait(100);
        QCOMPARE(device->setRequests().size(), setsBefore);
    }

    // Retention goes by the time each snapshot records, not by its name: after the clock
    // ran ahead or the time zone moved west, the snapshot just taken has the smallest
    // name, and stays; the oldest by time goes.
    void retentionKeepsSnapshotJustTaken_data()
    {
        QTest::addColumn<QByteArray>("zoneAtSnapshot");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("dates");
        QStringList aheadNames, aheadDates, westNames, westDates;
        // Written by a clock that ran ahead, in the old form: local time, no offset.
        for (int i = 0; i < 20; ++i) {
            aheadNames << QStringLiteral("2099-01-01_00-00-%1-000_ZRT-30.ini").arg(i, 2, 10, QLatin1Char('0'));
            aheadDates << QStringLiteral("2099-01-01T00:00:%1").arg(i, 2, 10, QLatin1Char('0'));
        }
        QTest::newRow("clock ran ahead") << QByteArray("UTC0") << aheadNames << aheadDates;
        // Written in the last hour at UTC+14; the next one is taken at UTC-12.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 20; ++i) {
            const QDateTime at = now.addSecs(-3600 + i).toOffsetFromUtc(14 * 3600);
            westNames << at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral("_ZRT-30.ini");
            westDates << at.toString(Qt::ISODate);
        }
        QTest::newRow("time zone moved west") << QByteArray("UTC+12") << westNames << westDates;
    }
    void retentionKeepsSnapshotJustTaken()
    {
        QFETCH(QByteArray, zoneAtSnapshot);
        QFETCH(QStringList, names);
        QFETCH(QStringList, dates);
        startFresh();
        const QString source = folder.filePath(QStringLiteral("for-retention.ini"));
        QVERIFY(backUp(source).contains(QLatin1String("All 144")));
        QVERIFY(emptySnapshotFolder());
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(QFile::copy(source, snapshotFolder().filePath(names.at(i))));
            QSettings file(snapshotFolder().filePath(names.at(i)), QSettings::IniFormat);
            file.setValue(QStringLiteral("Backup/Date"), dates.at(i));
        }
        const QByteArray zone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zoneAtSnapshot);
        tzset();
        const QList<Box> boxes = run(QStringLiteral("Factory Reset"), QString());
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
        QTRY_COMPARE(device->factoryResetCount(), 1);

        QStringList now = snapshotNames();
        QCOMPARE(now.size(), 20);
        for (const QString& name : names)
            now.removeAll(name);
        QCOMPARE(now.size(), 1); // the new one
        BackupFile::Backup snapshot;
        QString error;
        QVERIFY(BackupFile::read(snapshotFolder().filePath(now.first()), &snapshot, &error));
        QCOMPARE(snapshot.note, QStringLiteral("before Factory Reset"));
        QVERIFY2(!QFile::exists(snapshotFolder().filePath(names.first())), "the oldest by time was kept");

        // The list of Restore Snapshot… is in the same order: newest by time first.
        const QList<Box> listed = run(QStringLiteral("Restore Snapshot…"), QString(), {"Cancel"});
        QVERIFY(!listed.isEmpty());
        const QStringList items = listed.first().buttons;
        QCOMPARE(items.size(), 20);
        const QString newest = zoneAtSnapshot == "UTC0" ? dates.last().left(10) : snapshot.date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY2(items.first().startsWith(newest), qPrintable(items.first()));
        QVERIFY(emptySnapshotFolder()); // no snapshots from the future for later runs
    }
};

QTEST_MAIN(TestBackupFlow)
#include "tst_backup_flow.moc"
