// The rules of the application update check without any window or network: version
// comparison, reading the update file, the offer text, the package path, progress.
#include "app/widget.h"
#include "engine/net/update_check.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A byte array of the whole literal, zero bytes included.
template <int N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, so N - 1 keeps every byte up to it, embedded zero bytes
    // included, where the plain const char* constructor would stop at the first zero;
    // bytes("a\0b") has N = 4 and yields 3 bytes.
    return QByteArray(text, N - 1);
}

} // namespace

// Each *_data slot fills a table whose rows QTest runs through the test slot of the same name,
// fetching the columns with QFETCH.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    // The expected value is the sign of comparing a with b: -1 when a is older, 0 when both are
    // the same release, 1 when a is newer.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        // Against the running release 4.0.2.
        QTest::newRow("same") << "4.0.2"
                              << "4.0.2" << 0;
        // Parts compare as numbers: 2 < 10 gives -1, although "2" sorts after "10" as text.
        QTest::newRow("numeric, not text order") << "4.0.2"
                                                 << "4.0.10" << -1;
        // "4.0" counts as 4.0.0, and patch 2 > 0 gives 1.
        QTest::newRow("shorter and older") << "4.0.2"
                                           << "4.0" << 1;
        QTest::newRow("trailing dot") << "4.0.2"
                                      << "4.0.3." << -1;
        QTest::newRow("trailing dot, same numbers") << "4.0.2"
                                                    << "4.0.2." << 0;

        // The shorter list is padded with zeros before comparing, so "1" and "1.0.0.0.0.0" are
        // equal, while a single non-zero part at the end decides.
        QTest::newRow("missing part is 0") << "4.0"
                                           << "4.0.0" << 0;
        QTest::newRow("minor beats patch") << "4.1"
                                           << "4.0.9" << 1;
        QTest::newRow("major first") << "10.0"
                                     << "9.99.99" << 1;
        QTest::newRow("every part counts") << "1.2.3.4.5"
                                           << "1.2.3.4.6" << -1;
        QTest::newRow("long tail of zeros") << "1"
                                            << "1.0.0.0.0.0" << 0;
        QTest::newRow("long tail, one non-zero") << "1"
                                                 << "1.0.0.0.0.1" << -1;
        // An empty part and a part that is not a number both count as 0, so "4.x" is 4.0 and loses
        // to 4.1.
        QTest::newRow("empty part is 0") << "4..2"
                                         << "4.0.2" << 0;
        QTest::newRow("not a number is 0") << "4.x.2"
                                           << "4.0.2" << 0;
        QTest::newRow("not a number against 1") << "4.x"
                                                << "4.1" << -1;
        // Leading zeros do not change the value: 01 equals 1.
        QTest::newRow("leading zeros") << "4.01"
                                       << "4.1" << 0;
        // An empty string acts as "0": equal to "0", older than "1".
        QTest::newRow("both empty") << ""
                                    << "" << 0;
        QTest::newRow("empty against zero") << ""
                                            << "0" << 0;
        QTest::newRow("empty against one") << ""
                                           << "1" << -1;
        // These parts exceed 32-bit and 64-bit integers, so the comparison must not parse a part
        // into a fixed-width integer that would wrap or saturate.
        QTest::newRow("beyond 32 bits") << "4.4294967296"
                                        << "4.4294967295" << 1;
        QTest::newRow("beyond 64 bits") << "4.18446744073709551616"
                                        << "4.9223372036854775807" << 1;
        // A part with more significant digits is the larger number: 22 digits beat 2 digits,
        // although "1" < "9" as first characters.
        QTest::newRow("longer number, not a shorter one") << "4.100000000000000000000"
                                                          << "4.99" << 1;
        // Digit strings far past 64 bits compare digit by digit: equal strings give 0, and a
        // larger last digit gives -1.
        QTest::newRow("long equal numbers") << "4.123456789012345678901234567890"
                                            << "4.123456789012345678901234567890" << 0;
        QTest::newRow("long numbers differing at the end") << "4.123456789012345678901234567890"
                                                           << "4.123456789012345678901234567891" << -1;
    }

    // Each row is also checked swapped, so the result must change sign; AppUpdate's comparison
    // must give the same answers as Widget's.
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(Widget::compareVersions(a, b), expected);
        QCOMPARE(Widget::compareVersions(b, a), -expected);
        QCOMPARE(AppUpdate::compareVersions(a, b), expected);
    }

    // Only one leading 'V' or 'v' is removed; "VV4" keeps its second V, and a V elsewhere stays.
    void stripVersionPrefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper") << "V4.0.2"
                               << "4.0.2";
        QTest::newRow("lower") << "v4.0.2"
                               << "4.0.2";
        QTest::newRow("none") << "4.0.2"
                              << "4.0.2";
        QTest::newRow("only one removed") << "VV4"
                                          << "V4";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("not at the start") << "4.0V"
                                          << "4.0V";
    }

    void stripVersionPrefix()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AppUpdate::stripVersionPrefix(text), expected);
    }

    // versionText is currentVersion with a "V" in front, and currentVersion is the
    // QUILLMAR_VERSION build macro as it stands.
    void currentVersionIsTheAboutBoxVersionWithoutV()
    {
        QCOMPARE(AppUpdate::versionText(), QStringLiteral("V") + AppUpdate::currentVersion());
        QVERIFY(AppUpdate::versionText().startsWith(QLatin1Char('V')));
        QCOMPARE(AppUpdate::currentVersion(), QStringLiteral(QUILLMAR_VERSION));
    }

    // A header counts only at the very first byte of the body, case-sensitive, followed by an
    // ASCII digit; the version runs over digits and dots and stops at any other character.
    void parseUpdateFile_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("notes");

        // The notes start after the first "Update content:" marker, with the leading whitespace
        // (here "\r\n") skipped and the rest kept as is.
        QTest::newRow("typical") << QByteArray(
                                        "Quillmar_V4.0.3\r\nUpdate content:\r\n1. Faster.\r\n2. Fixed.\r\n")
                                 << true << "4.0.3"
                                 << "1. Faster.\r\n2. Fixed.\r\n";
        QTest::newRow("trailing dot kept")
            << QByteArray("Quillmar_V4.0.3.\nUpdate content: x") << true << "4.0.3."
            << "x";
        QTest::newRow("version ends at other text") << QByteArray("Quillmar_V4.0.3 beta\n") << true << "4.0.3"
                                                    << "";
        QTest::newRow("version ends at a letter") << QByteArray("Quillmar_V4.0.3b") << true << "4.0.3"
                                                  << "";
        QTest::newRow("no notes marker") << QByteArray("Quillmar_V4.1\nSome text\n") << true << "4.1"
                                         << "";
        // Blanks, tab and newline before "a" are skipped, but the space and two newlines after it
        // stay.
        QTest::newRow("notes untrimmed at the end")
            << QByteArray("Quillmar_V5\nUpdate content:  \n\t a b \n\n") << true << "5"
            << "a b \n\n";
        // Only the first marker separates the notes; a later marker is part of the note text.
        QTest::newRow("first marker counts")
            << QByteArray("Quillmar_V5\nUpdate content: one\nUpdate content: two") << true << "5"
            << "one\nUpdate content: two";
        QTest::newRow("marker before the notes, nothing after")
            << QByteArray("Quillmar_V5\nUpdate content:") << true << "5"
            << "";
        // The notes are decoded as UTF-8.
        QTest::newRow("UTF-8 notes") << QByteArray("Quillmar_V5\nUpdate content: \xC3\x9C"
                                                   "bersicht \xE2\x9C\x93")
                                     << true << "5"
                                     << QString::fromUtf8("\xC3\x9C"
                                                          "bersicht \xE2\x9C\x93");
        // The body is read only up to its first zero byte, so the text behind it, a second marker
        // included, is ignored; bytes() keeps the zero byte in the body.
        QTest::newRow("text ends at a zero byte")
            << bytes("Quillmar_V4.0.5\nUpdate content: abc\0Update content: hidden") << true << "4.0.5"
            << "abc";

        // From here on nothing is found: a newline, blank, text or zero byte before the header,
        // another line, lower case, no digit after the prefix, another product's name, a non-ASCII
        // digit, or an empty body.
        QTest::newRow("preceded by an empty line") << QByteArray("\nQuillmar_V4.0.3\n") << false << ""
                                                   << "";
        QTest::newRow("preceded by a blank") << QByteArray(" Quillmar_V4.0.3\n") << false << ""
                                             << "";
        QTest::newRow("preceded by text") << QByteArray("Release: Quillmar_V4.0.3\n") << false << ""
                                          << "";
        QTest::newRow("second line") << QByteArray("Quillmar update\nQuillmar_V4.0.3\n") << false << ""
                                     << "";
        QTest::newRow("zero byte first") << bytes("\0Quillmar_V4.0.3") << false << ""
                                         << "";
        QTest::newRow("case matters") << QByteArray("quillmar_v4.0.3") << false << ""
                                      << "";
        QTest::newRow("no digits") << QByteArray("Quillmar_Vx.y") << false << ""
                                   << "";
        QTest::newRow("other product") << QByteArray("ZRT-10_V1.0.3") << false << ""
                                       << "";
        QTest::newRow("non-ASCII digits") << QByteArray("Quillmar_V\xD9\xA4.0") << false << ""
                                          << "";
        QTest::newRow("empty") << QByteArray() << false << ""
                               << "";
    }

    // When a release is found, releaseName is the prefix plus latest, with its trailing dot kept;
    // when none is found, latest, releaseName and notes must all be empty, whatever the row's
    // notes column holds.
    void parseUpdateFile()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(QString, latest);
        QFETCH(QString, notes);
        const AppUpdate::UpdateFile file = AppUpdate::parseUpdateFile(body);
        QCOMPARE(file.found, found);
        QCOMPARE(file.latest, latest);
        QCOMPARE(file.releaseName, found ? QStringLiteral("Quillmar_V") + latest : QString());
        QCOMPARE(file.notes, found ? notes : QString());
    }

    // The offer names the running version with a "V" added, then the release name, a blank line,
    // the "Update Content:" heading and the notes; the heading stays when there are no notes.
    void offerText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with notes") << QByteArray("Quillmar_V4.0.3\nUpdate content:\n1. Faster.")
                                    << "The current version is: V4.0.2\nA new version is available: "
                                       "Quillmar_V4.0.3\n\nUpdate Content:\n1. Faster.";
        QTest::newRow("without notes") << QByteArray("Quillmar_V4.0.10\n")
                                       << "The current version is: V4.0.2\nA new version is available: "
                                          "Quillmar_V4.0.10\n\nUpdate Content:\n";
        // Placeholders in the notes are text, not arguments.
        QTest::newRow("percent signs in the notes")
            << QByteArray("Quillmar_V5\nUpdate content: 100% of %1 and %2")
            << "The current version is: V4.0.2\nA new version is available: Quillmar_V5\n\nUpdate Content:\n"
               "100% of %1 and %2";
    }

    // The running version is passed without its V, as currentVersion returns it.
    void offerText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(AppUpdate::offerText(QStringLiteral("4.0.2"), AppUpdate::parseUpdateFile(body)), expected);
    }

    // The file name is the release name plus ".dmg"; latest is used verbatim, so a trailing dot
    // gives "..dmg".
    void packagePath_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "4.0.3"
                               << "Quillmar_V4.0.3.dmg";
        QTest::newRow("trailing dot") << "4.0.3."
                                      << "Quillmar_V4.0.3..dmg";
    }

    void packagePath()
    {
        QFETCH(QString, latest);
        QFETCH(QString, fileName);
        QCOMPARE(AppUpdate::packageFileName(latest), fileName);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // On Unix Qt's temporary path follows TMPDIR, so each folder is created inside the
        // QTemporaryDir; the old value is put back before any check below can fail and leave
        // TMPDIR pointing at a directory deleted on return.
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        const QString first = AppUpdate::makePrivatePackageFolder();
        const QString second = AppUpdate::makePrivatePackageFolder();
        // A temporary folder that does not exist is no folder at all, not the root folder.
        qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("missing"))));
        const QString nowhere = AppUpdate::makePrivatePackageFolder();
        qputenv("TMPDIR", saved);

        // A fresh folder each time, of unpredictable name, for this user only.
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // The folder must be a direct child of the temporary directory.
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY(QFileInfo(first).isDir());
        // Masking the group and other bits must leave nothing set, so only the owner may read,
        // write or enter the folder.
        QCOMPARE(QFile::permissions(first) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::WriteOther
                                               | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // With a temporary path that does not exist, the result is an empty string and no fallback
        // location is used.
        QCOMPARE(nowhere, QString());
    }

    // The expected value is received * 100 / total rounded down, capped at 100, or -1 when the
    // total is not positive.
    void progressPercent_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("expected");
        QTest::newRow("start") << qint64(0) << qint64(1000) << 0;
        QTest::newRow("half") << qint64(500) << qint64(1000) << 50;
        // 1 * 100 / 3 = 33.3, truncated to 33.
        QTest::newRow("rounds down") << qint64(1) << qint64(3) << 33;
        QTest::newRow("just short of done") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("done") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("large package, 64-bit arithmetic")
            << qint64(3000000000LL) << qint64(6000000000LL) << 50;
        // 30000000 * 100 = 3000000000, above the 32-bit signed limit, so the product must be
        // formed in 64 bits; 3000000000 / 40000000 = 75.
        QTest::newRow("over 21 MB, product above 32 bits") << qint64(30000000) << qint64(40000000) << 75;
        // A total of -1 (unknown) or 0 yields -1, so no percentage is shown and nothing is divided
        // by zero.
        QTest::newRow("unknown total") << qint64(500) << qint64(-1) << -1;
        QTest::newRow("zero total") << qint64(500) << qint64(0) << -1;
        // 1500 * 100 / 1000 = 150, clamped to 100.
        QTest::newRow("more than announced stays at 100") << qint64(1500) << qint64(1000) << 100;
    }

    void progressPercent()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, expected);
        QCOMPARE(AppUpdate::progressPercent(received, total), expected);
    }
};

// A core-application main is enough, since only static functions are called and no widget is
// created.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
