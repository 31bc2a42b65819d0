#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// One of the window's hidden pictures (Scaffolding, ScaffoldingGray,
// ScaffoldingBmp): the bytes of a picture file the program carries, checked
// once when loaded and never changed afterwards.
class PictureHolder
{
  public:
    enum class Kind { Jpeg, Bitmap };

    // Loads a carried picture and checks it: a JPEG's frame header must give
    // 128 × 128, the bitmap must decode to 48 × 48 at 24 bits per pixel.
    // Throws std::runtime_error naming the resource when it is missing or
    // broken; the holder is left as it was.
    void loadFromResource(const QString &resourcePath, Kind kind);

    Kind kind() const { return m_kind; }
    QSize size() const { return m_size; }
    const QByteArray &fileBytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

  private:
    Kind m_kind = Kind::Jpeg;
    QSize m_size;
    QByteArray m_bytes;
};
