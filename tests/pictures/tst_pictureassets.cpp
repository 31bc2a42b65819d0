// The pictures the program carries, checked from their own bytes: the layout
// the database's readers rely on, and what they show once decoded.

#include "JpegSegments.h"
#include "seeding/CarriedFiles.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

const QString ColourJpeg = QString::fromUtf8(CarriedNames::scaffolding);
const QString GreyJpeg = QString::fromUtf8(CarriedNames::scaffoldingGray);
const QString Bitmap = QString::fromUtf8(CarriedNames::scaffoldingBmp);
const QString Icon = QString::fromUtf8(CarriedNames::icon);

const QColor LightOrange(251, 188, 114);
const QColor White(255, 255, 255);

// The bytes carried under `name`; none when it is not carried.
Bytes carried(const QString &name)
{
    const Bytes *bytes = carriedFile(name.toStdString());
    return bytes ? *bytes : Bytes();
}

// Decoded by Qt's own readers, a path of the tests' own to what the carried
// files show.
QImage decoded(const QString &name)
{
    const Bytes bytes = carried(name);
    return QImage::fromData(bytes.data(), int(bytes.size()));
}

bool startsWith(const Bytes &bytes, std::string_view start)
{
    return bytes.size() >= start.size() &&
           std::equal(start.begin(), start.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

bool endsWith(const Bytes &bytes, std::string_view end)
{
    return bytes.size() >= end.size() &&
           std::equal(end.begin(), end.end(), bytes.end() - std::ptrdiff_t(end.size()),
                      [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

bool contains(const Bytes &bytes, std::string_view part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end(),
                       [](std::uint8_t b, char c) { return std::uint8_t(c) == b; }) != bytes.end();
}

Bytes mid(const Bytes &bytes, std::size_t from)
{
    return Bytes(bytes.begin() + std::ptrdiff_t(std::min(from, bytes.size())), bytes.end());
}

QString markerName(std::uint8_t marker)
{
    switch (marker) {
    case 0xD8:
        return QStringLiteral("SOI");
    case 0xE1:
        return QStringLiteral("APP1");
    case 0xEC:
        return QStringLiteral("APP12");
    case 0xEE:
        return QStringLiteral("APP14");
    case 0xDB:
        return QStringLiteral("DQT");
    case 0xC0:
        return QStringLiteral("SOF0");
    case 0xC4:
        return QStringLiteral("DHT");
    case 0xDA:
        return QStringLiteral("SOS");
    case 0xD9:
        return QStringLiteral("EOI");
    default:
        return QStringLiteral("FF%1").arg(marker, 2, 16, QLatin1Char('0')).toUpper();
    }
}

// Repeated table segments fold into one name: a file may hold its tables in
// one segment or in several.
QStringList sequence(const JpegLayout &layout)
{
    QStringList names;
    for (const JpegSegment &s : layout.segments) {
        const QString name = markerName(s.marker);
        if ((name == QLatin1String("DQT") || name == QLatin1String("DHT")) && !names.isEmpty() &&
            names.last() == name)
            continue;
        names.append(name);
    }
    return names;
}

quint16 big16(const Bytes &bytes, std::size_t at)
{
    return quint16(bytes[at] << 8 | bytes[at + 1]);
}

quint16 little16(const Bytes &bytes, std::size_t at)
{
    return quint16(bytes[at] | bytes[at + 1] << 8);
}

quint32 little32(const Bytes &bytes, std::size_t at)
{
    return quint32(little16(bytes, at)) | quint32(little16(bytes, at + 2)) << 16;
}

bool near(QRgb pixel, const QColor &expected, int tolerance)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString rgbText(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

int luma(QRgb pixel)
{
    return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel) + 500) / 1000;
}

} // namespace

class PictureAssetsTest : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void carriedFilesAreTheCommittedOnes_data();
    void carriedFilesAreTheCommittedOnes();
    void jpegLayout_data();
    void jpegLayout();
    void jpegMetadata_data();
    void jpegMetadata();
    void jpegFrameAndTables_data();
    void jpegFrameAndTables();
    void bitmapHeader_data();
    void bitmapHeader();
    void cornersShowTheMargin_data();
    void cornersShowTheMargin();
    void greyTileIsNeutralAtTheColourTilesBrightness();
    void iconIsSixteenColoursOnTransparency();
};

void PictureAssetsTest::carriedFilesAreTheCommittedOnes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("colour") << ColourJpeg << "Scaffolding.jpg";
    QTest::newRow("grey") << GreyJpeg << "ScaffoldingGray.jpg";
    QTest::newRow("bitmap") << Bitmap << "ScaffoldingBmp.bmp";
    QTest::newRow("icon") << Icon << "ScaffoldingIcon.png";
}

