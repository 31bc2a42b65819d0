// The window's picture holders and PictureToByteBlock, on the carried pictures
// and on broken copies of them.

#include "seeding/CarriedFiles.h"
#include "seeding/PictureHolder.h"
#include "seeding/PictureToByteBlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

const QString ColourJpeg = QString::fromUtf8(CarriedNames::scaffolding);
const QString GreyJpeg = QString::fromUtf8(CarriedNames::scaffoldingGray);
const QString Bitmap = QString::fromUtf8(CarriedNames::scaffoldingBmp);

Bytes committed(const QString &fileName)
{
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

Bytes carried(const QString &name)
{
    const Bytes *bytes = carriedFile(name.toStdString());
    return bytes ? *bytes : Bytes();
}

Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

bool startsWith(const Bytes &bytes, const Bytes &start)
{
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

bool endsWith(const Bytes &bytes, const Bytes &end)
{
    return bytes.size() >= end.size() &&
           std::equal(end.begin(), end.end(), bytes.end() - std::ptrdiff_t(end.size()));
}

void putBig16(Bytes &bytes, std::size_t at, unsigned value)
{
    bytes[at] = std::uint8_t(value >> 8);
    bytes[at + 1] = std::uint8_t(value);
}

void putLittle(Bytes &bytes, std::size_t at, int width, quint32 value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// How a broken copy is made from a good file's bytes.
enum class Damage { Garbage, Emptied, CutShort, FrameResized, BitsPerPixel, PixelsCut, None };

Bytes damaged(Bytes bytes, Damage damage)
{
    switch (damage) {
    case Damage::Garbage:
        return text("This is a text file, not a picture.\n");
    case Damage::Emptied:
        return {};
    case Damage::CutShort:
        bytes.resize(bytes.size() - 200);
        return bytes;
    case Damage::FrameResized: {
        const Bytes sof0{0xFF, 0xC0};
        const std::size_t frame = std::size_t(
            std::search(bytes.begin(), bytes.end(), sof0.begin(), sof0.end()) - bytes.begin());
        putBig16(bytes, frame + 5, 64);
        putBig16(bytes, frame + 7, 64);
        return bytes;
    }
    case Damage::BitsPerPixel:
        putLittle(bytes, 28, 2, 8);
        return bytes;
    case Damage::PixelsCut:
        bytes.resize(54 + 100);
        return bytes;
    case Damage::None:
        break;
    }
    return bytes;
}

// Carries `bytes` under a name of the running test row's own, as the build
// carries the real pictures, and returns that name; empty when the name holds
// other bytes already.
QString carryBrokenCopy(const Bytes &bytes)
{
    const QString name =
        QStringLiteral("%1 (%2)").arg(QString::fromUtf8(QTest::currentTestFunction()),
                                      QString::fromUtf8(QTest::currentDataTag()));
    const std::string key = name.toStdString();
    // A row run twice in one process finds its copy carried already.
    if (!registerCarriedFile(key, bytes) && *carriedFile(key) != bytes)
        return {};
    return name;
}

// Loads `name` and expects a refusal that names it and says `why`; the holder
// must still be empty.
void expectRefusal(const QString &name, PictureHolder::Kind kind, const QString &why)
{
    PictureHolder holder;
    try {
        holder.loadCarried(name.toStdString(), kind);
        QFAIL("the picture was accepted");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(QLatin1Char('"') + name + QLatin1Char('"')), e.what());
        QVERIFY2(message.contains(why), e.what());
    }
    QVERIFY(holder.isEmpty());
}

} // namespace

class PictureHolderTest : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void loadsTheCarriedPictures_data();
    void loadsTheCarriedPictures();
    void refusesMissingOrBrokenPictures_data();
    void refusesMissingOrBrokenPictures();
    void refusesBrokenBitmapHeaders_data();
    void refusesBrokenBitmapHeaders();
    void failedLoadKeepsWhatWasHeld();
    void blockHoldsExactlyTheFile_data();
    void blockHoldsExactlyTheFile();
    void touchesNoFileInTheWorkingFolder();
    void emptyHolderLeavesTheBlockAlone();
};

void PictureHolderTest::loadsTheCarriedPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureHolder::Kind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<std::size_t>("length");
    QTest::newRow("Scaffolding") << ColourJpeg << PictureHolder::Kind::Jpeg << QSize(128, 128)
                                 << std::size_t(11193);
    QTest::newRow("ScaffoldingGray")
        << GreyJpeg << PictureHolder::Kind::Jpeg << QSize(128, 128) << std::size_t(9327);
    QTest::newRow("ScaffoldingBmp")
        << Bitmap << PictureHolder::Kind::Bitmap << QSize(48, 48) << std::size_t(6966);
}

void PictureHolderTest::loadsTheCarriedPictures()
{
    QFETCH(QString, name);
    QFETCH(PictureHolder::Kind, kind);
    QFETCH(QSize, size);
    QFETCH(std::size_t, length);
    PictureHolder holder;
    QVERIFY(holder.isEmpty());
    holder.loadCarried(name.toStdString(), kind);
    QVERIFY(!holder.isEmpty());
    QCOMPARE(holder.kind(), kind);
    QCOMPARE(QSize(holder.width(), holder.height()), size);
    QCOMPARE(holder.fileBytes().size(), length);
    QVERIFY(holder.fileBytes() == carried(name));
}

