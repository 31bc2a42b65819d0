#include "JpegFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>
#include <string>

namespace JpegFile {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp12 = JPEG_APP0 + 12;
constexpr int kApp14 = JPEG_APP0 + 14;

// "Exif\0\0", a big-endian TIFF header pointing at offset 8, and there an IFD
// with no entries and no next IFD.
QByteArray emptyExif()
{
    static const char bytes[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42,
                                 0,   0,   0,   8,   0, 0, 0,   0,   0, 0};
    return QByteArray(bytes, sizeof bytes);
}

// Tagged little blocks: tag 1 holds the encoder's quality, tag 0 ends them.
QByteArray qualityBlock(int quality)
{
    QByteArray block("Ducky", 6);
    const char tag[] = {0, 1, 0, 4, 0, 0, 0, static_cast<char>(quality), 0, 0};
    block.append(tag, sizeof tag);
    return block;
}

QByteArray xmpPacket(qsizetype padding)
{
    QByteArray packet("http://ns.adobe.com/xap/1.0/", 29);
    packet += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\"\n"
              "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
              "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Scaffolding</rdf:li>"
              "</rdf:Alt></dc:title>\n"
              "  </rdf:Description>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n";
    // Padding as the packet format lays it out: lines of blanks, each ended by a
    // newline, so that an editor can grow the packet in place.
    for (qsizetype left = padding; left > 0;) {
        const qsizetype line = std::min<qsizetype>(left, 100);
        packet += QByteArray(line - 1, ' ');
        packet += '\n';
        left -= line;
    }
    packet += "<?xpacket end=\"w\"?>";
    return packet;
}

QByteArray adobeBlock()
{
    // "Adobe", version 100, no flags, transform 1 (YCbCr).
    static const char bytes[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
    return QByteArray(bytes, sizeof bytes);
}

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void leave(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

QByteArray compress(const QImage &source, int quality, qsizetype padding)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const QByteArray markers[] = {emptyExif(), qualityBlock(quality), xmpPacket(padding),
                                  adobeBlock()};
    const int codes[] = {kApp1, kApp12, kApp1, kApp14};

    // libjpeg reports errors by calling back; it leaves through longjmp, so
    // nothing with a destructor is created between here and the end.
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error(std::string("JPEG encoder: ") + errors.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.optimize_coding = TRUE;
    info.dct_method = JDCT_ISLOW;
    // Both would land right after SOI; the markers below must come first.
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = FALSE;

    jpeg_start_compress(&info, TRUE);
    for (int i = 0; i < 4; ++i)
        jpeg_write_marker(&info, codes[i], reinterpret_cast<const JOCTET *>(markers[i].constData()),
                          static_cast<unsigned int>(markers[i].size()));
    while (info.next_scanline < info.image_height) {
        auto row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);

    QByteArray result(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return result;
}

} // namespace

Result encode(const QImage &image, qsizetype exactLength)
{
    for (int quality = 100; quality >= 1; --quality) {
        const QByteArray bare = compress(image, quality, 0);
        if (bare.size() > exactLength)
            continue;
        Result result{compress(image, quality, exactLength - bare.size()), quality};
        if (result.bytes.size() != exactLength)
            throw std::runtime_error("JPEG encoder: padding did not reach the exact length");
        return result;
    }
    throw std::runtime_error("JPEG encoder: the picture does not fit in " +
                             std::to_string(exactLength) + " bytes at any quality");
}

} // namespace JpegFile
