/*
 * Reads bootloader receive buffers into results. recogniseUpdata finds a version frame or a model
 * name, recogniseErase sorts erase replies, and recogniseIdentity takes a model line or version
 * frame for the main window. Text ends at the first zero byte and is decoded as UTF-8, and lines
 * end at CR LF.
 */
#include "engine/upgrade/bootloader_recognisers.h"

#include <QRegularExpression>

namespace BootloaderRecognisers {

namespace {

const QByteArray crlf("\r\n");
const QByteArray framePrefix = QByteArray::fromHex("AACC06");
const QByteArray versionFrameStart = QByteArray::fromHex("AACC0656"); // 56 is "V"

// Text of the bytes from `from` up to the first CR LF at or after it; false when
// there is no CR LF yet.
bool lineFrom(const QByteArray& buffer, int from, QString* text)
{
    const int end = buffer.indexOf(crlf, from);
    if (end < 0)
        return false;
    *text = textOf(buffer.mid(from, end - from));
    return true;
}

} // namespace

QString textOf(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString modelPattern()
{
    return QStringLiteral("([A-Za-z0-9]+-\\d+)");
}

UpdataResult recogniseUpdata(const QByteArray& buffer)
{
    UpdataResult result;
    const int frame = buffer.indexOf(versionFrameStart);
    if (frame >= 0) {
        QString version;
        // Skipping the three-byte prefix AA CC 06 starts the version at its V; AA CC 06 "V1.0.3"
        // CR LF gives V1.0.3.
        if (lineFrom(buffer, frame + framePrefix.size(), &version)) {
            result.kind = UpdataResult::Version;
            result.text = version;
        }
        // A frame still waiting for its CR LF returns Nothing without trying the model pattern, so
        // a later read with more bytes completes it.
        return result;
    }

    static const QRegularExpression model(modelPattern());
    // Only the text before the first zero byte is searched; for example, "ZRT-10 BL V1.0" gives
    // ZRT-10.
    const QRegularExpressionMatch match = model.match(textOf(buffer));
    if (match.hasMatch()) {
        result.kind = UpdataResult::Model;
        result.text = match.captured(1);
    }
    return result;
}

EraseResult recogniseErase(const QByteArray& buffer)
{
    if (buffer.contains("ERASE END"))
        return EraseResult::EraseDone;
    // Any buffer of exactly 7 bytes counts here, whatever its content.
    if (buffer.size() == 7 || buffer.contains("Reset"))
        return EraseResult::LogOnly;
    return EraseResult::Nothing;
}

Identity recogniseIdentity(const QByteArray& data)
{
    Identity id;
    // marker is set before the early return, so ignored replies still report it.
    id.marker = data.size() >= 7 && data.at(6) != 'o';
    if (data.contains("ERASE END") || data.size() == 7 || data.contains("Reset")) {
        id.ignored = true;
        return id;
    }

    if (data.contains("ZRT-") || data.contains("KX-")) {
        const int kx = data.indexOf("KX-");
        // KX- wins over ZRT- whenever both appear, wherever each one is.
        const int start = kx >= 0 ? kx : data.indexOf("ZRT-");
        // hasModel stays false until the CR LF of the model line has arrived.
        id.hasModel = lineFrom(data, start, &id.model);
        return id;
    }

    if (id.marker) {
        const int frame = data.indexOf(framePrefix);
        if (frame >= 0)
            id.hasVersion = lineFrom(data, frame + framePrefix.size(), &id.version);
    }
    return id;
}

} // namespace BootloaderRecognisers
