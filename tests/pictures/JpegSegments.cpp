#include "JpegSegments.h"

namespace {

std::size_t big16(const Bytes &bytes, std::size_t at)
{
    return std::size_t(bytes[at]) << 8 | bytes[at + 1];
}

} // namespace

JpegLayout splitJpeg(const Bytes &bytes)
{
    JpegLayout layout;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        layout.error = "no SOI at the start";
        return layout;
    }
    layout.segments.push_back({0xD8, {}, 0});
    std::size_t i = 2;
    while (true) {
        if (i + 4 > bytes.size() || bytes[i] != 0xFF) {
            layout.error = "no marker at offset " + std::to_string(i);
            return layout;
        }
        const std::uint8_t marker = bytes[i + 1];
        const std::size_t length = big16(bytes, i + 2);
        if (length < 2 || i + 2 + length > bytes.size()) {
            layout.error = "segment at offset " + std::to_string(i) + " overruns the file";
            return layout;
        }
        const auto payload = bytes.begin() + std::ptrdiff_t(i + 4);
        layout.segments.push_back(
            {marker, Bytes(payload, payload + std::ptrdiff_t(length - 2)), i});
        i += 2 + length;
        if (marker == 0xDA)
            break;
    }
    // Entropy-coded data: FF is followed by 00 (a stuffed byte) or a restart
    // marker; any other marker ends the scan.
    const std::size_t scanStart = i;
    while (i + 1 < bytes.size()) {
        if (bytes[i] == 0xFF && bytes[i + 1] != 0x00 &&
            (bytes[i + 1] < 0xD0 || bytes[i + 1] > 0xD7))
            break;
        ++i;
    }
    if (i + 1 >= bytes.size()) {
        layout.error = "the scan runs to the end of the file";
        return layout;
    }
    layout.scanLength = i - scanStart;
    layout.segments.push_back({bytes[i + 1], {}, i});
    layout.endOfImage = i + 2;
    return layout;
}
