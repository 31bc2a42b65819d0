#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A JPEG file cut into its marker segments, independently of any decoder, so
// that the tests can check the carried files' layout byte by byte.
struct JpegSegment
{
    std::uint8_t marker = 0;
    Bytes payload; // after the length field; empty for SOI and EOI
    std::size_t offset = 0;
};

struct JpegLayout
{
    std::vector<JpegSegment> segments;     // SOI ... SOS, then EOI
    std::size_t scanLength = 0;            // entropy-coded bytes between SOS and EOI
    std::optional<std::size_t> endOfImage; // offset just past EOI
    std::string error;                     // empty when the file could be cut up
};

JpegLayout splitJpeg(const Bytes &bytes);
