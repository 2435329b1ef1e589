#pragma once

#include <QString>
#include <QStringList>

// What each controller model offers beyond the common pages, by the model line it reports
// or the product text it is listed under ("ZRT-10", "Quorvane KX-3").
namespace ModelFeatures {

// The switch event Tempo: KX-1 and KX-3.
bool offersTempo(const QString& model);
// The response curve, trigger level and curve list: ZRT-10, ZRT-20 and KX-3.
bool offersCurve(const QString& model);
// The long-press trigger mode of switches: KX-1 and KX-3.
bool offersLongPress(const QString& model);

// The features above that the model offers, in words.
QStringList describe(const QString& model);

} // namespace ModelFeatures
