// libFuzzer harness for the checks made on a firmware image before the flash is erased
// for it, and for the model keys read from an image's file name and from a
// bootloader's model line. The fuzz input is the image; its first line also serves as
// the file name and the model line.
//
// Checked on every input: only an empty file is Empty; a refusal always has a text;
// the verdict depends on the image's start only; a start with a byte no text has (and
// no page marker) is never refused as text; a start of plain printable text is; the
// model keys are well-formed parts of what they were read from.
#include "fuzz_support.h"

#include "engine/upgrade/firmware_image_check.h"

#include <QRegularExpression>

namespace {

using FuzzSupport::check;

constexpr int sampleSize = 1024; // what the check reads of an image

bool printableAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// UTF-16 text as the check knows it: a byte order mark, or eight characters or more
// with every second byte zero.
bool utf16Like(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    const int size = bytes.size() & ~1;
    if (size < 16)
        return false;
    bool evenZero = true, oddZero = true;
    for (int i = 0; i < size; i += 2) {
        evenZero = evenZero && bytes.at(i) == 0;
        oddZero = oddZero && bytes.at(i + 1) == 0;
    }
    return evenZero || oddZero;
}

bool controlByte(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace FirmwareImageCheck;
    const QByteArray& input = FuzzSupport::takeInput(data, size);

    const Verdict verdict = inspect(input);
    check((verdict == Verdict::Empty) == input.isEmpty(), "Empty for a file with bytes, or not for an empty one");
    check(refusalText(verdict).isEmpty() == (verdict == Verdict::Ok), "a refusal without a text");

    // Only the start is read: bytes past it change nothing.
    if (input.size() > sampleSize)
        check(inspect(input + input) == verdict, "bytes past the sample change the verdict");

    const QByteArray sample = input.left(sampleSize);
    const bool pageStart = sample.trimmed().startsWith('<');
    bool control = false;
    for (const char c : sample)
        control = control || controlByte(static_cast<unsigned char>(c));
    if (control && !pageStart && !utf16Like(sample))
        check(verdict == Verdict::Ok, "an image with control bytes refused as text");
    if (sample.size() >= 16 && printableAscii(sample))
        check(verdict == Verdict::NotAnImage, "plain text taken for an image");

    const QString md5 = md5Hex(input);
    static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{32}$"));
    check(lowerHex.match(md5).hasMatch(), "the checksum is not 32 lowercase hex digits");

    // Names: the first line, as UTF-8.
    const QString line = QString::fromUtf8(input.left(input.indexOf('\n') < 0 ? 200 : input.indexOf('\n')));
    const QString fileKey = modelKeyOfFileName(line);
    // Caseless, as the reader matches: the Kelvin sign passes for a K.
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Za-z0-9]+-[A-Za-z0-9]+$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!fileKey.isEmpty())
        check(keyPattern.match(fileKey).hasMatch() && line.contains(fileKey + QStringLiteral("_V"), Qt::CaseInsensitive)
                  && line.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive),
              "the file name's model key is not <model> of <model>_V<version>.bin");
    const QString deviceKey = modelKeyOfModelLine(line);
    if (!deviceKey.isEmpty())
        check(line.contains(deviceKey) && deviceKey.contains(QLatin1Char('-')), "the model line's key is not in it");
    check(!modelsDiffer(fileKey, fileKey) && !modelsDiffer(deviceKey, deviceKey), "a model differs from itself");
    check(modelsDiffer(fileKey, deviceKey) == modelsDiffer(deviceKey, fileKey), "models differ one way only");
    check(!modelsDiffer(fileKey.toUpper(), fileKey.toLower()), "a model differs from itself in another case");
    return 0;
}
