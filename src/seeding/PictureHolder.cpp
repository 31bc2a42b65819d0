/*
 * Takes a picture's bytes from the carried files and lets a holder keep them only after their
 * headers have been checked. loadCarried() looks the name up, sends the bytes to checkJpeg() or
 * checkBitmap() by kind, and stores a copy together with the size found. A failed check ends in
 * reject(), which throws with the picture's name. The pixels themselves are never decoded.
 */
#include "seeding/PictureHolder.h"

#include "seeding/CarriedFiles.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

struct Size
{
    // Signed 64-bit holds both sources without loss: the unsigned 16-bit sizes of a JPEG and the
    // signed 32-bit ones of a BMP.
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Size &) const = default;
};

constexpr Size jpegPictureSize{128, 128};
constexpr Size bitmapPictureSize{48, 48};
constexpr int bitmapBitsPerPixel = 24;
// BITMAPFILEHEADER, then BITMAPINFOHEADER: the only layout accepted.
constexpr std::size_t bitmapFileHeaderLength = 14;
constexpr std::uint32_t bitmapInfoHeaderLength = 40;
constexpr std::size_t bitmapHeadersLength = bitmapFileHeaderLength + bitmapInfoHeaderLength;

// Being noreturn, it lets the checks read on below a call as if the condition held, such as using
// the optional size in checkJpeg().
[[noreturn]] void reject(std::string_view name, const std::string &why)
{
    throw std::runtime_error("The picture \"" + std::string(name) + "\" " + why);
}

std::string sizeText(Size size)
{
    return std::to_string(size.width) + " × " + std::to_string(size.height);
}

