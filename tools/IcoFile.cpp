#include "IcoFile.h"

#include "LittleEndian.h"

#include <stdexcept>

namespace IcoFile {

using LittleEndian::put16;
using LittleEndian::put32;

QByteArray encode(const QList<Image> &images)
{
    constexpr int headerSize = 6;
    constexpr int entrySize = 16;
    QByteArray out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon, not a cursor
    put16(out, quint16(images.size()));
    quint32 offset = quint32(headerSize + entrySize * images.size());
    for (const Image &image : images) {
        if (image.size < 1 || image.size > 256)
            throw std::runtime_error("an icon image must be 1 to 256 pixels wide");
        // One byte each for width and height, where 0 stands for 256.
        const char side = char(image.size == 256 ? 0 : image.size);
        out.append(side);
        out.append(side);
        out.append(char(0)); // no palette: full colour
        out.append(char(0)); // reserved
        put16(out, 1);       // colour planes
        put16(out, 32);      // bits per pixel
        put32(out, quint32(image.png.size()));
        put32(out, offset);
        offset += quint32(image.png.size());
    }
    for (const Image &image : images)
        out.append(image.png);
    return out;
}

} // namespace IcoFile
