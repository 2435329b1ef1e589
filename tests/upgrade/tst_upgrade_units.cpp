// The pure parts of the upgrade dialog: block cutting and progress, acknowledgement
// search, version numbers and update files, port naming and probe answers.
#include "engine/upgrade/block_transfer.h"
#include "engine/upgrade/firmware_image_check.h"
#include "engine/upgrade/firmware_version.h"
#include "engine/upgrade/port_probe.h"
#include "upgrade/upgrade_dialog.h"

#include <QTest>

using IntList = QList<int>;
using IntVector = QVector<int>;

// Each private slot is one Qt Test function; a slot ending in _data fills the table that the slot
// of the same name reads with QFETCH, so every newRow runs that test once. Only constants of the
// dialog and static helpers are called, so no window or serial port is needed.
class TestUpgradeUnits : public QObject
{
    Q_OBJECT

private slots:
    // The exact byte sequences the dialog writes and accepts. The erase command is also what the
    // transfer test counts and what the fixture's bytesAfterErase splits on, so a change here
    // moves those checks as well.
    void commandBytes()
    {
        QCOMPARE(upgrade_dialog::kVersionCmd, QByteArray::fromHex("AACC0200010D0A"));
        QCOMPARE(upgrade_dialog::kEraseCmd, QByteArray::fromHex("AACC0200020D0A"));
        // The two acknowledgement forms differ in length, 7 bytes against 8, and findAck reports
        // that length in match.length.
        QCOMPARE(upgrade_dialog::kChunkAck, QByteArray::fromHex("AACC0236340D0A"));
        QCOMPARE(upgrade_dialog::kChunkAckAlt, QByteArray::fromHex("AACC020036340D0A"));
    }

    // Text in any encoding and of any length is refused; binary images of every kind pass.
    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("refused");
        // A binary image is built from structure alone: four 4-byte words, twelve zero bytes, a
        // fifth word, then 200 four-byte groups, 16 + 12 + 4 + 800 = 832 bytes in all.
        QByteArray vectors = QByteArray::fromHex("00500020" "45010008" "4D010008" "4F010008");
        vectors.append(QByteArray(12, '\0')).append(QByteArray::fromHex("51010008"));
        for (int i = 0; i < 200; ++i)
            vectors.append(char(0x40 + i % 50)).append(char(0x46)).append(char(0x70)).append(char(0x47));
        QTest::newRow("vector table and code") << vectors << false;
        QTest::newRow("erased flash, all FF") << QByteArray(300, '\xFF') << false;
        QTest::newRow("all zero") << QByteArray(64, '\0') << false;
        QTest::newRow("one binary byte") << QByteArray(1, '\x01') << false;
        QTest::newRow("short binary") << QByteArray::fromHex("00500020450100") << false;
        QTest::newRow("stack pointer alone") << QByteArray::fromHex("00500020") << false;
        QByteArray mostlyPrintable(2000, 'A');
        // A single control byte at index 700 of 2000 printable bytes is enough for the check to
        // treat the data as binary.
        mostlyPrintable[700] = '\x02';
        QTest::newRow("printable bytes with one control byte") << mostlyPrintable << false;
        QByteArray halfZero;
        // For i = 0..63 each step adds two bytes; when i % 7 == 0 both are zero (i = 0, 7, …, 63,
        // ten times), otherwise 0x41 then a zero. That gives 128 bytes that resemble the UTF-16
        // row below but with ten zero pairs, and they must pass.
        for (int i = 0; i < 64; ++i)
            halfZero.append(char(i % 7 == 0 ? 0 : 0x41)).append('\0');
        QTest::newRow("zero every second byte, and two in a row") << halfZero << false;

