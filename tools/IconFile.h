#pragma once

#include <QByteArray>
#include <QImage>

// A Windows icon file holding one 16-colour image: the colour bits at 4 bits
// per pixel on a palette fitted to the picture, and a 1-bit mask that makes
// what lies outside the picture transparent.
namespace IconFile {

QByteArray encode(const QImage &image);

} // namespace IconFile
