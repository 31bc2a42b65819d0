#pragma once

#include "base/Utf.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// The tests speak QString; the program's core speaks UTF-8 and UTF-16 in
// standard strings. Qt 6.4's QString::fromStdString drops a leading U+FEFF,
// which is a value like any other here, so every conversion goes unit for
// unit through UTF-16.
namespace StdText {

inline QString toQString(std::u16string_view utf16)
{
    return QStringView(utf16.data(), qsizetype(utf16.size())).toString();
}

inline QString toQString(std::string_view utf8) { return toQString(Utf::toUtf16(utf8)); }

inline std::u16string toUtf16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

inline std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

inline std::vector<std::string> toUtf8(const QStringList &texts)
{
    std::vector<std::string> out;
    for (const QString &text : texts)
        out.push_back(toUtf8(text));
    return out;
}

} // namespace StdText
