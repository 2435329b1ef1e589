/*
 * Decides whether a reconnected controller or a bootloader is the one a snapshot came from,
 * describes a controller for messages, and picks which snapshot files to delete. Models are
 * compared through modelKey, which falls back to the trimmed model text when the firmware check
 * yields no key. Comparisons ignore surrounding blanks and case.
 */
#include "engine/backup/snapshot_rules.h"

#include "engine/upgrade/firmware_image_check.h"

#include <QCoreApplication>

#include <algorithm>

namespace SnapshotRules {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SnapshotRules", text);
}

bool equalText(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString modelKey(const QString& model)
{
    const QString key = FirmwareImageCheck::modelKeyOfModelLine(model);
    return key.isEmpty() ? model.trimmed() : key;
}

bool sameUnit(const Unit& snapshot, const Unit& now)
{
    // A snapshot without a model key matches nothing. Jack counts are compared only when both
    // sides know them (above 0). Two serial numbers decide alone; otherwise both ports must be
    // non-empty and equal.
    if (modelKey(snapshot.model).isEmpty() || !equalText(modelKey(snapshot.model), modelKey(now.model)))
        return false;
    if (snapshot.jacks > 0 && now.jacks > 0 && snapshot.jacks != now.jacks)
        return false;
    if (!snapshot.serial.isEmpty() && !now.serial.isEmpty())
        return snapshot.serial == now.serial;
    return !snapshot.port.isEmpty() && snapshot.port == now.port;
}

bool mayBeUnit(const Unit& snapshot, const Unit& bootloader)
{
    const QString a = modelKey(snapshot.model), b = modelKey(bootloader.model);
    if (!a.isEmpty() && !b.isEmpty() && !equalText(a, b))
        return false;
    // Any side with no serial passes, so an unknown serial never rules a bootloader out.
    return snapshot.serial.isEmpty() || bootloader.serial.isEmpty() || snapshot.serial == bootloader.serial;
}

QString describe(const Unit& unit)
{
    QStringList parts;
    parts << (unit.model.isEmpty() ? tr("controller") : unit.model);
    if (!unit.serial.isEmpty())
        parts << tr("serial number %1").arg(unit.serial);
    if (!unit.firmware.isEmpty())
        parts << tr("firmware %1").arg(unit.firmware);
    if (!unit.port.isEmpty())
        parts << tr("port %1").arg(unit.port);
    return parts.join(QStringLiteral(", "));
}

QStringList newestFirst(QVector<Entry> entries)
{
    // Valid times sort before invalid ones, later before earlier; equal or missing times fall back
    // to the name, descending, so "b.ini" comes before "a.ini".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.recorded.isValid() != b.recorded.isValid())
            return a.recorded.isValid();
        if (a.recorded.isValid() && a.recorded != b.recorded)
            return a.recorded > b.recorded;
        return a.name > b.name;
    });
    QStringList names;
    for (const Entry& e : entries)
        names << e.name;
    return names;
}

QStringList toRemove(const QVector<Entry>& entries, int kept, const QString& protect)
{
    QStringList order = newestFirst(entries);
    if (order.removeAll(protect) > 0)
        --kept; // the protected one counts among those kept
    // With kept 20 and 22 names including protect, 21 remain and kept becomes 19, so mid returns
    // the 2 oldest. With kept 0 and protect present, kept becomes -1 and max turns it to 0, so
    // every other file goes.
    return order.mid(std::max(kept, 0));
}

} // namespace SnapshotRules
