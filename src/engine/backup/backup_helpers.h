#pragma once

// Small helpers shared by the backup, restore and snapshot code of the main window.
#include <QRegularExpression>
#include <QString>

namespace BackupHelpers {

// A model name as a part of a file name.
inline QString fileSafe(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("-"));
    return text.isEmpty() ? QStringLiteral("controller") : text;
}

// "Quorvane ZRT-10" as listed names the model "ZRT-10".
inline QString withoutBrand(QString name, const QString& brand)
{
    name = name.trimmed();
    if (name.startsWith(brand + QLatin1Char(' '), Qt::CaseInsensitive))
        name = name.mid(brand.size() + 1).trimmed();
    return name;
}

} // namespace BackupHelpers