// JPEG stores the high byte first: 00 80 gives 128. None of these readers checks its range; the
// caller must have made sure the bytes exist.
std::uint16_t big16(const Bytes &bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

// BMP stores the low byte first: 18 00 gives 24.
std::uint16_t little16(const Bytes &bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t little32(const Bytes &bytes, std::size_t at)
{
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// Walks the segments up to the frame header, as a viewer does to learn the
// size without decoding; std::nullopt when there is none before the scan.
std::optional<Size> jpegFrameSize(const Bytes &bytes)
{
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    // Four bytes are the marker and its length field, the least that a step reads.
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // The scan or the end of the image has come before any frame header, so there is no size
        // to find.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        // The length counts its own two bytes but not the marker, so anything below 2 is invalid,
        // and the segment ends at at + 2 + length.
        const std::size_t length = big16(bytes, at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return std::nullopt;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning).
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // Eight bytes cover the length, the precision, the height, the width and the component
            // count.
            if (length < 8)
                return std::nullopt;
            const std::size_t frame = at + 4;
            // The frame data starts with one precision byte, then the height, then the width,
            // hence the width at + 3 and the height at + 1.
            return Size{big16(bytes, frame + 3), big16(bytes, frame + 1)};
        }
        // A segment at 2 with length 16 puts the next marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

Size checkJpeg(std::string_view name, const Bytes &bytes)
{
    const std::optional<Size> size = jpegFrameSize(bytes);
    if (!size)
        reject(name, "is not a readable JPEG file (no frame header)");
    // A size was found, so there are at least four bytes and the subtractions cannot wrap. The
    // marker must be the very last two bytes; data after it is refused as well.
    if (bytes[bytes.size() - 2] != 0xFF || bytes[bytes.size() - 1] != 0xD9)
        reject(name, "is cut short (no end-of-image marker)");
    if (*size != jpegPictureSize)
        reject(name, "is " + sizeText(*size) + " pixels instead of " + sizeText(jpegPictureSize));
    return *size;
}

// Read field by field rather than decoded: a decoder fills in missing rows
// without complaint, and the file goes into the database as it is, so every
// field of its headers must agree with what the file really holds.
Size checkBitmap(std::string_view name, const Bytes &bytes)
{
    // With all 54 header bytes present, the fixed offsets read below are in range.
    if (bytes.size() < bitmapHeadersLength || bytes[0] != 'B' || bytes[1] != 'M')
        reject(name, "is not a BMP file");
    const std::uint64_t fileLength = bytes.size();

    const std::uint32_t declaredLength = little32(bytes, 2);
    if (declaredLength > fileLength)
        reject(name, "is cut short: " + std::to_string(fileLength) + " bytes instead of " +
                         std::to_string(declaredLength));
    if (declaredLength < fileLength)
        reject(name, "is " + std::to_string(fileLength) + " bytes long but its header says " +
                         std::to_string(declaredLength));

    const std::uint32_t infoLength = little32(bytes, 14);
    if (infoLength != bitmapInfoHeaderLength)
        reject(name, "has an information header of " + std::to_string(infoLength) +
                         " bytes instead of " + std::to_string(bitmapInfoHeaderLength));

    // Signed: a negative height would store the top row first.
    const Size size{std::int32_t(little32(bytes, 18)), std::int32_t(little32(bytes, 22))};
    // Passing this fixes both sides at 48, so the unsigned arithmetic below never meets a negative
    // number.
    if (size != bitmapPictureSize)
        reject(name, "is " + sizeText(size) + " pixels instead of " + sizeText(bitmapPictureSize));

    const unsigned planes = little16(bytes, 26);
    if (planes != 1)
        reject(name, "has " + std::to_string(planes) + " colour planes instead of 1");
    const unsigned bitsPerPixel = little16(bytes, 28);
    if (bitsPerPixel != bitmapBitsPerPixel)
        reject(name, "has " + std::to_string(bitsPerPixel) + " bits per pixel instead of " +
                         std::to_string(bitmapBitsPerPixel));
    const std::uint32_t compression = little32(bytes, 30);
    if (compression != 0)
        reject(name, "is compressed (method " + std::to_string(compression) +
                         ") instead of holding plain pixels");

    // Each row is padded to a whole number of 32-bit words.
    const std::uint64_t rowLength = (std::uint64_t(size.width) * bitmapBitsPerPixel + 31) / 32 * 4;
    // For 48 pixels of 24 bits: (1152 + 31) / 32 * 4 = 144 bytes a row, and 144 * 48 = 6912 for
    // the picture.
    const std::uint64_t pixelsLength = rowLength * std::uint64_t(size.height);
    const std::uint32_t declaredPixelsLength = little32(bytes, 34);
    // Zero is allowed for plain pixels: the length then follows from the size.
    if (declaredPixelsLength != 0 && declaredPixelsLength != pixelsLength)
        reject(name, "says its pixels take " + std::to_string(declaredPixelsLength) +
                         " bytes instead of " + std::to_string(pixelsLength));

    const std::uint32_t pixelOffset = little32(bytes, 10);
    // An offset above 54 is accepted: a gap between headers and pixels is allowed if the pixels
    // still fit.
    if (pixelOffset < bitmapHeadersLength)
        reject(name,
               "has its pixels at offset " + std::to_string(pixelOffset) + ", inside its headers");
    if (pixelOffset >= fileLength)
        reject(name, "has its pixels at offset " + std::to_string(pixelOffset) +
                         ", past its end at " + std::to_string(fileLength) + " bytes");
    // The sum is 64-bit, so a huge offset cannot wrap. With offset 54 the file needs 54 + 6912 =
    // 6966 bytes; extra bytes after the pixels pass.
    const std::uint64_t needed = pixelOffset + pixelsLength;
    if (fileLength < needed)
        reject(name, "is cut short: " + std::to_string(fileLength) + " bytes instead of " +
                         std::to_string(needed));
    return size;
}

} // namespace

void PictureHolder::loadCarried(std::string_view name, Kind kind)
{
    const Bytes *carried = carriedFile(name);
    if (!carried)
        reject(name, "is missing from the program");
    const Bytes &bytes = *carried;
    if (bytes.empty())
        reject(name, "is empty");

    const Size size = kind == Kind::Jpeg ? checkJpeg(name, bytes) : checkBitmap(name, bytes);
    // Copied before any member changes, so that running out of memory here leaves the previous
    // picture and its size together.
    Bytes copy = bytes;
    m_kind = kind;
    m_width = int(size.width);
    m_height = int(size.height);
    m_bytes = std::move(copy);
}
