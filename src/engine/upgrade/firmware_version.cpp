/*
 * Parses firmware version text and the server's update files, and maps a bootloader's model line
 * to one of a fixed list of update sources. Version strings are split into numeric parts after the
 * first 'V' and compared part by part. parseUpdateFile() takes the release name from the start of
 * the text and the notes after the "Update content:" marker.
 */
#include "engine/upgrade/firmware_version.h"

#include "engine/net/update_check.h"

#include <QRegularExpression>

#include <algorithm>

namespace FirmwareVersion {

QString textUpToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    // Everything from the first NUL byte on is dropped; a body without NUL is decoded whole.
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QStringList versionNumber(const QString& text)
{
    // Only the text after the first 'V' counts: "V1.0.3" gives ["1","0","3"]. A text without 'V'
    // gives an empty list.
    const int v = text.indexOf(QLatin1Char('V'));
    if (v < 0)
        return {};
    QStringList numbers;
    // Empty parts are kept so that each number stays at its position.
    const QStringList parts = text.mid(v + 1).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString& part : parts)
        numbers << AppUpdate::numberText(part); // "0" when not a number
    return numbers;
}

bool isNewer(const QStringList& current, const QStringList& candidate)
{
    // Parts missing from the shorter list are compared as empty text. The first position that
    // differs decides the result, and equal lists are not newer. For example, ["1","0","3"]
    // against ["1","1","0"] is decided at index 1.
    const int n = std::max(current.size(), candidate.size());
    for (int i = 0; i < n; ++i) {
        const int order = AppUpdate::compareNumberText(i < current.size() ? current.at(i) : QString(),
                                                       i < candidate.size() ? candidate.at(i) : QString());
        if (order != 0)
            return order < 0;
    }
    return false;
}

UpdateFile parseUpdateFile(const QByteArray& body, const QString& modelKey)
{
    const QString text = textUpToZero(body);
    UpdateFile file;
    // No pattern options: "^" is the start of the whole text.
    const QRegularExpression releasePattern(
        QStringLiteral("^(%1_V[\\d\\.]+)").arg(QRegularExpression::escape(modelKey)));
    const QRegularExpressionMatch release = releasePattern.match(text);
    if (release.hasMatch())
        file.release = release.captured(1);
    // With DotMatchesEverything, the notes run from the marker to the end of the text, across line
    // breaks, before they are trimmed.
    static const QRegularExpression contentPattern(QStringLiteral("Update content:\\s*(.*)"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch content = contentPattern.match(text);
    if (content.hasMatch())
        file.content = content.captured(1).trimmed();
    return file;
}

const QList<UpdateSource>& dialogUpdateSources()
{
    static const QList<UpdateSource> sources = {
        {QStringLiteral("ZRT-10"), QStringLiteral("ZRT-10"), QStringLiteral("ZRT-10_Update.txt")},
        {QStringLiteral("ZRT-20"), QStringLiteral("ZRT-20"), QStringLiteral("ZRT-20_Update.txt")},
        {QStringLiteral("KX-3"), QStringLiteral("KX-3"), QStringLiteral("KX-3_Update.txt")},
        {QStringLiteral("KX-1"), QStringLiteral("KX-1"), QStringLiteral("KX-ONE_Update.txt")},
        {QStringLiteral("LDW-30"), QStringLiteral("LDW-30"), QStringLiteral("LDW-30_Update.txt")},
        {QStringLiteral("NPQ-8"), QStringLiteral("NPQ-8"), QStringLiteral("NPQ-8_Update.txt")},
    };
    return sources;
}

int dialogUpdateSourceFor(const QString& productModel)
{
    const QList<UpdateSource>& sources = dialogUpdateSources();
    for (int i = 0; i < sources.size(); ++i) {
        // The match is a case-sensitive substring test, and the first entry in list order wins.
        // For example, "ZRT-100 BL" contains "ZRT-10" and so maps to index 0.
        if (productModel.contains(sources.at(i).key))
            return i;
    }
    return -1;
}

} // namespace FirmwareVersion
