// Addresses on the download server, and the test seam that moves them.
#include "engine/upgrade/download_server.h"

#include <QTest>

// Checks the addresses DownloadServer builds, and that the testing base address replaces scheme,
// host and port while the paths stay the same.
class TestDownloadServer : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, so an override cannot reach later tests if
    // testServerReplacesTheHost fails and returns before its own reset.
    void cleanup() { DownloadServer::setBaseAddressForTesting(QString()); }

    void addresses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("ZRT-10 update file")
            << DownloadServer::firmwareUpdateFile("ZRT-10", "ZRT-10_Update.txt")
            << "/download/Product/ZRT-10/Update/ZRT-10_Update.txt";
        // Folder and file name are passed separately and need not match: folder KX-1 holds
        // KX-ONE_Update.txt.
        QTest::newRow("KX-1 update file") << DownloadServer::firmwareUpdateFile("KX-1", "KX-ONE_Update.txt")
                                          << "/download/Product/KX-1/Update/KX-ONE_Update.txt";
        // The release name gets .bin appended: ZRT-20_V1.0.5 becomes ZRT-20_V1.0.5.bin.
        QTest::newRow("firmware image") << DownloadServer::firmwareImage("ZRT-20", "ZRT-20_V1.0.5")
                                        << "/download/Product/ZRT-20/Update/ZRT-20_V1.0.5.bin";
        QTest::newRow("application update file") << DownloadServer::applicationUpdateFile()
                                                 << "/download/Product/Quillmar/Update/Quillmar_Update.txt";
        // The version is passed without its V and the file name adds it: 4.0.3 gives
        // Quillmar_V4.0.3.dmg.
        QTest::newRow("application package") << DownloadServer::applicationPackage("4.0.3")
                                             << "/download/Product/Quillmar/Update/Quillmar_V4.0.3.dmg";
    }
    void addresses()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QCOMPARE(url.scheme(), QString("https"));
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), path);
        QVERIFY(url.isValid());
    }

    void testServerReplacesTheHost()
    {
        DownloadServer::setBaseAddressForTesting("https://127.0.0.1:45123/");
        const QUrl url = DownloadServer::firmwareImage("KX-3", "KX-3_V2.1");
        // The trailing slash of the base joins the path without a doubled slash.
        QCOMPARE(url.toString(), QString("https://127.0.0.1:45123/download/Product/KX-3/Update/KX-3_V2.1.bin"));
        DownloadServer::setBaseAddressForTesting(QString());
        QVERIFY(DownloadServer::applicationUpdateFile().host() != "127.0.0.1");
    }
};

QTEST_APPLESS_MAIN(TestDownloadServer)
#include "tst_download_server.moc"
