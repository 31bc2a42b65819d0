#include "db/FreeTdsBraces.h"

#include "db/OdbcHandles.h"

#include <QHash>

#include <sqlext.h>

#include <mutex>

namespace {

// What the driver is asked to read. 1.3.17 takes "x}y" for the application
// name and then refuses the text, since SERVER and SERVERNAME both name the
// server; 1.5.5 refuses it at the '}' that neither ';' nor the end follows.
// Neither sends anything nor opens a network socket (strace -f -e
// trace=network): 1.5.5 stops at that '}', 1.3.17 at SERVERNAME, having
// only turned the numeric address into one (the C library's netlink and
// nscd sockets, local to the machine). Should a release read the text
// without either refusal, the unknown encryption stops it before it goes
// looking for the server (both releases answer "Local configuration error"
// to it alone, again with no network socket).
const QString probeTerms =
    QStringLiteral(";APP={x}y};SERVER=127.0.0.1;SERVERNAME=127.0.0.1;Encryption=bogus");

FreeTdsBraces askDriver(const QString &driver)
{
    OdbcConnectionHandle handle;
    if (!handle.isValid())
        return FreeTdsBraces::Unknown;
    handle.setAttribute(SQL_ATTR_LOGIN_TIMEOUT, 2);
    QString name = driver;
    name.replace(u'}', QStringLiteral("}}"));
    const QString refusal = handle.connect(QStringLiteral("DRIVER={") + name + u'}' + probeTerms);
    if (refusal.contains(QLatin1StringView("Syntax error in connection string")))
        return FreeTdsBraces::Doubled;
    if (refusal.contains(QLatin1StringView("Only one between SERVER, SERVERNAME and DSN")))
        return FreeTdsBraces::AsTheyStand;
    return FreeTdsBraces::Unknown;
}

} // namespace

FreeTdsBraces freeTdsBracesOf(const QString &driver)
{
    static std::mutex asking;
    static QHash<QString, FreeTdsBraces> answers;
    const std::lock_guard lock(asking);
    const auto known = answers.constFind(driver);
    if (known != answers.constEnd())
        return *known;
    const FreeTdsBraces braces = askDriver(driver);
    answers.insert(driver, braces);
    return braces;
}
