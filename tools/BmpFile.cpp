#include "BmpFile.h"

#include "LittleEndian.h"

namespace BmpFile {
namespace {

constexpr quint32 kFileHeaderLength = 14;
constexpr quint32 kInfoHeaderLength = 40;
constexpr quint32 kPixelsPerMetre = 2834; // 72 per inch

using LittleEndian::put16;
using LittleEndian::put32;

} // namespace

QByteArray encode(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<quint32>(rgb.width());
    const auto height = static_cast<quint32>(rgb.height());
    const quint32 rowLength = (width * 3 + 3) / 4 * 4;
    const quint32 pixelLength = rowLength * height;
    const quint32 offset = kFileHeaderLength + kInfoHeaderLength;

    QByteArray out;
    out.reserve(static_cast<qsizetype>(offset + pixelLength));
    out.append("BM", 2);
    put32(out, offset + pixelLength);
    put16(out, 0);
    put16(out, 0);
    put32(out, offset);

    put32(out, kInfoHeaderLength);
    put32(out, width);
    put32(out, height); // positive: bottom row first
    put16(out, 1);
    put16(out, 24);
    put32(out, 0); // no compression
    put32(out, pixelLength);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, 0);
    put32(out, 0);

    for (int y = rgb.height() - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        QByteArray row;
        for (int x = 0; x < rgb.width(); ++x) {
            row.append(static_cast<char>(qBlue(line[x])));
            row.append(static_cast<char>(qGreen(line[x])));
            row.append(static_cast<char>(qRed(line[x])));
        }
        row.append(QByteArray(static_cast<qsizetype>(rowLength) - row.size(), '\0'));
        out.append(row);
    }
    return out;
}

} // namespace BmpFile
