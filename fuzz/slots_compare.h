#pragma once

// Whether two lists of slots hold the same slots with the same record bytes, in order.
#include "engine/backup/backup_file.h"

namespace FuzzSupport {

inline bool sameSlots(const QVector<BackupFile::Slot>& a, const QVector<BackupFile::Slot>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const BackupFile::Slot& x = a.at(i);
        const BackupFile::Slot& y = b.at(i);
        if (x.pedal != y.pedal || x.message != y.message || x.record.bytes != y.record.bytes)
            return false;
    }
    return true;
}

} // namespace FuzzSupport
