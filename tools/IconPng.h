#pragma once

#include <QByteArray>
#include <QImage>

// The program icon as a PNG of 4-bit palette indices: 16 colours fitted to the
// picture, index 0 fully transparent for what lies outside the tile.
namespace IconPng {

QByteArray encode(const QImage &image);

} // namespace IconPng
