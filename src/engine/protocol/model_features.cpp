/*
 * Tells which optional features a controller model offers by looking for fixed model lines
 * anywhere in the given text, and describe() turns the answers into translated phrases.
 */
#include "engine/protocol/model_features.h"

#include <QCoreApplication>

namespace ModelFeatures {

namespace {

bool namesAny(const QString& model, std::initializer_list<const char*> names)
{
    // This is a substring test, case-sensitive by QString's default, so "Quorvane KX-3" matches
    // "KX-3".
    for (const char* name : names) {
        if (model.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

} // namespace

bool offersTempo(const QString& model)
{
    return namesAny(model, {"KX-1", "KX-3"});
}

bool offersCurve(const QString& model)
{
    return namesAny(model, {"ZRT-10", "ZRT-20", "KX-3"});
}

bool offersLongPress(const QString& model)
{
    return namesAny(model, {"KX-1", "KX-3"});
}

QStringList describe(const QString& model)
{
    QStringList words;
    // Phrases keep the order curve, tempo, long press, and a text naming none of the lines gives
    // an empty list.
    if (offersCurve(model))
        words << QCoreApplication::translate("ModelFeatures", "response curve and trigger level");
    if (offersTempo(model))
        words << QCoreApplication::translate("ModelFeatures", "Tempo event");
    if (offersLongPress(model))
        words << QCoreApplication::translate("ModelFeatures", "long-press trigger mode");
    return words;
}

} // namespace ModelFeatures
