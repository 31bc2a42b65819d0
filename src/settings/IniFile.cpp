#include "settings/IniFile.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "settings/Windows1256.h"

#include <fstream>
#include <system_error>
#include <utility>

// How a settings file is read (the way the Windows profile reader reads it,
// since that is what the existing files were written for):
//
// - The whole file is decoded first, in one encoding: UTF-16 little- or
//   big-endian when it starts with that byte-order mark (Notepad's "Unicode" is
//   the little-endian one); otherwise UTF-8 when every byte after an optional
//   UTF-8 byte-order mark is valid UTF-8; otherwise Windows-1256, the code page
//   of the Persian Windows installations these files come from. Half a
//   UTF-16 surrogate pair reads as U+FFFD, and so does a last odd byte of a
//   UTF-16 file. Only one byte-order mark is dropped: a U+FEFF after it stays.
// - Any CR or LF ends a line, so LF, CRLF, CR alone, CR CR LF and LF CR all
//   work; empty lines are skipped.
// - A NUL ends the line's text: the rest of that line is ignored, the lines
//   after it are read.
// - Blanks are dropped around section names, key names and values, and blank
//   lines are skipped; blanks inside names and values stay. Blanks are space,
//   tab, vertical tab, form feed and the DOS end-of-file byte 0x1A (which old
//   editors left at the end of a file).
// - A line whose first character is ';' is a comment.
// - A line starting with '[' that holds a ']' after it is a section header; the
//   name runs to the LAST ']' on the line, so "[a]]" names the section "a]" and
//   "[a] ; see [b]" the section "a] ; see [b". Text after that ']' is ignored.
//   A line starting with '[' without a ']' is no header but an ordinary line.
// - Any other line is a key: "key=value", or a bare "key" without '=', which is
//   that key with an empty value.
// - Section and key names match ignoring ASCII letter case.
// - Only the first section of a given name is consulted: a later section of the
//   same name is never reached, also when the first lacks the key. Within it
//   the first matching key wins, a bare key too. A key before any header or in
//   another section does not count.
// - The value is everything after the first '=', so it may hold '=' and ';'.
//   One pair of matching quotes (both '"' or both '\'') around the whole value
//   is removed, which is the only way to keep blanks at its ends.
// - The file is opened read only and never written or created; a missing or
//   unreadable file, or a name that is not a regular file, reads as empty.
//
// The decoded text is UTF-8. Every character the rules above look at is ASCII,
// and in UTF-8 an ASCII byte is always that character, never part of another,
// so the rules work on the bytes.

namespace {

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeByteOrderMark = "\xFF\xFE";
constexpr std::string_view utf16BeByteOrderMark = "\xFE\xFF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

std::string_view trimmedBlanks(std::string_view text)
{
    return Text::trimmed(text, isBlank);
}

// Notepad never writes half a surrogate pair, so a file that holds one is
// damaged there: that code unit reads as U+FFFD, as a broken sequence does in
// UTF-8, and no value hands half a character on to the driver (Utf::toUtf8
// does that). A last odd byte, a code unit cut short, reads as U+FFFD too.
std::string decodeUtf16(std::string_view bytes, bool littleEndian)
{
    const auto byte = [&bytes](std::size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[i]));
    };
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2)
        units += littleEndian ? char16_t(byte(at) | byte(at + 1) << 8)
                              : char16_t(byte(at) << 8 | byte(at + 1));
    if (at < bytes.size())
        units += u'\uFFFD';
    return Utf::toUtf8(units);
}

std::string decodeFile(std::string_view bytes)
{
    if (bytes.starts_with(utf16LeByteOrderMark))
        return decodeUtf16(bytes.substr(utf16LeByteOrderMark.size()), true);
    if (bytes.starts_with(utf16BeByteOrderMark))
        return decodeUtf16(bytes.substr(utf16BeByteOrderMark.size()), false);

    if (bytes.starts_with(utf8ByteOrderMark))
        bytes.remove_prefix(utf8ByteOrderMark.size());
    if (Utf::isValidUtf8(bytes))
        return std::string(bytes);
    // One encoding for the whole file: a file that is not UTF-8 throughout was
    // written in the Windows code page, also in the lines that happen to be
    // valid UTF-8.
    return windows1256ToUtf8(bytes);
}

// The file's bytes; nothing when it is not a regular file or cannot be read.
std::optional<std::string> readRegularFile(const std::filesystem::path &fileName)
{
    // The system would read the name only up to a NUL, which could be another
    // file.
    if (fileName.native().find('\0') != std::filesystem::path::string_type::npos)
        return std::nullopt;
    // A FIFO or a device under the settings name would block or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        return std::nullopt;
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    while (file.read(buffer, sizeof buffer), file.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    // A failing read leaves the stream bad; the end of the file only fails it.
    if (file.bad())
        return std::nullopt;
    return bytes;
}

std::string_view withoutEnclosingQuotes(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The next line of `text` from `position` on, without its line end; moves
// `position` past the line end.
std::string_view nextLine(std::string_view text, std::size_t &position)
{
    const std::size_t start = position;
    while (position < text.size() && !isLineEnd(text[position]))
        ++position;
    const std::string_view line = text.substr(start, position - start);
    while (position < text.size() && isLineEnd(text[position]))
        ++position;
    return line;
}

} // namespace

IniFile::IniFile(std::filesystem::path fileName) : m_fileName(std::move(fileName)) {}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const std::optional<std::string> bytes = readRegularFile(m_fileName);
    if (!bytes)
        return std::nullopt;
    const std::string text = decodeFile(*bytes);

    bool inSection = false;
    for (std::size_t position = 0; position < text.size();) {
        std::string_view line = nextLine(text, position);
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        line = trimmedBlanks(line);
        if (line.empty() || line.front() == ';')
            continue;

        if (line.front() == '[') {
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                if (inSection)
                    return std::nullopt; // the first section of that name lacks the key
                inSection =
                    Text::equalsIgnoringCase(trimmedBlanks(line.substr(1, close - 1)), section);
                continue;
            }
        }

        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        if (!Text::equalsIgnoringCase(trimmedBlanks(name), key))
            continue;
        if (equals == std::string_view::npos)
            return std::string();
        return std::string(withoutEnclosingQuotes(trimmedBlanks(line.substr(equals + 1))));
    }
    return std::nullopt;
}
