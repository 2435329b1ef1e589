#pragma once

// Images and line checks shared by the upgrade tests, with or without a window.
#include <QByteArray>

namespace UpgradeTestData {

// Bytes that differ from block to block (xorshift from a non-zero start).
inline QByteArray xorshiftBytes(int size, quint32 start)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = start;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

// An image that also differs from one seed to the next.
inline QByteArray testImage(int size, int seed = 1)
{
    return xorshiftBytes(size, 2463534242u ^ quint32(seed) * 2654435761u);
}

// Everything a controller received after the erase command.
inline QByteArray bytesAfter(const QByteArray& received, const QByteArray& command)
{
    const int at = received.indexOf(command);
    return at < 0 ? QByteArray() : received.mid(at + command.size());
}

} // namespace UpgradeTestData
