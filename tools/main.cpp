// Draws the pictures the program carries and writes them, byte for byte the
// same on every run, into the folder given (normally assets/).

#include "BmpFile.h"
#include "IcoFile.h"
#include "IconPng.h"
#include "JpegFile.h"
#include "ScaffoldingArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

constexpr int kJpegSize = 128;
constexpr int kBitmapSize = 48;
constexpr int kIconSize = 32;
constexpr qsizetype kColourJpegLength = 11193;
constexpr qsizetype kGreyJpegLength = 9327;
// The desktop's icon theme gets the tile drawn afresh at each size it asks for
// most, from menus (16 to 24) to software centres (128 and 256); never scaled.
constexpr int kThemeIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The Windows programs' icon, for Explorer, the Start menu and Settings >
// Apps: the theme's pictures at the sizes Windows asks for (22 is not one).
constexpr int kWindowsIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

void save(const QDir &folder, const QString &name, const QByteArray &bytes)
{
    if (!folder.mkpath(QFileInfo(name).path()))
        throw std::runtime_error(QStringLiteral("cannot make the folder for %1")
                                     .arg(folder.filePath(name))
                                     .toStdString());
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                     .arg(file.fileName(), file.errorString())
                                     .toStdString());
    QTextStream(stdout) << file.fileName() << ": " << bytes.size() << " bytes\n";
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: " << argv[0] << " OUTPUT-FOLDER\n";
        return 2;
    }
    try {
        using namespace ScaffoldingArt;
        const QDir folder(QString::fromLocal8Bit(argv[1]));

        const auto colour = JpegFile::encode(picture(kJpegSize, kOrangeMargin), kColourJpegLength);
        save(folder, QStringLiteral("Scaffolding.jpg"), colour.bytes);
        const auto grey =
            JpegFile::encode(picture(kJpegSize, kOrangeMargin, Tint::Grey), kGreyJpegLength);
        save(folder, QStringLiteral("ScaffoldingGray.jpg"), grey.bytes);
        QTextStream(stdout) << "JPEG quality: colour " << colour.quality << ", grey "
                            << grey.quality << '\n';

        save(folder, QStringLiteral("ScaffoldingBmp.bmp"),
             BmpFile::encode(picture(kBitmapSize, kWhiteMargin)));
        save(folder, QStringLiteral("ScaffoldingIcon.png"), IconPng::encode(tile(kIconSize)));

        QList<IcoFile::Image> windowsIcon;
        for (const int size : kThemeIconSizes) {
            const QByteArray png = IconPng::encodeRgba(tile(size));
            save(folder, QStringLiteral("icons/hicolor/%1x%1/apps/set-scaffolding.png").arg(size),
                 png);
            if (std::find(std::begin(kWindowsIconSizes), std::end(kWindowsIconSizes), size) !=
                std::end(kWindowsIconSizes))
                windowsIcon.append({size, png});
        }
        save(folder, QStringLiteral("set-scaffolding.ico"), IcoFile::encode(windowsIcon));
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