void PictureAssetsTest::carriedFilesAreTheCommittedOnes()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFile onDisk(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + fileName);
    QVERIFY2(onDisk.open(QIODevice::ReadOnly), qPrintable(onDisk.fileName()));
    const Bytes *bytes = carriedFile(name.toStdString());
    QVERIFY2(bytes && !bytes->empty(), qPrintable(name + QStringLiteral(" is not carried")));
    const QByteArray committed = onDisk.readAll();
    QCOMPARE(bytes->size(), std::size_t(committed.size()));
    QVERIFY(std::equal(bytes->begin(), bytes->end(), committed.begin(),
                       [](std::uint8_t b, char c) { return std::uint8_t(c) == b; }));
}

void PictureAssetsTest::jpegLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::size_t>("length");
    QTest::newRow("colour") << ColourJpeg << std::size_t(11193);
    QTest::newRow("grey") << GreyJpeg << std::size_t(9327);
}

void PictureAssetsTest::jpegLayout()
{
    QFETCH(QString, name);
    QFETCH(std::size_t, length);
    const Bytes bytes = carried(name);
    QCOMPARE(bytes.size(), length);

    const JpegLayout layout = splitJpeg(bytes);
    QVERIFY2(layout.error.empty(), layout.error.c_str());
    const QStringList expected{"SOI", "APP1", "APP12", "APP1", "APP14",
                               "DQT", "SOF0", "DHT",   "SOS",  "EOI"};
    QCOMPARE(sequence(layout), expected);
    QVERIFY(layout.scanLength > 0);
    QCOMPARE(layout.endOfImage.value_or(0), bytes.size()); // nothing after EOI
}

void PictureAssetsTest::jpegMetadata_data()
{
    jpegLayout_data();
}

void PictureAssetsTest::jpegMetadata()
{
    QFETCH(QString, name);
    const JpegLayout layout = splitJpeg(carried(name));
    QVERIFY2(layout.error.empty(), layout.error.c_str());
    QVERIFY(layout.segments.size() > 5);
    for (const JpegSegment &s : layout.segments)
        QVERIFY2(s.marker != 0xE0, "a JFIF (APP0) segment is present");

    // Exif: a TIFF header whose first directory has no entries and no successor.
    const Bytes &exif = layout.segments[1].payload;
    QVERIFY(startsWith(exif, std::string_view("Exif\0\0", 6)));
    const Bytes tiff = mid(exif, 6);
    QVERIFY(startsWith(tiff, std::string_view("MM\0*", 4)) ||
            startsWith(tiff, std::string_view("II*\0", 4)));
    const bool bigEndian = startsWith(tiff, "MM");
    auto read16 = [&](std::size_t at) { return bigEndian ? big16(tiff, at) : little16(tiff, at); };
    auto read32 = [&](std::size_t at) {
        return bigEndian ? quint32(big16(tiff, at)) << 16 | big16(tiff, at + 2)
                         : little32(tiff, at);
    };
    const quint32 directory = read32(4);
    QVERIFY(directory + 6 <= quint32(tiff.size()));
    QCOMPARE(read16(directory), quint16(0));
    QCOMPARE(read32(directory + 2), quint32(0));

    QVERIFY(!layout.segments[2].payload.empty()); // APP12

    const Bytes &xmp = layout.segments[3].payload;
    QVERIFY(startsWith(xmp, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)));
    QVERIFY(contains(xmp, "<?xpacket begin="));
    QVERIFY(endsWith(xmp, "<?xpacket end=\"w\"?>"));

    const Bytes &adobe = layout.segments[4].payload;
    QCOMPARE(adobe.size(), std::size_t(12));
    QVERIFY(startsWith(adobe, "Adobe"));
    QCOMPARE(adobe[11], std::uint8_t(1)); // colour transform: YCbCr
}

