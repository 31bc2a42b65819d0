#pragma once

#include "base/Bytes.h"

#include <string_view>

// One of the window's hidden pictures (Scaffolding, ScaffoldingGray,
// ScaffoldingBmp): the bytes of a picture file the program carries, checked
// once when loaded and never changed afterwards.
class PictureHolder
{
  public:
    enum class Kind { Jpeg, Bitmap };

    // Loads the picture carried under `name` (seeding/CarriedFiles.h) and
    // checks it: a JPEG's frame header must give 128 × 128; the bitmap must
    // be an uncompressed 48 × 48 BMP of 24 bits per pixel whose headers agree
    // with its length. Throws std::runtime_error naming the picture when it
    // is missing or broken; the holder is left as it was.
    void loadCarried(std::string_view name, Kind kind);

    Kind kind() const { return m_kind; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const Bytes &fileBytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.empty(); }

  private:
    Kind m_kind = Kind::Jpeg;
    int m_width = 0;
    int m_height = 0;
    Bytes m_bytes;
};
