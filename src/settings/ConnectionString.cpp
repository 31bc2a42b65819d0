#include "settings/ConnectionString.h"

#include "settings/Settings.h"

namespace {

// The settings that feed the connection string; each is both the section and
// the key of its value.
constexpr QLatin1StringView passwordSetting("Password");
constexpr QLatin1StringView userNameSetting("UserName");
constexpr QLatin1StringView serverNameSetting("ServerName");

// The fixed pieces of the provider string, in the order they appear; the values
// go between them and the server closes the string, without a final ';'.
constexpr QLatin1StringView providerAndPasswordTerm("Provider=SQLOLEDB.1;Password=");
constexpr QLatin1StringView userIdTerm(";Persist Security Info=True;User ID=");
constexpr QLatin1StringView catalogTerm(";Initial Catalog=");
constexpr QLatin1StringView dataSourceTerm(";Data Source=");

// Quoting anything that could be trimmed is harmless, so every kind of white
// space counts here, not only the blanks the settings reader drops.
bool needsQuoting(const QString &value)
{
    if (value.isEmpty())
        return false;
    const QChar first = value.front();
    return value.contains(u';') || first == u'"' || first == u'\'' || first.isSpace() ||
           value.back().isSpace();
}

} // namespace

QString quoteConnectionValue(const QString &value)
{
    if (!needsQuoting(value))
        return value;
    if (value.contains(u'"') && !value.contains(u'\''))
        return u'\'' + value + u'\'';
    QString doubled = value;
    doubled.replace(u'"', QLatin1StringView("\"\""));
    return u'"' + doubled + u'"';
}

QString BuildConnectionString(const QString &fileName, const QString &catalog)
{
    const QString password = ReadIniValue(fileName, passwordSetting);
    const QString userName = ReadIniValue(fileName, userNameSetting);
    const QString serverName = ReadIniValue(fileName, serverNameSetting);

    QString text = providerAndPasswordTerm + quoteConnectionValue(password) + userIdTerm +
                   quoteConnectionValue(userName) + catalogTerm + quoteConnectionValue(catalog) +
                   dataSourceTerm + quoteConnectionValue(serverName);

    // A NUL ends the text, as it always has for the single-byte string handed to
    // the provider. It may fall inside a quoted value and leave the quote open;
    // the connection-string parser then refuses the string as malformed, which
    // is better than guessing where the value was meant to end.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}
