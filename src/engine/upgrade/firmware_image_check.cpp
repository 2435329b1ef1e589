#include "engine/upgrade/firmware_image_check.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace FirmwareImageCheck {

namespace {

constexpr int kSampleSize = 1024;

bool isAsciiText(quint8 c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c <= 0x7E);
}

// Text in a one-byte encoding: ASCII, UTF-8, or Latin-1 / Windows-1252 (mostly ASCII
// with a few accented letters). No zero or control byte anywhere.
bool isByteText(const QByteArray& sample, bool cutShort)
{
    int ascii = 0;
    for (const char c : sample) {
        const quint8 b = quint8(c);
        if (isAsciiText(b))
            ++ascii;
        else if (b < 0x80)
            return false;
    }
    if (ascii == sample.size())
        return true;
    const int cut = cutShort ? 4 : 0; // a sample may end inside a character
    if (!QString::fromUtf8(sample.left(sample.size() - cut)).contains(QChar::ReplacementCharacter))
        return true;
    return ascii * 4 >= sample.size() * 3;
}

bool isTextUnit(char16_t unit)
{
    if (unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u'\f')
        return true;
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0xFFFE || unit == 0xFFFF)
        return false;
    if (QChar::isSurrogate(unit))
        return true;
    const QChar::Category category = QChar(unit).category();
    return category != QChar::Other_NotAssigned && category != QChar::Other_Control;
}

// UTF-16 text: with a byte order mark, or without one as text from the Latin-1 range
// (every second byte zero, the others not) of eight characters or more; fewer are as
// likely the start of a vector table (00 50 00 20 is a stack pointer of 0x20005000).
constexpr int minUtf16WithoutMark = 16;

bool isUtf16Text(const QByteArray& sample)
{
    const int size = sample.size() & ~1;
    if (size < 2)
        return false;
    const auto* p = reinterpret_cast<const quint8*>(sample.constData());
    int from = 0;
    bool littleEndian = true;
    bool bom = false;
    if (p[0] == 0xFF && p[1] == 0xFE) {
        from = 2;
        bom = true;
    } else if (p[0] == 0xFE && p[1] == 0xFF) {
        from = 2;
        littleEndian = false;
        bom = true;
    } else {
        if (size < minUtf16WithoutMark)
            return false;
        bool evenZero = true;
        bool oddZero = true;
        for (int i = 0; i < size; i += 2) {
            evenZero = evenZero && p[i] == 0 && p[i + 1] != 0;
            oddZero = oddZero && p[i + 1] == 0 && p[i] != 0;
        }
        if (!evenZero && !oddZero)
            return false;
        littleEndian = oddZero;
    }
    for (int i = from; i < size; i += 2) {
        const char16_t unit = littleEndian ? char16_t(p[i] | p[i + 1] << 8) : char16_t(p[i] << 8 | p[i + 1]);
        if (!isTextUnit(unit) || (!bom && unit > 0xFF))
            return false;
    }
    return true;
}

} // namespace

Verdict inspect(const QByteArray& image)
{
    if (image.isEmpty())
        return Verdict::Empty;
    const QByteArray sample = image.left(kSampleSize);
    const QByteArray start = sample.trimmed().left(16).toLower();
    // A page served in place of the file.
    if (start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<?xml")
        || start.startsWith("<head") || start.startsWith("<body"))
        return Verdict::NotAnImage;
    // An image starts with a vector table full of zero and control bytes; text, whatever
    // its length or encoding, has none of them (UTF-16 only in its own pattern).
    if (isByteText(sample, sample.size() < image.size()) || isUtf16Text(sample))
        return Verdict::NotAnImage;
    return Verdict::Ok;
}

QString refusalText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return QString();
    case Verdict::Empty:
        return QCoreApplication::translate("upgrade_dialog",
                                           "The firmware file is empty. Choose the image file of the device.");
    case Verdict::NotAnImage:
        return QCoreApplication::translate(
            "upgrade_dialog",
            "This file is text (for example a web page), not a firmware image. Choose the image file of the "
            "device (<model>_V<version>.bin).");
    }
    return QString();
}

QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString modelKeyOfFileName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9]+-[A-Za-z0-9]+)_V[0-9.]+\\.bin$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QFileInfo(fileName).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString modelKeyOfModelLine(const QString& modelLine)
{
    static const QRegularExpression pattern(QStringLiteral("([A-Za-z0-9]+-\\d+)"));
    const QRegularExpressionMatch match = pattern.match(modelLine);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool modelsDiffer(const QString& fileKey, const QString& deviceKey)
{
    return !fileKey.isEmpty() && !deviceKey.isEmpty() && fileKey.compare(deviceKey, Qt::CaseInsensitive) != 0;
}

} // namespace FirmwareImageCheck