void PictureHolderTest::refusesMissingOrBrokenPictures_data()
{
    QTest::addColumn<QString>("source"); // a carried picture, damaged into a copy
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<PictureHolder::Kind>("kind");
    QTest::addColumn<QString>("why");
    const auto jpeg = PictureHolder::Kind::Jpeg;
    const auto bitmap = PictureHolder::Kind::Bitmap;
    QTest::newRow("missing picture")
        << QString() << Damage::None << jpeg << "is missing from the program";
    QTest::newRow("empty picture") << ColourJpeg << Damage::Emptied << jpeg << "is empty";
    QTest::newRow("text as JPEG") << ColourJpeg << Damage::Garbage << jpeg
                                  << "is not a readable JPEG file";
    QTest::newRow("JPEG cut short") << ColourJpeg << Damage::CutShort << jpeg << "is cut short";
    QTest::newRow("JPEG of 64 x 64")
        << GreyJpeg << Damage::FrameResized << jpeg << "is 64 × 64 pixels instead of 128 × 128";
    QTest::newRow("bitmap as JPEG")
        << Bitmap << Damage::None << jpeg << "is not a readable JPEG file";
    QTest::newRow("JPEG as bitmap") << ColourJpeg << Damage::None << bitmap << "is not a BMP file";
    QTest::newRow("bitmap of 8 bits")
        << Bitmap << Damage::BitsPerPixel << bitmap << "has 8 bits per pixel instead of 24";
    QTest::newRow("bitmap cut short")
        << Bitmap << Damage::PixelsCut << bitmap << "is cut short: 154 bytes instead of 6966";
}

void PictureHolderTest::refusesMissingOrBrokenPictures()
{
    QFETCH(QString, source);
    QFETCH(Damage, damage);
    QFETCH(PictureHolder::Kind, kind);
    QFETCH(QString, why);

    QString name = QStringLiteral("NotCarried.jpg");
    if (!source.isEmpty()) {
        const Bytes original = carried(source);
        QVERIFY(!original.empty());
        name = carryBrokenCopy(damaged(original, damage));
    }
    QVERIFY(!name.isEmpty());
    expectRefusal(name, kind, why);
}

// Each row changes one field of the carried bitmap's headers (`width` bytes,
// little-endian, at `offset`) and may then cut the copy to `cutTo` bytes.
void PictureHolderTest::refusesBrokenBitmapHeaders_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("cutTo"); // -1: the whole file
    QTest::addColumn<QString>("why");
    QTest::newRow("wrong magic") << 0 << 2 << quint32('M' | 'B' << 8) << -1 << "is not a BMP file";
    QTest::newRow("shorter than its headers") << 2 << 4 << 53u << 53 << "is not a BMP file";
    QTest::newRow("file size field too small")
        << 2 << 4 << 6965u << -1 << "is 6966 bytes long but its header says 6965";
    QTest::newRow("file size field too large")
        << 2 << 4 << 6967u << -1 << "is cut short: 6966 bytes instead of 6967";
    QTest::newRow("no BITMAPINFOHEADER (a V5 header's length)")
        << 14 << 4 << 124u << -1 << "has an information header of 124 bytes instead of 40";
    QTest::newRow("47 x 48") << 18 << 4 << 47u << -1 << "is 47 × 48 pixels instead of 48 × 48";
    QTest::newRow("48 x 49") << 22 << 4 << 49u << -1 << "is 48 × 49 pixels instead of 48 × 48";
    QTest::newRow("top row first")
        << 22 << 4 << quint32(-48) << -1 << "is 48 × -48 pixels instead of 48 × 48";
    QTest::newRow("two planes") << 26 << 2 << 2u << -1 << "has 2 colour planes instead of 1";
    QTest::newRow("32 bpp") << 28 << 2 << 32u << -1 << "has 32 bits per pixel instead of 24";
    QTest::newRow("run-length compressed") << 30 << 4 << 1u << -1 << "is compressed (method 1)";
    QTest::newRow("bit fields") << 30 << 4 << 3u << -1 << "is compressed (method 3)";
    QTest::newRow("wrong pixel data size field")
        << 34 << 4 << 6911u << -1 << "says its pixels take 6911 bytes instead of 6912";
    QTest::newRow("pixel offset inside the headers")
        << 10 << 4 << 53u << -1 << "has its pixels at offset 53, inside its headers";
    QTest::newRow("pixel offset past the end")
        << 10 << 4 << 6966u << -1 << "has its pixels at offset 6966, past its end at 6966 bytes";
    QTest::newRow("pixel offset leaves the last row short")
        << 10 << 4 << 55u << -1 << "is cut short: 6966 bytes instead of 6967";
    // The file size field agrees with the cut: only the pixels tell.
    QTest::newRow("truncated pixel data")
        << 2 << 4 << 6965u << 6965 << "is cut short: 6965 bytes instead of 6966";
    QTest::newRow("no pixel data")
        << 2 << 4 << 54u << 54 << "has its pixels at offset 54, past its end at 54 bytes";
}