void PictureAssetsTest::jpegFrameAndTables_data()
{
    jpegLayout_data();
}

void PictureAssetsTest::jpegFrameAndTables()
{
    QFETCH(QString, name);
    const JpegLayout layout = splitJpeg(carried(name));
    QVERIFY2(layout.error.empty(), layout.error.c_str());

    QSet<int> quantTables, huffmanTables;
    for (const JpegSegment &s : layout.segments) {
        if (s.marker == 0xDB) {
            for (std::size_t i = 0; i < s.payload.size(); i += 65) {
                const quint8 pqTq = s.payload[i];
                QCOMPARE(pqTq >> 4, 0); // 8-bit entries: baseline
                quantTables.insert(pqTq & 0x0F);
            }
        } else if (s.marker == 0xC4) {
            for (std::size_t i = 0; i < s.payload.size();) {
                const quint8 tcTh = s.payload[i];
                QVERIFY2(!huffmanTables.contains(tcTh), "a Huffman table is defined twice");
                huffmanTables.insert(tcTh);
                int codes = 0;
                for (int n = 1; n <= 16; ++n)
                    codes += quint8(s.payload[i + n]);
                i += 17 + codes;
            }
        } else if (s.marker == 0xC0) {
            const Bytes &f = s.payload;
            QCOMPARE(f.size(), std::size_t(6 + 3 * 3));
            QCOMPARE(quint8(f[0]), quint8(8));
            QCOMPARE(big16(f, 1), quint16(128)); // height
            QCOMPARE(big16(f, 3), quint16(128)); // width
            QCOMPARE(quint8(f[5]), quint8(3));
            const int tables[] = {0, 1, 1};
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(quint8(f[6 + 3 * c + 1]), quint8(0x11)); // sampling 1x1
                QCOMPARE(int(f[6 + 3 * c + 2]), tables[c]);
            }
        } else if (s.marker == 0xDA) {
            const Bytes &scan = s.payload;
            QCOMPARE(quint8(scan[0]), quint8(3)); // one scan, all components
            const quint8 selectors[] = {0x00, 0x11, 0x11};
            for (int c = 0; c < 3; ++c)
                QCOMPARE(quint8(scan[1 + 2 * c + 1]), selectors[c]);
            QCOMPARE(quint8(scan[7]), quint8(0));  // spectral start
            QCOMPARE(quint8(scan[8]), quint8(63)); // spectral end
            QCOMPARE(quint8(scan[9]), quint8(0));  // no successive approximation
        }
    }
    QCOMPARE(quantTables, QSet<int>({0, 1}));
    // Class (DC 0, AC 1) in the high nibble, table id in the low one.
    QCOMPARE(huffmanTables, QSet<int>({0x00, 0x01, 0x10, 0x11}));
}

