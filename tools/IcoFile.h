#pragma once

#include <QByteArray>
#include <QList>

// A Windows icon file holding the same picture at several sizes, each image
// stored as a PNG (which Windows reads in icons since Vista): a 6-byte
// header, a 16-byte entry per image, then the images in the entries' order.
namespace IcoFile {

struct Image
{
    int size = 0; // width and height, at most 256
    QByteArray png;
};

QByteArray encode(const QList<Image> &images);

} // namespace IcoFile
