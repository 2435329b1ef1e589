#pragma once

#include <QByteArray>
#include <QString>

// Checks made on a firmware image before the controller's flash is erased for it.
// Nothing here touches a widget or a port.
namespace FirmwareImageCheck {

enum class Verdict {
    Ok,
    Empty,      // no bytes at all
    NotAnImage, // plainly text, e.g. an HTML error page or a note saved as .bin
};

// A raw image is binary: a file whose start reads as text (or as an HTML or XML page)
// is not one.
Verdict inspect(const QByteArray& image);
// Why an image is refused, for the user; empty for Ok.
QString refusalText(Verdict verdict);

// 32 lowercase hex digits.
QString md5Hex(const QByteArray& data);

// The model key of an image file name "<model>_V<version>.bin" ("ZRT-20_V1.2.bin" ->
// "ZRT-20"); empty when the name does not follow that pattern.
QString modelKeyOfFileName(const QString& fileName);
// The model key in the model line a bootloader reports ("ZRT-10 BL V1.0" -> "ZRT-10");
// empty when there is none.
QString modelKeyOfModelLine(const QString& modelLine);
// Both keys known and different (case-insensitive): the image is meant for another model.
bool modelsDiffer(const QString& fileKey, const QString& deviceKey);

} // namespace FirmwareImageCheck