void PictureAssetsTest::bitmapHeader_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");
    QTest::newRow("file type") << 0 << 2 << quint32('B' | 'M' << 8);
    QTest::newRow("file length") << 2 << 4 << 6966u;
    QTest::newRow("reserved 1") << 6 << 2 << 0u;
    QTest::newRow("reserved 2") << 8 << 2 << 0u;
    QTest::newRow("pixel offset") << 10 << 4 << 54u;
    QTest::newRow("info header length") << 14 << 4 << 40u;
    QTest::newRow("width") << 18 << 4 << 48u;
    QTest::newRow("height, bottom row first") << 22 << 4 << 48u;
    QTest::newRow("planes") << 26 << 2 << 1u;
    QTest::newRow("bits per pixel") << 28 << 2 << 24u;
    QTest::newRow("compression") << 30 << 4 << 0u;
    QTest::newRow("pixel data length") << 34 << 4 << 6912u;
    QTest::newRow("horizontal resolution") << 38 << 4 << 2834u;
    QTest::newRow("vertical resolution") << 42 << 4 << 2834u;
    QTest::newRow("colours used") << 46 << 4 << 0u;
    QTest::newRow("important colours") << 50 << 4 << 0u;
}

void PictureAssetsTest::bitmapHeader()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, value);
    const Bytes bytes = carried(Bitmap);
    QCOMPARE(bytes.size(), std::size_t(6966));
    const quint32 actual = width == 2 ? little16(bytes, offset) : little32(bytes, offset);
    QCOMPARE(actual, value);
}

void PictureAssetsTest::cornersShowTheMargin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("margin");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("colour") << ColourJpeg << 128 << LightOrange << 4;
    QTest::newRow("grey") << GreyJpeg << 128 << LightOrange << 4;
    QTest::newRow("bitmap") << Bitmap << 48 << White << 0;
}

void PictureAssetsTest::cornersShowTheMargin()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QColor, margin);
    QFETCH(int, tolerance);
    const QImage image = decoded(name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), QSize(size, size));
    const int last = size - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
        const QRgb pixel = image.pixel(corner);
        QVERIFY2(near(pixel, margin, tolerance), qPrintable(QStringLiteral("corner (%1, %2) is %3")
                                                                .arg(corner.x())
                                                                .arg(corner.y())
                                                                .arg(rgbText(pixel))));
    }
    // The tile itself is dark and not the margin colour.
    const QRgb middle = image.pixel(size / 2, size * 3 / 4);
    QVERIFY2(!near(middle, margin, 40), qPrintable(rgbText(middle)));
}

void PictureAssetsTest::greyTileIsNeutralAtTheColourTilesBrightness()
{
    const QImage colour = decoded(ColourJpeg), grey = decoded(GreyJpeg);
    QVERIFY(!colour.isNull() && !grey.isNull());

    int colourful = 0;
    long long lumaDifference = 0, pixels = 0;
    // The 8 x 8 blocks clear of the margin: those that share pixels with the
    // orange carry some of its colour through the compression.
    for (int y = 16; y < 112; ++y) {
        for (int x = 16; x < 112; ++x) {
            const QRgb g = grey.pixel(x, y), c = colour.pixel(x, y);
            const int spread =
                std::max({qRed(g), qGreen(g), qBlue(g)}) - std::min({qRed(g), qGreen(g), qBlue(g)});
            QVERIFY2(
                spread <= 4,
                qPrintable(
                    QStringLiteral("grey tile at (%1, %2) is %3").arg(x).arg(y).arg(rgbText(g))));
            if (qBlue(c) - qRed(c) > 20)
                ++colourful;
            lumaDifference += std::abs(luma(g) - luma(c));
            ++pixels;
        }
    }
    QVERIFY2(colourful > pixels / 2, "the colour tile has lost its blue");
    QVERIFY2(lumaDifference <= pixels * 3,
             qPrintable(QStringLiteral("mean brightness difference %1")
                            .arg(double(lumaDifference) / double(pixels))));
}

void PictureAssetsTest::iconIsSixteenColoursOnTransparency()
{
    const QImage icon = decoded(Icon);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.colorCount() > 0 && icon.colorCount() <= 16);
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);
}

QTEST_MAIN(PictureAssetsTest)
#include "tst_pictureassets.moc"
