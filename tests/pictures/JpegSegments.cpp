#include "JpegSegments.h"

#include <QtEndian>

namespace {

quint8 at(const QByteArray &bytes, qsizetype i)
{
    return static_cast<quint8>(bytes[i]);
}

} // namespace

JpegLayout splitJpeg(const QByteArray &bytes)
{
    JpegLayout layout;
    if (bytes.size() < 4 || at(bytes, 0) != 0xFF || at(bytes, 1) != 0xD8) {
        layout.error = QStringLiteral("no SOI at the start");
        return layout;
    }
    layout.segments.append({0xD8, {}, 0});
    qsizetype i = 2;
    while (true) {
        if (i + 4 > bytes.size() || at(bytes, i) != 0xFF) {
            layout.error = QStringLiteral("no marker at offset %1").arg(i);
            return layout;
        }
        const quint8 marker = at(bytes, i + 1);
        const qsizetype length = qFromBigEndian<quint16>(bytes.constData() + i + 2);
        if (length < 2 || i + 2 + length > bytes.size()) {
            layout.error = QStringLiteral("segment at offset %1 overruns the file").arg(i);
            return layout;
        }
        layout.segments.append({marker, bytes.mid(i + 4, length - 2), i});
        i += 2 + length;
        if (marker == 0xDA)
            break;
    }
    // Entropy-coded data: FF is followed by 00 (a stuffed byte) or a restart
    // marker; any other marker ends the scan.
    const qsizetype scanStart = i;
    while (i + 1 < bytes.size()) {
        if (at(bytes, i) == 0xFF && at(bytes, i + 1) != 0x00 &&
            (at(bytes, i + 1) < 0xD0 || at(bytes, i + 1) > 0xD7))
            break;
        ++i;
    }
    if (i + 1 >= bytes.size()) {
        layout.error = QStringLiteral("the scan runs to the end of the file");
        return layout;
    }
    layout.scanLength = i - scanStart;
    layout.segments.append({at(bytes, i + 1), {}, i});
    layout.endOfImage = i + 2;
    return layout;
}
