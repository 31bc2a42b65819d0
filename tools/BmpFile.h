#pragma once

#include <QByteArray>
#include <QImage>

// An uncompressed 24-bit Windows bitmap: 14-byte file header, 40-byte
// information header, no colour table, bottom row first, 72 dots per inch.
namespace BmpFile {

QByteArray encode(const QImage &image);

} // namespace BmpFile
