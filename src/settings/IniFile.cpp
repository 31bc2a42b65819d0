#include "IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <utility>

// How a settings file is read (the way the Windows profile reader reads it,
// since that is what the existing files were written for):
//
// - A line is one of: a section header "[name]", a comment (';' as the first
//   character after leading blanks), a "key=value" pair, or anything else,
//   which is ignored -- also a line without '='.
// - Blanks (spaces and tabs) around section names, key names and values are
//   dropped; blanks inside them stay.
// - Section and key names match ignoring ASCII letter case.
// - Only the first section of a given name is consulted: a later section of the
//   same name is never reached, also when the first lacks the key. Within it
//   the first matching key wins. A key before any header or in another section
//   does not count.
// - The value is everything after the first '=', so it may hold '=' and ';'.
//   One pair of matching quotes (both '"' or both '\'') around the whole value
//   is removed, which is the only way to keep blanks at its ends.
// - Lines end in LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
//   Each line is read as UTF-8, or as Latin-1 when it is not valid UTF-8, so an
//   old single-byte file still gives its accented letters.
// - The file is opened read only and never written or created; a missing or
//   unreadable file, or a name that is not a regular file, reads as empty.

namespace {

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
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

QString decodeLine(QByteArrayView bytes)
{
    // Stateless makes a sequence cut short at the line's end an error too;
    // ConvertInitialBom keeps a U+FEFF inside the file as it is, the one at the
    // very start having been dropped already.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QStringView withoutEnclosingQuotes(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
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

    bool firstLine = true;
    bool inSection = false;
    for (QByteArray raw = file.readLine(); !raw.isEmpty(); raw = file.readLine()) {
        QByteArrayView bytes = withoutLineEnd(raw);
        if (std::exchange(firstLine, false) && bytes.startsWith(kUtf8ByteOrderMark))
            bytes = bytes.sliced(sizeof kUtf8ByteOrderMark - 1);

        const QString decoded = decodeLine(bytes);
        const QStringView line = trimmedBlanks(decoded);
        if (line.isEmpty() || line.front() == u';')
            continue;

        if (line.front() == u'[') {
            if (inSection)
                return std::nullopt; // the first section of that name lacks the key
            // A header without its ']' still opens a section, so that the keys
            // under it are not taken for the previous section's.
            const qsizetype close = line.indexOf(u']');
            const QStringView name = line.sliced(1, (close < 0 ? line.size() : close) - 1);
            inSection = equalIgnoringAsciiCase(trimmedBlanks(name), section);
            continue;
        }

        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || !equalIgnoringAsciiCase(trimmedBlanks(line.first(equals)), key))
            continue;
        return withoutEnclosingQuotes(trimmedBlanks(line.sliced(equals + 1))).toString();
    }
    return std::nullopt;
}
