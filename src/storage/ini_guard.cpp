#include "storage/ini_guard.h"

#include <QFile>

namespace IniGuard {

bool mayHoldSerializedValue(const QByteArray& text)
{
    QByteArray joined;
    joined.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\') {
            const char next = i + 1 < text.size() ? text.at(i + 1) : '\0';
            if (next == 'x' || next == 'X' || (next >= '0' && next <= '9'))
                return true;
            continue; // "\c" read as c; a backslash before a line end continues the line
        }
        // White space is dropped: a continued line may be indented.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            joined += c;
    }
    return joined.toLower().contains("variant(");
}

bool fileMayHoldSerializedValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return mayHoldSerializedValue(file.readAll());
}

} // namespace IniGuard
