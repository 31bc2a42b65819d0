#pragma once

#include <QByteArray>
#include <QList>

// A JPEG file cut into its marker segments, independently of any decoder, so
// that the tests can check the carried files' layout byte by byte.
struct JpegSegment
{
    quint8 marker = 0;
    QByteArray payload; // after the length field; empty for SOI and EOI
    qsizetype offset = 0;
};

struct JpegLayout
{
    QList<JpegSegment> segments; // SOI ... SOS, then EOI
    qsizetype scanLength = 0;    // entropy-coded bytes between SOS and EOI
    qsizetype endOfImage = -1;   // offset just past EOI
    QString error;               // empty when the file could be cut up
};

JpegLayout splitJpeg(const QByteArray &bytes);
