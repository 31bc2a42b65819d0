#include "seeding/PictureHolder.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

const QSize jpegPictureSize(128, 128);
const QSize bitmapPictureSize(48, 48);
constexpr int bitmapBitsPerPixel = 24;
constexpr qsizetype bitmapHeadersLength = 14 + 40;

[[noreturn]] void reject(const QString &resourcePath, const QString &why)
{
    throw std::runtime_error(
        QStringLiteral("The picture \"%1\" %2").arg(resourcePath, why).toStdString());
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

quint8 byteAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]);
}

// Walks the segments up to the frame header, as a viewer does to learn the
// size without decoding; std::nullopt when there is none before the scan.
std::optional<QSize> jpegFrameSize(const QByteArray &bytes)
{
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (byteAt(bytes, at) != 0xFF)
            return std::nullopt;
        const quint8 marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const qsizetype length = qFromBigEndian<quint16>(bytes.constData() + at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return std::nullopt;
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (length < 8)
                return std::nullopt;
            const char *frame = bytes.constData() + at + 4;
            return QSize(qFromBigEndian<quint16>(frame + 3), qFromBigEndian<quint16>(frame + 1));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

QSize checkJpeg(const QString &resourcePath, const QByteArray &bytes)
{
    const std::optional<QSize> size = jpegFrameSize(bytes);
    if (!size)
        reject(resourcePath, QStringLiteral("is not a readable JPEG file (no frame header)"));
    if (byteAt(bytes, bytes.size() - 2) != 0xFF || byteAt(bytes, bytes.size() - 1) != 0xD9)
        reject(resourcePath, QStringLiteral("is cut short (no end-of-image marker)"));
    if (*size != jpegPictureSize)
        reject(resourcePath, QStringLiteral("is %1 pixels instead of %2")
                                 .arg(sizeText(*size), sizeText(jpegPictureSize)));
    return *size;
}

QSize checkBitmap(const QString &resourcePath, const QByteArray &bytes)
{
    if (bytes.size() < bitmapHeadersLength || !bytes.startsWith("BM"))
        reject(resourcePath, QStringLiteral("is not a BMP file"));
    const int bitsPerPixel = qFromLittleEndian<quint16>(bytes.constData() + 28);
    if (bitsPerPixel != bitmapBitsPerPixel)
        reject(resourcePath, QStringLiteral("has %1 bits per pixel instead of %2")
                                 .arg(bitsPerPixel)
                                 .arg(bitmapBitsPerPixel));
    // The decoder fills in missing rows without complaint, so the length of
    // the pixel data is checked here.
    const qint32 width = qFromLittleEndian<qint32>(bytes.constData() + 18);
    const qint32 height = qFromLittleEndian<qint32>(bytes.constData() + 22);
    const quint32 pixelOffset = qFromLittleEndian<quint32>(bytes.constData() + 10);
    const qint64 rowLength = (qint64(width) * bitmapBitsPerPixel / 8 + 3) / 4 * 4;
    const qint64 needed = qint64(pixelOffset) + rowLength * std::abs(qint64(height));
    if (bytes.size() < needed)
        reject(
            resourcePath,
            QStringLiteral("is cut short: %1 bytes instead of %2").arg(bytes.size()).arg(needed));
    QImage image;
    if (!image.loadFromData(bytes, "BMP"))
        reject(resourcePath, QStringLiteral("cannot be decoded as a BMP file"));
    if (image.size() != bitmapPictureSize)
        reject(resourcePath, QStringLiteral("is %1 pixels instead of %2")
                                 .arg(sizeText(image.size()), sizeText(bitmapPictureSize)));
    return image.size();
}

} // namespace

void PictureHolder::loadFromResource(const QString &resourcePath, Kind kind)
{
    QFile file(resourcePath);
    if (!file.exists())
        reject(resourcePath, QStringLiteral("is missing from the program"));
    if (!file.open(QIODevice::ReadOnly))
        reject(resourcePath, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        reject(resourcePath, QStringLiteral("is empty"));

    const QSize size =
        kind == Kind::Jpeg ? checkJpeg(resourcePath, bytes) : checkBitmap(resourcePath, bytes);
    m_kind = kind;
    m_size = size;
    m_bytes = bytes;
}
