/*
 * Decides whether a byte buffer can plausibly be a firmware image and names the device model from
 * an image file name or a device's model line. inspect() rejects empty buffers, buffers that open
 * like a web page or XML, and buffers whose first kilobyte is nothing but valid text.
 * refusalText() turns its verdict into the message shown to the user. The two key functions
 * produce the keys that modelsDiffer() compares.
 */
#include "upgrade/firmware_image_check.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace FirmwareImageCheck {

namespace {

// Only the first kSampleSize bytes are judged, so a long image costs no more to inspect than a
// short one.
constexpr int kSampleSize = 1024;
constexpr int kMinTextSample = 16; // fewer bytes say nothing about text or code

// Accepts tab, newline, carriage return, form feed and every byte from 0x20 up except 0x7F; bytes
// above 0x7F pass here and are checked as UTF-8 later.
bool isTextByte(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c != 0x7F);
}

} // namespace

Verdict inspect(const QByteArray& image)
{
    if (image.isEmpty())
        return Verdict::Empty;
    const QByteArray sample = image.left(kSampleSize);
    // Leading whitespace is dropped and the case is folded, so "  <!DOCTYPE html>" becomes
    // "<!doctype html>" and matches.
    const QByteArray start = sample.trimmed().left(16).toLower();
    // A page served in place of the file.
    if (start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<?xml")
        || start.startsWith("<head") || start.startsWith("<body"))
        return Verdict::NotAnImage;
    // Only text bytes, and valid UTF-8 where there are bytes above 0x7F: text, not code.
    // An image starts with a vector table full of zero and control bytes.
    if (sample.size() < kMinTextSample)
        return Verdict::Ok;
    // One non-text byte anywhere in the sample is enough to treat the buffer as binary.
    for (char c : sample) {
        if (!isTextByte(static_cast<unsigned char>(c)))
            return Verdict::Ok;
    }
    // When the image is longer than the sample, the last 4 bytes may hold a split UTF-8 character;
    // for a 5000-byte image, bytes 0 to 1019 are decoded and a character cut at 1024 cannot fake a
    // decoding error.
    const int cut = sample.size() < image.size() ? 4 : 0; // a sample may end inside a character
    const QString text = QString::fromUtf8(sample.left(sample.size() - cut));
    // A replacement character means invalid UTF-8, so the high bytes are not text.
    if (text.contains(QChar::ReplacementCharacter))
        return Verdict::Ok;
    return Verdict::NotAnImage;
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
    // Reached only by a value outside the three cases above.
    return QString();
}

QString md5Hex(const QByteArray& data)
{
    // Gives 32 lowercase hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString modelKeyOfFileName(const QString& fileName)
{
    // Matched against the name without its directory, whole and case-insensitive:
    // "/tmp/AB-12_V1.0.3.bin" gives "AB-12", while "AB-12_V1.0.bin.part" gives an empty key.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9]+-[A-Za-z0-9]+)_V[0-9.]+\\.bin$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QFileInfo(fileName).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString modelKeyOfModelLine(const QString& modelLine)
{
    // Unanchored; the first match anywhere wins, and the part after the hyphen must be digits:
    // "Model: XY-200 rev B" gives "XY-200".
    static const QRegularExpression pattern(QStringLiteral("([A-Za-z0-9]+-\\d+)"));
    const QRegularExpressionMatch match = pattern.match(modelLine);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool modelsDiffer(const QString& fileKey, const QString& deviceKey)
{
    // An empty key on either side never counts as a difference, and case is ignored, so "ab-12"
    // and "AB-12" agree.
    return !fileKey.isEmpty() && !deviceKey.isEmpty() && fileKey.compare(deviceKey, Qt::CaseInsensitive) != 0;
}

} // namespace FirmwareImageCheck
