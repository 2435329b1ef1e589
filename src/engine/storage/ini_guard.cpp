#include "engine/storage/ini_guard.h"

#include <QFile>

namespace IniGuard {

namespace {

int digitValue(char c, int base)
{
    const int value = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    return value < base ? value : -1;
}

} // namespace

bool mayHoldSerializedValue(const QByteArray& text)
{
    // The text with the escapes undone as QSettings undoes them: "\x" and "\0".."\7" take
    // every hex or octal digit that follows and give one character of the low 16 bits;
    // "\a" and the like give a control character; any other "\c" is taken as c, and a
    // backslash before a line end joins the next line (its indent dropped). Double quotes
    // only mark quoted stretches and are dropped ("@Vari\"ant(" is still the name).
    QString plain;
    plain.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"')
            continue;
        if (c != '\\' || i + 1 >= text.size()) {
            plain += QChar(quint8(c));
            continue;
        }
        const char next = text.at(++i);
        const int base = next == 'x' ? 16 : digitValue(next, 8) >= 0 ? 8 : 0;
        if (base != 0) {
            quint32 value = base == 8 ? quint32(digitValue(next, 8)) : 0;
            while (i + 1 < text.size() && digitValue(text.at(i + 1), base) >= 0)
                value = value * quint32(base) + quint32(digitValue(text.at(++i), base));
            plain += QChar(ushort(value & 0xFFFF));
        } else if (next == '\n' || next == '\r') {
            while (i + 1 < text.size() && QByteArray("\r\n \t").contains(text.at(i + 1)))
                ++i;
        } else if (QByteArray("abfnrtv").contains(next)) {
            plain += QChar(' '); // a control character: never part of the name
        } else {
            plain += QChar(quint8(next));
        }
    }
    return plain.contains(QLatin1String("Variant("), Qt::CaseInsensitive);
}

bool fileMayHoldSerializedValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return mayHoldSerializedValue(file.readAll());
}

} // namespace IniGuard
