#include "settings/IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <utility>

// How a settings file is read (the way the Windows profile reader reads it,
// since that is what the existing files were written for):
//
// - The whole file is decoded first, in one encoding: UTF-16 little- or
//   big-endian when it starts with that byte-order mark (Notepad's "Unicode" is
//   the little-endian one); otherwise UTF-8 when every byte after an optional
//   UTF-8 byte-order mark is valid UTF-8; otherwise Windows-1256, the code page
//   of the Persian Windows installations these files come from. Half a
//   UTF-16 surrogate pair reads as U+FFFD.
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

namespace {

constexpr char utf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char utf16LeByteOrderMark[] = "\xFF\xFE";
constexpr char utf16BeByteOrderMark[] = "\xFE\xFF";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\x1A';
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool equalIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](QChar c) {
        return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Stateless makes a sequence cut short at the end an error too;
// ConvertInitialBom keeps a U+FEFF after the byte-order mark as it is, the mark
// itself having been dropped already.
constexpr QStringDecoder::Flags decoderFlags =
    QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

// Qt's UTF-16 decoder passes half a surrogate pair through. Notepad never
// writes one, so a file that holds one is damaged there: that code unit reads
// as U+FFFD, as a broken sequence does in UTF-8, and no value hands half a
// character on to the driver.
QString withoutHalfPairs(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString decodeFile(QByteArrayView bytes)
{
    if (bytes.startsWith(utf16LeByteOrderMark))
        return withoutHalfPairs(QStringDecoder(QStringDecoder::Utf16LE, decoderFlags)
                                    .decode(bytes.sliced(sizeof utf16LeByteOrderMark - 1)));
    if (bytes.startsWith(utf16BeByteOrderMark))
        return withoutHalfPairs(QStringDecoder(QStringDecoder::Utf16BE, decoderFlags)
                                    .decode(bytes.sliced(sizeof utf16BeByteOrderMark - 1)));

    if (bytes.startsWith(utf8ByteOrderMark))
        bytes = bytes.sliced(sizeof utf8ByteOrderMark - 1);
    QStringDecoder utf8(QStringDecoder::Utf8, decoderFlags);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // One encoding for the whole file: a file that is not UTF-8 throughout was
    // written in the Windows code page, also in the lines that happen to be
    // valid UTF-8. Qt finds that code page through ICU, which Debian's Qt is
    // built with; the reader's tests hold it against iconv's table.
    return QStringDecoder("windows-1256", decoderFlags).decode(bytes);
}

QStringView withoutEnclosingQuotes(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// The next line of `text` from `position` on, without its line end; moves
// `position` past the line end.
QStringView nextLine(QStringView text, qsizetype &position)
{
    const qsizetype start = position;
    while (position < text.size() && !isLineEnd(text[position]))
        ++position;
    const QStringView line = text.sliced(start, position - start);
    while (position < text.size() && isLineEnd(text[position]))
        ++position;
    return line;
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    // A FIFO or a device under the settings name would block or never end.
    if (!QFileInfo(m_fileName).isFile())
        return std::nullopt;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = decodeFile(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    bool inSection = false;
    for (qsizetype position = 0; position < text.size();) {
        QStringView line = nextLine(text, position);
        if (const qsizetype nul = line.indexOf(QChar(u'\0')); nul >= 0)
            line.truncate(nul);
        line = trimmedBlanks(line);
        if (line.isEmpty() || line.front() == u';')
            continue;

        if (line.front() == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                if (inSection)
                    return std::nullopt; // the first section of that name lacks the key
                inSection =
                    equalIgnoringAsciiCase(trimmedBlanks(line.sliced(1, close - 1)), section);
                continue;
            }
        }

        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QStringView name = equals < 0 ? line : line.first(equals);
        if (!equalIgnoringAsciiCase(trimmedBlanks(name), key))
            continue;
        if (equals < 0)
            return QString();
        return withoutEnclosingQuotes(trimmedBlanks(line.sliced(equals + 1))).toString();
    }
    return std::nullopt;
}
