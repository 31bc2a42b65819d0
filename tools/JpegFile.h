#pragma once

#include <QByteArray>
#include <QImage>

// A baseline JPEG of exactly the asked length: no JFIF header; after SOI an
// empty Exif directory, an APP12 block, an XMP packet and an APP14 block with
// colour transform 1, then the tables, the frame, one interleaved scan and EOI.
// All three components are sampled 1x1, the quantisation tables are 0/1/1 and
// the Huffman tables are optimised for the picture. The highest quality whose
// file fits is used; the XMP packet's whitespace padding takes up the rest.
namespace JpegFile {

struct Result
{
    QByteArray bytes;
    int quality = 0;
};

// Throws std::runtime_error when even the lowest quality does not fit.
Result encode(const QImage &image, qsizetype exactLength);

} // namespace JpegFile
