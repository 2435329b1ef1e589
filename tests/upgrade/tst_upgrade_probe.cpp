// Which ports the upgrade dialog lists, under which names, and how it asks
// undescribed ports who they are: filters, probes over pseudo-terminals, limits.
#include "upgrade_fixture.h"

#include <QTimer>

using namespace UpgradeFixture;

class TestUpgradeProbe : public QObject
{
    Q_OBJECT

private:
    Bench bench;
    // Further simulators are owned here and destroyed in cleanup(), after the bench has been torn
    // down.
    std::vector<std::unique_ptr<PedalSimulator>> extra;

    upgrade_dialog* dialog() { return bench.dialog(); }

    QStringList itemTexts()
    {
        QStringList texts;
        for (int i = 0; i < dialog()->comboBox->count(); ++i)
            texts << dialog()->comboBox->itemText(i);
        return texts;
    }
    QStringList itemPorts()
    {
        QStringList ports;
        for (int i = 0; i < dialog()->comboBox->count(); ++i)
            ports << dialog()->comboBox->itemData(i, Qt::UserRole).toString();
        return ports;
    }

    // A further bootloader on its own pty.
    PedalSimulator* newDevice(const QByteArray& model)
    {
        // The simulator is stored before start(), so cleanup() releases it even when start() fails
        // and nullptr is returned; callers QVERIFY the result.
        extra.push_back(std::make_unique<PedalSimulator>());
        PedalSimulator* d = extra.back().get();
        if (!d->start())
            return nullptr;
        d->setMode(PedalSimulator::Mode::Bootloader);
        d->setModelText(model);
        return d;
    }

    // The defaults give a port that passes the vendor and product id checks. An empty description
    // makes the port undescribed, and only undescribed ports are probed.
    void list(const QString& portName, const QString& location, const QString& description = QString(),
              int vid = kVendorId, int pid = kBootProductId, const QString& manufacturer = QString())
    {
        SerialPortListing listing;
        listing.portName = portName;
        listing.systemLocation = location;
        listing.vendorId = vid;
        listing.productId = pid;
        listing.description = description;
        listing.manufacturer = manufacturer;
        bench.bus->ports << listing;
    }

    void unlist(const QString& portName)
    {
        // The loop runs backwards, so removeAt() does not skip the entry that follows a removed
        // one. Every entry with that name is removed.
        for (int i = bench.bus->ports.size() - 1; i >= 0; --i)
            if (bench.bus->ports.at(i).portName == portName)
                bench.bus->ports.removeAt(i);
    }

    // Counts every version query the device received, which is one per probe that reached it.
    int identityQueries(PedalSimulator* d) { return d->received().count(upgrade_dialog::kVersionCmd); }

    // The tests drive the refresh themselves.
    void stopRefreshTimer()
    {
        // The refresh timer is recognized as the repeating timer with interval kRefreshIntervalMs.
        // Stopping it lets the tests decide exactly when refreshDeviceList() runs.
        for (QTimer* t : dialog()->findChildren<QTimer*>())
            if (!t->isSingleShot() && t->interval() == upgrade_dialog::kRefreshIntervalMs)
                t->stop();
    }

private slots:
    void initTestCase() { applyApplicationLook(); }
    void init()
    {
        QVERIFY(bench.setUp());
        // The ports are cleared so that each test sees only the ports it lists itself.
        bench.bus->ports.clear();
        // Probes run while the user has the dialog open.
        bench.window->show_ug_dlg_Dialog();
        // The timer is stopped only after the dialog has been shown.
        stopRefreshTimer();
    }
    void cleanup()
    {
        bench.tearDown();
        extra.clear();
    }