void PictureHolderTest::refusesBrokenBitmapHeaders()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, value);
    QFETCH(int, cutTo);
    QFETCH(QString, why);

    Bytes bytes = carried(Bitmap);
    QCOMPARE(bytes.size(), std::size_t(6966));
    putLittle(bytes, std::size_t(offset), width, value);
    if (cutTo >= 0)
        bytes.resize(std::size_t(cutTo));
    const QString name = carryBrokenCopy(bytes);
    QVERIFY(!name.isEmpty());
    expectRefusal(name, PictureHolder::Kind::Bitmap, why);
}

void PictureHolderTest::failedLoadKeepsWhatWasHeld()
{
    PictureHolder holder;
    holder.loadCarried(Bitmap.toStdString(), PictureHolder::Kind::Bitmap);
    const Bytes before = holder.fileBytes();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             holder.loadCarried(Bitmap.toStdString(), PictureHolder::Kind::Jpeg));
    QCOMPARE(holder.kind(), PictureHolder::Kind::Bitmap);
    QCOMPARE(QSize(holder.width(), holder.height()), QSize(48, 48));
    QVERIFY(holder.fileBytes() == before);
}

void PictureHolderTest::blockHoldsExactlyTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureHolder::Kind>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("Scaffolding into the JPG block")
        << ColourJpeg << PictureHolder::Kind::Jpeg << "Scaffolding.jpg" << QByteArray("\xFF\xD8")
        << QByteArray("\xFF\xD9");
    QTest::newRow("ScaffoldingGray into the JPG-grey block")
        << GreyJpeg << PictureHolder::Kind::Jpeg << "ScaffoldingGray.jpg" << QByteArray("\xFF\xD8")
        << QByteArray("\xFF\xD9");
    QTest::newRow("ScaffoldingBmp into the BMP block")
        << Bitmap << PictureHolder::Kind::Bitmap << "ScaffoldingBmp.bmp" << QByteArray("BM")
        << QByteArray();
}

void PictureHolderTest::blockHoldsExactlyTheFile()
{
    QFETCH(QString, name);
    QFETCH(PictureHolder::Kind, kind);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);

    PictureHolder holder;
    holder.loadCarried(name.toStdString(), kind);
    const Bytes file = committed(fileName);
    QVERIFY(!file.empty());

    // The block held more than the picture: no old tail may survive.
    Bytes block(20000, 'x');
    PictureToByteBlock(holder, block);
    QCOMPARE(block.size(), file.size());
    QVERIFY(block == file);
    QVERIFY(startsWith(block, Bytes(start.begin(), start.end())));
    QVERIFY(endsWith(block, Bytes(end.begin(), end.end())));

    Bytes again = text("left over");
    PictureToByteBlock(holder, again);
    QVERIFY(again == block);
    PictureToByteBlock(holder, again);
    QVERIFY(again == block);

    // Changing a block must not change the picture for the next user.
    block[0] = '\0';
    Bytes next;
    PictureToByteBlock(holder, next);
    QVERIFY(next == file);
}

void PictureHolderTest::touchesNoFileInTheWorkingFolder()
{
    PictureHolder colour, grey, bitmap;
    colour.loadCarried(ColourJpeg.toStdString(), PictureHolder::Kind::Jpeg);
    grey.loadCarried(GreyJpeg.toStdString(), PictureHolder::Kind::Jpeg);
    bitmap.loadCarried(Bitmap.toStdString(), PictureHolder::Kind::Bitmap);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // A file of the user's with the name a temporary copy would take.
    const QByteArray usersFile = "the user's own file";
    {
        QFile file(QStringLiteral("Scaffolding.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(usersFile);
    }

    Bytes jpg, jpgGray, bmp;
    for (int user = 0; user < 3; ++user) {
        PictureToByteBlock(colour, jpg);
        PictureToByteBlock(grey, jpgGray);
        PictureToByteBlock(bitmap, bmp);
    }
    const QStringList entries = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QFile file(QStringLiteral("Scaffolding.jpg"));
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray stillThere = file.readAll();
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(entries, QStringList{QStringLiteral("Scaffolding.jpg")});
    QVERIFY(opened);
    QCOMPARE(stillThere, usersFile);
    QCOMPARE(jpg.size(), std::size_t(11193));
    QCOMPARE(jpgGray.size(), std::size_t(9327));
    QCOMPARE(bmp.size(), std::size_t(6966));
}

void PictureHolderTest::emptyHolderLeavesTheBlockAlone()
{
    const PictureHolder nothing;
    Bytes block = text("kept");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PictureToByteBlock(nothing, block));
    QVERIFY(block == text("kept"));
}

QTEST_GUILESS_MAIN(PictureHolderTest)
#include "tst_pictureholder.moc"
