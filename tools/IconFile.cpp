#include "IconFile.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace IconFile {
namespace {

constexpr int kColours = 16;
// Index 0 stays black: under the mask, the colour bits of a transparent pixel
// must be black or they would tint the screen behind the icon.
constexpr int kTransparentIndex = 0;

using Rgb = std::array<int, 3>;

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

int distance(const Rgb &a, const Rgb &b)
{
    int sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += (a[c] - b[c]) * (a[c] - b[c]);
    return sum;
}

Rgb mean(const QList<Rgb> &pixels)
{
    long long sum[3] = {0, 0, 0};
    for (const Rgb &p : pixels)
        for (int c = 0; c < 3; ++c)
            sum[c] += p[c];
    Rgb m{};
    for (int c = 0; c < 3; ++c)
        m[c] = static_cast<int>((sum[c] + pixels.size() / 2) / pixels.size());
    return m;
}

// Median cut, then a few rounds of moving each colour to the mean of the
// pixels nearest to it.
QList<Rgb> fitPalette(const QList<Rgb> &pixels, int count)
{
    QList<QList<Rgb>> boxes{pixels};
    while (boxes.size() < count) {
        int widest = -1, widestRange = 0, widestChannel = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                const auto [lo, hi] =
                    std::minmax_element(boxes[i].begin(), boxes[i].end(),
                                        [c](const Rgb &a, const Rgb &b) { return a[c] < b[c]; });
                const int range = (*hi)[c] - (*lo)[c];
                if (range > widestRange) {
                    widest = i;
                    widestRange = range;
                    widestChannel = c;
                }
            }
        }
        if (widest < 0)
            break;
        QList<Rgb> box = boxes.takeAt(widest);
        std::stable_sort(box.begin(), box.end(), [widestChannel](const Rgb &a, const Rgb &b) {
            return a[widestChannel] < b[widestChannel];
        });
        const qsizetype half = box.size() / 2;
        boxes.append(box.mid(0, half));
        boxes.append(box.mid(half));
    }

    QList<Rgb> palette;
    for (const auto &box : boxes)
        palette.append(mean(box));
    for (int round = 0; round < 8; ++round) {
        QList<QList<Rgb>> members(palette.size());
        for (const Rgb &p : pixels) {
            int best = 0;
            for (int i = 1; i < palette.size(); ++i)
                if (distance(p, palette[i]) < distance(p, palette[best]))
                    best = i;
            members[best].append(p);
        }
        for (int i = 0; i < palette.size(); ++i)
            if (!members[i].isEmpty())
                palette[i] = mean(members[i]);
    }
    return palette;
}

} // namespace

QByteArray encode(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int size = argb.width();

    QList<Rgb> opaque;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb c = argb.pixel(x, y);
            if (qAlpha(c) >= 128)
                opaque.append({qRed(c), qGreen(c), qBlue(c)});
        }
    QList<Rgb> palette{Rgb{0, 0, 0}};
    palette += fitPalette(opaque, kColours - 1);
    while (palette.size() < kColours)
        palette.append(Rgb{0, 0, 0});

    auto nearest = [&palette](const Rgb &p) {
        int best = 1;
        for (int i = 2; i < kColours; ++i)
            if (distance(p, palette[i]) < distance(p, palette[best]))
                best = i;
        return best;
    };

    const int colourRow = (size * 4 / 8 + 3) / 4 * 4;
    const int maskRow = (size / 8 + 3) / 4 * 4;
    QByteArray colourBits, maskBits;
    for (int y = size - 1; y >= 0; --y) { // bottom row first
        QByteArray colours(colourRow, '\0'), mask(maskRow, '\0');
        for (int x = 0; x < size; ++x) {
            const QRgb c = argb.pixel(x, y);
            int index = kTransparentIndex;
            if (qAlpha(c) >= 128)
                index = nearest({qRed(c), qGreen(c), qBlue(c)});
            else
                mask[x / 8] = static_cast<char>(mask[x / 8] | (0x80 >> (x % 8)));
            colours[x / 2] = static_cast<char>(colours[x / 2] | (x % 2 ? index : index << 4));
        }
        colourBits += colours;
        maskBits += mask;
    }

    const quint32 imageLength = 40 + kColours * 4 + colourBits.size() + maskBits.size();
    QByteArray out;
    put16(out, 0); // icon directory
    put16(out, 1);
    put16(out, 1);
    out.append(static_cast<char>(size)); // its one entry
    out.append(static_cast<char>(size));
    out.append(static_cast<char>(kColours));
    out.append('\0');
    put16(out, 1);
    put16(out, 4);
    put32(out, imageLength);
    put32(out, 6 + 16);

    put32(out, 40); // the image: information header, height counting both masks
    put32(out, static_cast<quint32>(size));
    put32(out, static_cast<quint32>(size * 2));
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, static_cast<quint32>(colourBits.size() + maskBits.size()));
    put32(out, 0);
    put32(out, 0);
    put32(out, kColours);
    put32(out, 0);
    for (const Rgb &p : palette) {
        out.append(static_cast<char>(p[2]));
        out.append(static_cast<char>(p[1]));
        out.append(static_cast<char>(p[0]));
        out.append('\0');
    }
    out += colourBits;
    out += maskBits;
    return out;
}

} // namespace IconFile
