#include "settings/ConnectionString.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The settings that feed the connection string; each is both the section and
// the key of its value.
const std::string passwordSetting = "Password";
const std::string userNameSetting = "UserName";
const std::string serverNameSetting = "ServerName";

// The fixed pieces of the provider string, in the order they appear; the values
// go between them and the server closes the string, without a final ';'.
constexpr std::string_view providerAndPasswordTerm = "Provider=SQLOLEDB.1;Password=";
constexpr std::string_view userIdTerm = ";Persist Security Info=True;User ID=";
constexpr std::string_view catalogTerm = ";Initial Catalog=";
constexpr std::string_view dataSourceTerm = ";Data Source=";

// Every Unicode white space: the ASCII ones, NEL, the space separators (Zs)
// and the line and paragraph separators. Quoting anything that could be trimmed
// is harmless, so every kind counts here, not only the blanks the settings
// reader drops. None lies beyond U+FFFF.
constexpr std::array<char32_t, 25> whiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

// The white space as UTF-8. Each starts with a lead byte, which never stands
// inside another character, so a match at either end of UTF-8 text is a whole
// character.
const std::array<std::string, whiteSpace.size()> &whiteSpaceUtf8()
{
    static const auto spelled = [] {
        std::array<std::string, whiteSpace.size()> out;
        for (std::size_t i = 0; i < whiteSpace.size(); ++i)
            Utf::appendUtf8(out[i], whiteSpace[i]);
        return out;
    }();
    return spelled;
}

bool startsWithWhiteSpace(std::string_view value)
{
    return std::ranges::any_of(
        whiteSpaceUtf8(), [value](const std::string &space) { return value.starts_with(space); });
}

bool endsWithWhiteSpace(std::string_view value)
{
    return std::ranges::any_of(
        whiteSpaceUtf8(), [value](const std::string &space) { return value.ends_with(space); });
}

bool needsQuoting(std::string_view value)
{
    if (value.empty())
        return false;
    return value.find(';') != std::string_view::npos || value.front() == '"' ||
           value.front() == '\'' || startsWithWhiteSpace(value) || endsWithWhiteSpace(value);
}

} // namespace

std::string quoteConnectionValue(const std::string &value)
{
    if (!needsQuoting(value))
        return value;
    const bool hasDoubleQuote = value.find('"') != std::string::npos;
    if (hasDoubleQuote && value.find('\'') == std::string::npos)
        return '\'' + value + '\'';
    return '"' + Text::replaced(value, "\"", "\"\"") + '"';
}

std::string BuildConnectionString(const std::filesystem::path &fileName, const std::string &catalog)
{
    const std::string password = ReadIniValue(fileName, passwordSetting);
    const std::string userName = ReadIniValue(fileName, userNameSetting);
    const std::string serverName = ReadIniValue(fileName, serverNameSetting);

    std::string text = std::string(providerAndPasswordTerm) + quoteConnectionValue(password);
    text += userIdTerm;
    text += quoteConnectionValue(userName);
    text += catalogTerm;
    text += quoteConnectionValue(catalog);
    text += dataSourceTerm;
    text += quoteConnectionValue(serverName);

    // A NUL ends the text, as it always has for the single-byte string handed to
    // the provider. It may fall inside a quoted value and leave the quote open;
    // the connection-string parser then refuses the string as malformed, which
    // is better than guessing where the value was meant to end.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}
