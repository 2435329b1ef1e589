/*
 * Holds the update check's widget-free rules. These cover the built-in version text and version
 * comparison part by part as digit strings of any length. They also read the update file by its
 * leading release name and notes marker, make a kept temporary folder for the package, and clamp
 * the download percentage.
 */
#include "engine/net/update_check.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace AppUpdate {

QString versionText()
{
    // The version macro is joined to "V" at compile time, so it must expand to a string literal.
    return QStringLiteral("V" QUILLMAR_VERSION);
}

QString stripVersionPrefix(const QString& text)
{
    // Only one prefix is removed: "vV1" gives "V1".
    if (text.startsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        return text.mid(1);
    return text;
}

QString currentVersion()
{
    return stripVersionPrefix(versionText());
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList right = b.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // The shorter list is padded with empty parts, which count as 0, so "4.0" equals "4.0.0".
    const int parts = qMax(left.size(), right.size());
    for (int i = 0; i < parts; ++i) {
        const int order = compareNumberText(i < left.size() ? left.at(i) : QString(),
                                            i < right.size() ? right.at(i) : QString());
        if (order != 0)
            return order;
    }
    return 0;
}

QString numberText(const QString& part)
{
    const QString digits = part.trimmed();
    if (digits.isEmpty())
        return QStringLiteral("0");
    for (const QChar c : digits) {
        // Any non-digit makes the whole part 0: "1a" and "-1" both give "0".
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("0");
    }
    int first = 0;
    // Stops one short of the end so that an all-zero part keeps a single digit: "000" gives "0".
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

int compareNumberText(const QString& a, const QString& b)
{
    const QString x = numberText(a);
    const QString y = numberText(b);
    // Without leading zeros, the longer number is the larger one.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    // Plain digits of equal length order the same way as text: "12" comes before "19".
    const int order = QString::compare(x, y);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

UpdateFile parseUpdateFile(const QByteArray& body)
{
    // Anything after the first zero byte is ignored.
    const int zero = body.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? body : body.left(zero));

    UpdateFile file;
    // "^" is the start of the whole text: a release line after anything else does not count.
    static const QRegularExpression release(QStringLiteral("^Quillmar_V([0-9.]+)"));
    const QRegularExpressionMatch match = release.match(text);
    if (!match.hasMatch())
        return file;
    file.found = true;
    file.latest = match.captured(1);
    file.releaseName = QStringLiteral("Quillmar_V%1").arg(file.latest);

    // Finds the first case-sensitive "Update content:" anywhere in the text. The dot option lets
    // the capture run across line ends to the very end.
    static const QRegularExpression notes(QStringLiteral("Update content:\\s*(.*)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch notesMatch = notes.match(text);
    if (notesMatch.hasMatch())
        file.notes = notesMatch.captured(1);
    return file;
}

QString packageFileName(const QString& latest)
{
    return QStringLiteral("Quillmar_V%1.dmg").arg(latest);
}

QString makePrivatePackageFolder()
{
    // Empty when the platform knows no temporary folder (e.g. TMPDIR names a missing one).
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
        return QString();
    QTemporaryDir folder(base + QStringLiteral("/Quillmar-update-XXXXXX"));
    if (!folder.isValid())
        return QString();
    // Without this, the folder would be deleted when folder goes out of scope at the return.
    folder.setAutoRemove(false);
    return folder.path();
}

QString offerText(const QString& current, const UpdateFile& file)
{
    // The multi-argument arg fills %1 to %3 in one pass, so a percent sign inside the notes is not
    // substituted again.
    return QCoreApplication::translate(
               "Widget", "The current version is: V%1\nA new version is available: %2\n\nUpdate Content:\n%3")
        .arg(current, file.releaseName, file.notes);
}

int progressPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return -1;
    // 512 received of 2048 gives 25; receiving more than was announced is clamped to 100.
    return int(qBound<qint64>(0, received * 100 / total, 100));
}

} // namespace AppUpdate
