/*
 * Splits a firmware image into 64-byte blocks and turns the bytes sent into a progress figure kept
 * below 100. It also finds the earliest block acknowledgement in a receive buffer, taking both
 * acknowledgement forms from the Bootloader frame set.
 */
#include "engine/upgrade/block_transfer.h"

#include "engine/upgrade/bootloader_commands.h"

#include <algorithm>
#include <cmath>

namespace BlockTransfer {

int blockLength(qint64 size, qint64 sent)
{
    if (sent >= size)
        return 0;
    // Example: size 130 and sent 128 give min(64, 2) = 2, the short last block.
    return int(std::min<qint64>(kBlockSize, size - sent));
}

QList<int> blockSizes(qint64 size)
{
    QList<int> sizes;
    for (qint64 sent = 0; sent < size; sent += kBlockSize)
        sizes << blockLength(size, sent);
    return sizes;
}

int progressPercent(qint64 sent, qint64 size)
{
    // Example: 63 of 1000 gives 6.3 + 0.5 = 6.8, truncated to 6; 995 of 1000 gives 100, which the
    // next line holds at 99.
    const double percent = std::trunc(double(sent) / double(size) * 100.0 + 0.5);
    return int(std::min(99.0, percent));
}

AckMatch findAck(const QByteArray& buffer)
{
    static const QByteArray ack = chunkAck();
    static const QByteArray alt = alternativeChunkAck();
    const int a = buffer.indexOf(ack);
    const int b = buffer.indexOf(alt);
    if (a < 0 && b < 0)
        return {};
    // The 8-byte form is taken only when the 7-byte form is absent or starts strictly later.
    if (b < 0 || (a >= 0 && a <= b))
        return {a, int(ack.size())};
    return {b, int(alt.size())};
}

QByteArray chunkAck()
{
    return Bootloader::chunkAck();
}

QByteArray alternativeChunkAck()
{
    return Bootloader::alternativeChunkAck();
}

} // namespace BlockTransfer