    // The rows require a ttyACM or ttyUSB name and non-zero vendor and product ids. A description
    // or manufacturer containing "Quorvane" excludes the port, and only that exact case does.
    void filters_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("listed");
        const int v = kVendorId, p = kBootProductId;
        QTest::newRow("CDC port") << "ttyACM3" << v << p << "" << "ZRT-10 BootLoader" << true;
        QTest::newRow("USB serial port") << "ttyUSB0" << v << p << "Acme" << "KX-3 Bootloader" << true;
        QTest::newRow("serial line") << "ttyS0" << v << p << "" << "ZRT-10 BootLoader" << false;
        QTest::newRow("macOS dial-in name") << "tty.usbmodem1101" << v << p << "" << "ZRT-10 BootLoader" << false;
        QTest::newRow("macOS call-out name on Linux") << "cu.usbmodem1101" << v << p << "" << "ZRT-10 BootLoader"
                                                      << false;
        QTest::newRow("no vendor id") << "ttyACM4" << 0 << p << "" << "ZRT-10 BootLoader" << false;
        QTest::newRow("no product id") << "ttyACM4" << v << 0 << "" << "ZRT-10 BootLoader" << false;
        QTest::newRow("brand word: application mode") << "ttyACM5" << v << p << "" << "Quorvane ZRT-10" << false;
        QTest::newRow("brand word in the manufacturer") << "ttyACM5" << v << p << "Quorvane" << "ZRT-10 BL" << false;
        QTest::newRow("brand word is case-sensitive") << "ttyACM6" << v << p << "quorvane" << "ZRT-10 BL" << true;
    }
    void filters()
    {
        QFETCH(QString, portName);
        QFETCH(int, vid);
        QFETCH(int, pid);
        QFETCH(QString, manufacturer);
        QFETCH(QString, description);
        QFETCH(bool, listed);
        // With no system location, no port can be opened; every row is decided by the listing
        // alone.
        list(portName, QString(), description, vid, pid, manufacturer);
        dialog()->refreshDeviceList();
        QCOMPARE(itemPorts(), listed ? QStringList{portName} : QStringList());
        if (listed)
            QCOMPARE(itemTexts(), QStringList{description}); // the description, not the fallback name
        // No row starts a probe, whether its port is listed or not.
        QVERIFY(dialog()->probesInFlight.isEmpty());
    }

    void describedPortIsNotProbed()
    {
        PedalSimulator* d = newDevice("ZRT-20 BL");
        QVERIFY(d);
        list("ttyACM1", d->slavePath(), "Boot device");
        dialog()->refreshDeviceList();
        QCOMPARE(itemTexts(), QStringList{"Boot device"});
        // The wait gives a probe time to write, had one been started.
        QTest::qWait(500);
        QCOMPARE(d->received(), QByteArray());
        QVERIFY(!dialog()->probeCache.contains("ttyACM1"));
    }

    // Opening a port toggles its lines, which resets many boards: a dialog that is not
    // open leaves other devices alone, unless the automatic upgrade is scanning.
    void hiddenDialogProbesOnlyForTheScan()
    {
        PedalSimulator* d = newDevice("ZRT-10 BL V1.0");
        QVERIFY(d);
        dialog()->hide();
        list("ttyACM1", d->slavePath());
        // While hidden, the refresh writes nothing, starts no probe and lists nothing, even though
        // the port is undescribed.
        dialog()->refreshDeviceList();
        QTest::qWait(500);
        QCOMPARE(d->received(), QByteArray());
        QVERIFY(dialog()->probesInFlight.isEmpty());
        QCOMPARE(itemTexts(), QStringList());

        dialog()->setScanning(true);
        dialog()->refreshDeviceList();
        // With scanning on, the probe starts within the refresh call itself; no event loop has run
        // yet.
        QVERIFY(dialog()->probesInFlight.contains("ttyACM1"));
        QTRY_COMPARE_WITH_TIMEOUT(itemTexts(), QStringList{"ZRT-10 BL V1.0"}, 1000);
        QCOMPARE(identityQueries(d), 1);
        dialog()->setScanning(false);
    }

    // A window that was never asked for the upgrade dialog writes to no other port,
    // however long it runs.
    void neverOpenedDialogWritesToNoPort()
    {
        PedalSimulator* d = newDevice("ZRT-10 BL V1.0");
        QVERIFY(d);
        // The old window is destroyed before the ports are changed, and a new window is created
        // that has never opened the dialog.
        bench.window.reset();
        bench.bus->ports.clear();
        list("ttyACM1", d->slavePath());
        bench.window = std::make_unique<Widget>();
        bench.window->show();
        // Two refresh intervals plus 500 ms, so at least two timer-driven refreshes pass without a
        // single write.
        QTest::qWait(upgrade_dialog::kRefreshIntervalMs * 2 + 500); // the list is refreshed meanwhile
        QCOMPARE(d->received(), QByteArray());
    }

    void undescribedPortIsProbedAndNamed()
    {
        PedalSimulator* d = newDevice("ZRT-10 BL V1.0");
        QVERIFY(d);
        list("ttyACM1", d->slavePath());
        dialog()->refreshDeviceList();
        QCOMPARE(itemTexts(), QStringList()); // listed once the answer is in
        QVERIFY(dialog()->probesInFlight.contains("ttyACM1"));
        QTRY_COMPARE_WITH_TIMEOUT(itemTexts(), QStringList{"ZRT-10 BL V1.0"}, 400);
        QCOMPARE(itemPorts(), QStringList{"ttyACM1"});
        QVERIFY(dialog()->probesInFlight.isEmpty());
        // A successful probe leaves a cache entry with the model text, the version taken from it,
        // and a UTC timestamp used by the rate limit.
        const upgrade_dialog::PortProbeCacheEntry entry = dialog()->probeCache.value("ttyACM1");
        QVERIFY(entry.success);
        QCOMPARE(entry.model, QString("ZRT-10 BL V1.0"));
        QCOMPARE(entry.version, QString("V1.0"));
        QVERIFY(entry.probedAt.isValid());
        QCOMPARE(entry.probedAt.timeSpec(), Qt::UTC);
        // The probe writes the version command once and nothing more.
        QCOMPARE(d->received(), upgrade_dialog::kVersionCmd);

        // The next refresh keeps the name from the cache and asks nothing.
        dialog()->refreshDeviceList();
        QCOMPARE(itemTexts(), QStringList{"ZRT-10 BL V1.0"});
        QTest::qWait(100);
        QCOMPARE(identityQueries(d), 1);
    }

    void replyInPieces()
    {
        PedalSimulator* d = newDevice("ZRT-10 BL V1.0");
        QVERIFY(d);
        // 19 bytes in pieces of 7, 100 ms apart: AA CC 0E "ZRT-", then "10 BL V", ...
        d->setSplitReplies(3, 100);
        list("ttyACM1", d->slavePath());
        dialog()->refreshDeviceList();
        // The probe ends as soon as a piece names a model, so the name stays cut short, and no
        // version is stored for it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->probesInFlight.isEmpty(), 400);
        // Done with the second piece, the first one to name a model.
        QCOMPARE(itemTexts(), QStringList{"ZRT-10 BL V"});
        QCOMPARE(dialog()->probeCache.value("ttyACM1").version, QString());
    }

    void lateReplyLeavesThePortUnlisted()
    {
        PedalSimulator* d = newDevice("ZRT-10 BL V1.0");
        QVERIFY(d);
        // The 500 ms delay outlasts the probe's time-out, so the probe ends as a failure.
        d->setReplyDelay(500);
        list("ttyACM1", d->slavePath());
        dialog()->refreshDeviceList();
        QVERIFY(dialog()->probesInFlight.contains("ttyACM1"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->probesInFlight.isEmpty(), 1000);
        const upgrade_dialog::PortProbeCacheEntry entry = dialog()->probeCache.value("ttyACM1");
        QVERIFY(!entry.success);
        QVERIFY(entry.model.isEmpty());
        QTest::qWait(300); // the answer comes, to nobody
        dialog()->refreshDeviceList();
        QCOMPARE(itemTexts(), QStringList());
        // The late answer changes nothing: the port stays unlisted, and the rate limit keeps the
        // refresh from asking again.
        QCOMPARE(identityQueries(d), 1);
    }

    // One start per port per 10 seconds.
    void rateLimit_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<int>("queries");
        QTest::newRow("9 s after the last probe: not again") << 9 << 1;
        QTest::newRow("10 s after the last probe: again") << 10 << 2;
        QTest::newRow("a minute later: again") << 60 << 2;
    }
    void rateLimit()
    {
        QFETCH(int, secondsAgo);
        QFETCH(int, queries);
        // The reply names no model, so each probe fails and records a failed cache entry.
        PedalSimulator* d = newDevice("no model here");
        QVERIFY(d);
        list("ttyACM1", d->slavePath());
        dialog()->refreshDeviceList();
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->probesInFlight.isEmpty(), 1000);
        QVERIFY(!dialog()->probeCache.value("ttyACM1").success);
        for (int i = 0; i < 3; ++i) {
            dialog()->refreshDeviceList();
            QTest::qWait(20);
        }
        // Three more refreshes within a few milliseconds start no new probe.
        QCOMPARE(identityQueries(d), 1);

        // Moving probedAt back in the cache stands for time passing. The rows put the boundary at
        // 10 s: 9 s gives no new query and 10 s gives one.
        dialog()->probeCache["ttyACM1"].probedAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        dialog()->refreshDeviceList();
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->probesInFlight.isEmpty(), 1000);
        QTest::qWait(50);
        QCOMPARE(identityQueries(d), queries);
    }

    void portThatCannotBeOpenedIsSkippedWithTheLimit()
    {
        // The path names a file that does not exist, so opening fails at once.
        list("ttyACM1", bench.files.filePath("missing"));
        dialog()->refreshDeviceList();
        QVERIFY(dialog()->probesInFlight.isEmpty());
        // Failing to open still writes a failed cache entry with a timestamp, so the rate limit
        // covers ports that cannot be opened too.
        QVERIFY(dialog()->probeCache.contains("ttyACM1"));
        QVERIFY(dialog()->probeCache.value("ttyACM1").probedAt.isValid());
        QVERIFY(!dialog()->probeCache.value("ttyACM1").success);
        QCOMPARE(itemTexts(), QStringList());
    }

    void twoProbesAtATime()
    {
        QList<PedalSimulator*> devices;
        for (const char* model : {"ZRT-10 BL", "KX-3 BL", "KX-1 BL"}) {
            PedalSimulator* d = newDevice(model);
            QVERIFY(d);
            // Each device answers after 150 ms, so the probes overlap in time.
            d->setReplyDelay(150);
            devices << d;
        }
        list("ttyACM1", devices.at(0)->slavePath());
        list("ttyACM2", devices.at(1)->slavePath());
        list("ttyACM3", devices.at(2)->slavePath());
        dialog()->refreshDeviceList();
        // Only two probes run at once; the third port waits without being queried.
        QCOMPARE(dialog()->probesInFlight, (QSet<QString>{"ttyACM1", "ttyACM2"}));
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->probesInFlight.isEmpty(), 400);
        QCOMPARE(identityQueries(devices.at(2)), 0);
        // Items join in the order the answers come.
        QStringList texts = itemTexts();
        // The two answers race, so the texts are sorted before they are compared.
        texts.sort();
        QCOMPARE(texts, (QStringList{"KX-3 BL", "ZRT-10 BL"}));

        // The cached answers stay listed, and the one port that is still unknown gets its probe.
        dialog()->refreshDeviceList(); // the third starts in a later refresh
        QCOMPARE(dialog()->probesInFlight, QSet<QString>{"ttyACM3"});
        QTRY_COMPARE_WITH_TIMEOUT(itemTexts().size(), 3, 400);
        QCOMPARE(itemTexts().last(), QString("KX-1 BL"));
        for (PedalSimulator* d : devices)
            QCOMPARE(identityQueries(d), 1);
    }

    void noProbesWhileConnected()
    {
        list(bench.bootPortName, bench.device->slavePath(), "ZRT-10 BootLoader");
        QVERIFY(bench.connectDialog());
        PedalSimulator* other = newDevice("KX-3 BL");
        QVERIFY(other);
        list("ttyACM1", other->slavePath());
        dialog()->refreshDeviceList();
        // While the dialog is connected, a refresh starts no probe, and the undescribed second
        // port stays unlisted.
        QVERIFY(dialog()->probesInFlight.isEmpty());
        QTest::qWait(200);
        QCOMPARE(other->received(), QByteArray());
        QCOMPARE(itemPorts(), QStringList{bench.bootPortName});
    }

    void unchangedListChangesNothing()
    {
        list("ttyACM1", QString(), "First");
        list("ttyACM2", QString(), "Second");
        dialog()->refreshDeviceList();
        dialog()->comboBox->setCurrentIndex(1);
        // The spy is attached after the first refresh, so it counts only changes made by the two
        // identical refreshes that follow.
        QSignalSpy changed(dialog()->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged));
        const QString log = bench.logText();
        dialog()->refreshDeviceList();
        dialog()->refreshDeviceList();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(dialog()->comboBox->currentIndex(), 1);
        QCOMPARE(bench.logText(), log);
    }

    void listOrderAndSelection()
    {
        list("ttyACM9", QString(), "Nine");
        list("ttyACM10", QString(), "Ten");
        list("ttyACM2", QString(), "Two");
        dialog()->refreshDeviceList();
        // Port names are compared as strings, so "ttyACM10" sorts before "ttyACM2", because '1'
        // comes before '2'.
        QCOMPARE(itemPorts(), (QStringList{"ttyACM10", "ttyACM2", "ttyACM9"})); // by port name
        QCOMPARE(dialog()->comboBox->currentIndex(), 0);
        QVERIFY(bench.logText().contains("Device list refreshed: found 3 upgrade device(s)."));

        // The selection follows its port through a rebuild.
        dialog()->comboBox->setCurrentIndex(2);
        list("ttyACM1", QString(), "One");
        dialog()->refreshDeviceList();
        // The selection is found again by port name in the item data, not by index.
        QCOMPARE(dialog()->comboBox->currentData().toString(), QString("ttyACM9"));

        // Its port gone: the refresh picks nothing itself; the first item stays current.
        unlist("ttyACM9");
        dialog()->refreshDeviceList();
        QCOMPARE(itemPorts(), (QStringList{"ttyACM1", "ttyACM10", "ttyACM2"}));
        QCOMPARE(dialog()->comboBox->currentIndex(), 0);

        // A renamed port is a change.
        bench.bus->ports[0].description = "Renamed";
        dialog()->refreshDeviceList();
        QVERIFY(itemTexts().contains("Renamed"));

        bench.bus->ports.clear();
        dialog()->refreshDeviceList();
        QCOMPARE(dialog()->comboBox->count(), 0);
        QVERIFY(bench.logText().contains("Device list refreshed: found 0 upgrade device(s)."));
        QVERIFY(bench.logText().contains("No upgrade device detected."));
    }

    void cacheForgottenWhenThePortIsGone()
    {
        PedalSimulator* d = newDevice("KX-3 BL");
        QVERIFY(d);
        list("ttyACM1", d->slavePath());
        dialog()->refreshDeviceList();
        QTRY_COMPARE_WITH_TIMEOUT(itemTexts(), QStringList{"KX-3 BL"}, 400);
        // The port vanishes from the listing, and the next refresh also drops its cache entry, so
        // it would be probed again if it returned.
        unlist("ttyACM1");
        dialog()->refreshDeviceList();
        QCOMPARE(itemTexts(), QStringList());
        QVERIFY(!dialog()->probeCache.contains("ttyACM1"));
    }

    void refreshedByTheTimer()
    {
        dialog()->refreshDeviceList();
        QCOMPARE(dialog()->comboBox->count(), 0);
        QTimer* timer = nullptr;
        for (QTimer* t : dialog()->findChildren<QTimer*>())
            if (!t->isSingleShot() && t->interval() == upgrade_dialog::kRefreshIntervalMs)
                timer = t;
        QVERIFY(timer);
        // The timer that init() stopped is restarted. The port is added afterwards and must appear
        // without an explicit refresh.
        timer->start();
        list("ttyACM1", QString(), "Boot device");
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->comboBox->count(), 1, 2000);
    }

    // An item the probe adds or renames, found by its port name.
    void comboBoxDisplayName()
    {
        // Neither port is listed yet, so each call appends a new item.
        dialog()->updateComboBoxDisplayName("ttyACM1", "ZRT-10 BL");
        dialog()->updateComboBoxDisplayName("ttyACM2", "KX-1 BL");
        QCOMPARE(itemTexts(), (QStringList{"ZRT-10 BL", "KX-1 BL"}));
        dialog()->updateComboBoxDisplayName("ttyACM1", "ZRT-10 BL V1.1");
        // The port names are compared case-sensitively: "TTYACM2" matches no item and is appended
        // as a third one.
        dialog()->updateComboBoxDisplayName("TTYACM2", "other");
        QCOMPARE(itemTexts(), (QStringList{"ZRT-10 BL V1.1", "KX-1 BL", "other"}));
    }
};

QTEST_MAIN(TestUpgradeProbe)
#include "tst_upgrade_probe.moc"