        // From here on every row must be refused: plain text in several encodings and lengths,
        // down to a single letter.
        QTest::newRow("short text") << QByteArray("Not found") << true;
        QTest::newRow("one letter") << QByteArray("r") << true;
        QTest::newRow("UTF-8") << QString("Grüße – ZRT-10").toUtf8() << true;
        QTest::newRow("Latin-1") << QString("Grüße, à bientôt").toLatin1() << true;
        QByteArray longLatin1;
        while (longLatin1.size() < 3000)
            longLatin1 += QString("Mise à jour du micrologiciel pour la pédale. ").toLatin1();
        QTest::newRow("long Latin-1") << longLatin1 << true;
        // The text mixes characters inside Latin-1 with a dash and two CJK characters outside it,
        // so its UTF-16 forms have zero and non-zero high bytes alike.
        const QString text = QStringLiteral("Firmware \u00FCber ZRT-10 \u2013 \u65E5\u672C\r\n");
        QByteArray le("\xFF\xFE");
        // The utf16() code units are copied as they lie in memory, two bytes per QChar, after the
        // FF FE byte-order mark.
        le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QTest::newRow("UTF-16 LE with BOM") << le << true;
        QByteArray be("\xFE\xFF");
        // The big-endian form is written out by hand, high byte first, so it does not depend on
        // how the units lie in memory.
        for (const QChar c : text)
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        QTest::newRow("UTF-16 BE with BOM") << be << true;
        const QString ascii = QStringLiteral("ZRT-10 release notes\n");
        // Pure ASCII in UTF-16 without a mark: every second byte is zero, and it must still count
        // as text.
        QTest::newRow("UTF-16 LE without BOM")
            << QByteArray(reinterpret_cast<const char*>(ascii.utf16()), ascii.size() * 2) << true;
    }
    void imageCheck()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, refused);
        // Checking both comparisons means a verdict other than NotAnImage or Ok fails every row,
        // whether refused or not.
        const FirmwareImageCheck::Verdict verdict = FirmwareImageCheck::inspect(image);
        QCOMPARE(verdict == FirmwareImageCheck::Verdict::NotAnImage, refused);
        QCOMPARE(verdict == FirmwareImageCheck::Verdict::Ok, !refused);
    }

    // Blocks are at most 64 bytes and only the last may be shorter: 130 = 64 + 64 + 2, and 128
    // ends with a full block and no empty one.
    void blockSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<IntList>("blocks");
        QTest::newRow("130 bytes") << 130 << IntList{64, 64, 2};
        QTest::newRow("128 bytes: full last block") << 128 << IntList{64, 64};
        QTest::newRow("1 byte") << 1 << IntList{1};
        QTest::newRow("64 bytes") << 64 << IntList{64};
        QTest::newRow("65 bytes") << 65 << IntList{64, 1};
        // An empty image yields no blocks at all, not one block of zero bytes.
        QTest::newRow("empty") << 0 << IntList{};
    }
    void blockSizes()
    {
        QFETCH(int, size);
        QFETCH(IntList, blocks);
        QCOMPARE(BlockTransfer::blockSizes(size), blocks);
        // The sum check ties each row's list to its size, so a row whose blocks do not add up
        // fails here even if blockSizes agrees with it.
        int sum = 0;
        for (int b : blocks)
            sum += b;
        QCOMPARE(sum, size);
    }

    void largeImageBlocks()
    {
        // 48 * 1024 + 10 = 49162 bytes; 49152 / 64 = 768 full blocks plus a 10-byte tail, 769
        // blocks in all.
        const QList<int> sizes = BlockTransfer::blockSizes(48 * 1024 + 10);
        QCOMPARE(sizes.size(), 769);
        QCOMPARE(sizes.count(64), 768);
        QCOMPARE(sizes.last(), 10);
    }

    // The row names give the rule: sent * 100 / size, plus 0.5, truncated, and never above 99. For
    // example 128 of 130 gives 98.46 + 0.5 = 98.96, so 98; 1 of 1 gives 100.5, held at 99.
    void progress_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("100 bytes, first block: 64.5 truncated") << qint64(64) << qint64(100) << 64;
        QTest::newRow("100 bytes, second block: 100.5 limited to 99") << qint64(100) << qint64(100) << 99;
        QTest::newRow("130 bytes, first block: 49.2 + 0.5") << qint64(64) << qint64(130) << 49;
        QTest::newRow("130 bytes, second block: 98.5 + 0.5") << qint64(128) << qint64(130) << 98;
        QTest::newRow("1000 bytes, 5 of them: 0.5 + 0.5") << qint64(5) << qint64(1000) << 1;
        QTest::newRow("1000 bytes, 4 of them") << qint64(4) << qint64(1000) << 0;
        // Even when every byte is sent the figure stays at 99; the transfer test sees 100 only
        // when the success report appears.
        QTest::newRow("1 byte image") << qint64(1) << qint64(1) << 99;
    }
    void progress()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(BlockTransfer::progressPercent(sent, size), percent);
    }

    // The earliest match of either acknowledgement form wins, and its length says how many bytes
    // it covers. Any incomplete frame, including one that lacks only its CR LF, is reported as not
    // found.
    void findAck_data()
    {
        const QByteArray ack = QByteArray::fromHex("AACC0236340D0A");
        const QByteArray alt = QByteArray::fromHex("AACC020036340D0A");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("length");
        QTest::newRow("ack alone") << ack << 0 << 7;
        QTest::newRow("alternative alone") << alt << 0 << 8;
        QTest::newRow("junk before the ack") << QByteArray("xyz") + ack << 3 << 7;
        // The alternative form is not contained in the short one, so here the match at position 0
        // is the 8-byte form.
        QTest::newRow("alternative before ack") << alt + ack << 0 << 8;
        QTest::newRow("ack before alternative") << ack + alt << 0 << 7;
        QTest::newRow("two acks: the first") << ack + ack << 0 << 7;
        QTest::newRow("first half only") << ack.left(4) << -1 << 0;
        QTest::newRow("ack without CR LF") << ack.left(5) << -1 << 0;
        QTest::newRow("payload 64 in another frame") << QByteArray::fromHex("AACC033634350D0A") << -1 << 0;
        QTest::newRow("empty") << QByteArray() << -1 << 0;
    }
    void findAck()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, position);
        QFETCH(int, length);
        const BlockTransfer::AckMatch match = BlockTransfer::findAck(buffer);
        QCOMPARE(match.position, position);
        // The length column is checked only for rows where a match is found; for the not-found
        // rows it is ignored.
        QCOMPARE(match.found(), position >= 0);
        if (match.found())
            QCOMPARE(match.length, length);
    }

    // Parts are read from the first upper-case V and split at dots. Empty parts and parts that are
    // not numbers count as "0", and leading zeros are dropped. The parts stay strings, so digits
    // beyond any integer type are kept.
    void versionNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("number");
        QTest::newRow("device version") << "V1.0.3" << QStringList{"1", "0", "3"};
        QTest::newRow("release name") << "ZRT-10_V1.0.5" << QStringList{"1", "0", "5"};
        QTest::newRow("two parts") << "V1.2" << QStringList{"1", "2"};
        QTest::newRow("no V") << "1.2.3" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("empty part kept") << "V1..2" << QStringList{"1", "0", "2"};
        QTest::newRow("trailing dot") << "V1.2." << QStringList{"1", "2", "0"};
        QTest::newRow("non-number part counts 0") << "V1.x.3" << QStringList{"1", "0", "3"};
        QTest::newRow("lower-case v is no V") << "v1.2" << QStringList{};
        // Splitting "V2.1_V3.0" at dots gives "2", "1_V3" and "0"; the middle part is not a
        // number, so the result is 2, 0, 0.
        QTest::newRow("first V of the text") << "KX-1 BL V2.1_V3.0" << QStringList{"2", "0", "0"};
        QTest::newRow("leading zeros dropped") << "V01.007" << QStringList{"1", "7"};
        QTest::newRow("longer than any integer") << "V1.123456789012345678901234"
                                                 << QStringList{"1", "123456789012345678901234"};
    }
    void versionNumber()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, number);
        QCOMPARE(FirmwareVersion::versionNumber(text), number);
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("newer");
        QTest::newRow("V1.2 vs 1.2.0: equal") << "V1.2" << "ZRT-10_V1.2.0" << false;
        QTest::newRow("V1.9 vs 1.10: numbers, not text") << "V1.9" << "ZRT-10_V1.10" << true;
        QTest::newRow("V1.10 vs 1.9") << "V1.10" << "ZRT-10_V1.9" << false;
        QTest::newRow("third part counts") << "V1.0.3" << "ZRT-10_V1.0.5" << true;
        QTest::newRow("older release") << "V2.0" << "ZRT-10_V1.9.9" << false;
        QTest::newRow("same") << "V1.0.3" << "ZRT-10_V1.0.3" << false;
        QTest::newRow("longer and greater") << "V1.2" << "ZRT-10_V1.2.0.1" << true;
        QTest::newRow("unknown current, any release") << "" << "ZRT-10_V0.1" << true;
        QTest::newRow("no release") << "V1.0" << "" << false;
        QTest::newRow("both empty") << "" << "" << false;
        // These rows go past the range of 32-bit and 64-bit integers, so the comparison must work
        // on the digit strings and not on parsed numbers.
        QTest::newRow("part beyond int") << "V1.2147483647" << "ZRT-10_V1.2147483648" << true;
        QTest::newRow("part beyond 64 bits") << "V1.9223372036854775807" << "ZRT-10_V1.99999999999999999999" << true;
        QTest::newRow("long part loses to nothing shorter") << "V1.99999999999999999999" << "ZRT-10_V1.999" << false;
        QTest::newRow("leading zeros equal") << "V1.0010" << "ZRT-10_V1.10" << false;
    }
    void isNewer()
    {
        QFETCH(QString, current);
        QFETCH(QString, release);
        QFETCH(bool, newer);
        QCOMPARE(FirmwareVersion::isNewer(FirmwareVersion::versionNumber(current),
                                          FirmwareVersion::versionNumber(release)),
                 newer);
    }

    // The release is taken only from the first line, and only when it starts with the key; it ends
    // at the first character that cannot be part of a version. The notes follow the first "Update
    // content:" marker, trimmed at both ends, and end at a zero byte.
    void parseUpdateFile_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("content");
        QTest::newRow("release and notes")
            << QByteArray("ZRT-10_V1.0.5\r\nUpdate content:\r\n  1. Faster\n2. Fixed\n\n") << "ZRT-10"
            << "ZRT-10_V1.0.5" << "1. Faster\n2. Fixed";
        QTest::newRow("blank first line: no release") << QByteArray("\nZRT-10_V1.0.5\nUpdate content: x") << "ZRT-10"
                                                     << "" << "x";
        QTest::newRow("no notes") << QByteArray("KX-3_V2.0") << "KX-3" << "KX-3_V2.0" << "";
        QTest::newRow("other model's file") << QByteArray("ZRT-20_V1.1\nUpdate content: y") << "ZRT-10" << ""
                                           << "y";
        // The explicit length of 31 (12 + 16 + 3) keeps the zero byte and the "b" after it;
        // without it the literal would end at the zero byte.
        QTest::newRow("text ends at a zero byte")
            << QByteArray("ZRT-10_V1.1\nUpdate content: a\0b", 31) << "ZRT-10" << "ZRT-10_V1.1" << "a";
        QTest::newRow("release stops at other characters") << QByteArray("ZRT-10_V1.1.2-beta") << "ZRT-10"
                                                          << "ZRT-10_V1.1.2" << "";
        QTest::newRow("notes taken from the first marker")
            << QByteArray("NPQ-8_V3\nUpdate content: one\nUpdate content: two") << "NPQ-8" << "NPQ-8_V3"
            << "one\nUpdate content: two";
    }
    void parseUpdateFile()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, release);
        QFETCH(QString, content);
        const FirmwareVersion::UpdateFile file = FirmwareVersion::parseUpdateFile(body, key);
        QCOMPARE(file.release, release);
        QCOMPARE(file.content, content);
    }

    // dialogUpdateSourceFor returns an index into dialogUpdateSources(), or -1 when no source
    // fits. The path is built from the source's folder and fileName, which need not match the key
    // (KX-1 uses KX-ONE). Matching is case-sensitive, and a model text naming two keys resolves to
    // ZRT-20.
    void updateSource_data()
    {
        QTest::addColumn<QString>("productModel");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::newRow("ZRT-10") << "ZRT-10" << "ZRT-10" << "ZRT-10/ZRT-10_Update.txt";
        QTest::newRow("ZRT-20 before NPQ-8") << "NPQ-8 ZRT-20" << "ZRT-20" << "ZRT-20/ZRT-20_Update.txt";
        QTest::newRow("KX-1 file name") << "KX-1" << "KX-1" << "KX-1/KX-ONE_Update.txt";
        QTest::newRow("KX-3") << "KX-3 BL" << "KX-3" << "KX-3/KX-3_Update.txt";
        QTest::newRow("LDW-30") << "LDW-30" << "LDW-30" << "LDW-30/LDW-30_Update.txt";
        QTest::newRow("NPQ-8") << "NPQ-8" << "NPQ-8" << "NPQ-8/NPQ-8_Update.txt";
        QTest::newRow("ZRT-30 unsupported") << "ZRT-30" << "" << "";
        QTest::newRow("case-sensitive") << "zrt-10" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void updateSource()
    {
        QFETCH(QString, productModel);
        QFETCH(QString, key);
        QFETCH(QString, path);
        const int index = FirmwareVersion::dialogUpdateSourceFor(productModel);
        // A row with no key expects -1, and nothing else is checked for it.
        if (key.isEmpty()) {
            QCOMPARE(index, -1);
            return;
        }
        QVERIFY(index >= 0);
        const FirmwareVersion::UpdateSource source = FirmwareVersion::dialogUpdateSources().at(index);
        QCOMPARE(source.key, key);
        QCOMPARE(source.folder + "/" + source.fileName, path);
    }

    // The manufacturer and description have their white space collapsed, blank parts are dropped,
    // and the rest are joined by single spaces, with the port name in brackets at the end; with
    // nothing else given, only "(port)" is left.
    void fallbackName_data()
    {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing but the port") << "" << "" << "cu.usbmodem1101" << "(cu.usbmodem1101)";
        QTest::newRow("all parts") << "Acme" << "Boot Loader" << "ttyACM0" << "Acme Boot Loader (ttyACM0)";
        QTest::newRow("white space collapsed") << "  Acme\t" << " " << "ttyACM0" << "Acme (ttyACM0)";
        QTest::newRow("brand word stays visible") << "Quorvane" << "ZRT-10" << "ttyACM1"
                                                  << "Quorvane ZRT-10 (ttyACM1)";
    }
    void fallbackName()
    {
        QFETCH(QString, manufacturer);
        QFETCH(QString, description);
        QFETCH(QString, portName);
        QFETCH(QString, name);
        QCOMPARE(PortProbe::fallbackDisplayName(manufacturer, description, portName), name);
    }

    // The model is the first line that names a model, read after any framing prefix. If the bytes
    // are not valid UTF-8 they are decoded as Latin-1. The version is filled in only when the line
    // ended with CR LF, and it is trimmed while the model keeps its trailing space. Success
    // follows the model alone, so "hello V1" fails although it has a version.
    void probeReply_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("success");
        QTest::newRow("plain line") << QByteArray("ZRT-10 BL V1.0\r\n") << "ZRT-10 BL V1.0" << "V1.0" << true;
        QTest::newRow("framed line") << QByteArray::fromHex("AACC0E") + "ZRT-10 BL V1.0\r\n" << "ZRT-10 BL V1.0"
                                     << "V1.0" << true;
        QTest::newRow("line after another line") << QByteArray("hello\r\nKX-3 Bootloader\r\n") << "KX-3 Bootloader"
                                                 << "" << true;
        QTest::newRow("first piece only") << QByteArray("ZRT-1") << "ZRT-1" << "" << true;
        QTest::newRow("no CR LF after the V") << QByteArray("ZRT-10 V1.0") << "ZRT-10 V1.0" << "" << true;
        QTest::newRow("version trimmed") << QByteArray("LDW-30 V2.0 \r\n") << "LDW-30 V2.0 " << "V2.0" << true;
        QTest::newRow("no model") << QByteArray("hello V1\r\n") << "" << "V1" << false;
        QTest::newRow("nothing") << QByteArray() << "" << "" << false;
        // The explicit length of 9 keeps the leading zero byte, which the literal would otherwise
        // end at; a zero byte before the model yields no model.
        QTest::newRow("zero before the model") << QByteArray("\0ZRT-10\r\n", 9) << "" << "" << false;
        QTest::newRow("Latin-1 when not UTF-8") << QByteArray("ZRT-10 \xe9t\xe9\r\n") << QString::fromLatin1("ZRT-10 \xe9t\xe9")
                                                << "" << true;
        QTest::newRow("UTF-8 kept") << QByteArray("ZRT-10 \xc3\xa9\r\n") << QString::fromUtf8("ZRT-10 \xc3\xa9") << ""
                                    << true;
    }
    void probeReply()
    {
        QFETCH(QByteArray, received);
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(bool, success);
        const PortProbe::Reply reply = PortProbe::parseReply(received);
        QCOMPARE(reply.model, model);
        QCOMPARE(reply.version, version);
        QCOMPARE(reply.success, success);
    }

    // A partial reply counts as naming a model only once a dash is followed by a digit: "ZRT-"
    // before its digit, and "ZRT10" with no dash, do not yet count.
    void replyNamesModel_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("complete");
        QTest::newRow("model") << QByteArray("ZRT-10") << true;
        QTest::newRow("dash, no digit yet") << QByteArray::fromHex("AACC0E") + "ZRT-" << false;
        QTest::newRow("no dash") << QByteArray("ZRT10") << false;
        QTest::newRow("first digit") << QByteArray::fromHex("AACC0E") + "ZRT-1" << true;
    }
    void replyNamesModel()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, complete);
        QCOMPARE(PortProbe::replyNamesModel(received), complete);
    }
};

// Runs under a QCoreApplication without widgets, enough for the static helpers called here.
QTEST_GUILESS_MAIN(TestUpgradeUnits)
#include "tst_upgrade_units.moc"
