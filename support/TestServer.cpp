/*
 * Reads the SCAFFOLDING_TEST_* variables afresh on each call and turns them into what tests feed
 * the program: the bytes of a settings file, and the connection string the program's own builder
 * makes from those bytes. connectionString() goes through settingsFile(), so both follow the same
 * quoting.
 */
#include "TestServer.h"

#include "SettingsFolder.h"
#include "settings/ConnectionString.h"

namespace TestServer {

bool running(QString *why)
{
    if (!dataSource().isEmpty() && !user().isEmpty() && port() > 0 &&
        !qEnvironmentVariableIsEmpty("ODBCINI"))
        return true;
    if (why)
        *why = QStringLiteral("The test database is not running: run this through scripts/test, "
                              "scripts/bench or scripts/with-testdb");
    return false;
}

QString dataSource()
{
    return qEnvironmentVariable("SCAFFOLDING_TEST_DSN");
}

QString user()
{
    return qEnvironmentVariable("SCAFFOLDING_TEST_USER");
}

QString password()
{
    return qEnvironmentVariable("SCAFFOLDING_TEST_PASSWORD");
}

int port()
{
    // toInt() gives 0 for an unset or non-numeric value, which running() then treats as no server.
    return qEnvironmentVariable("SCAFFOLDING_TEST_PORT").toInt();
}

namespace {

// As an administrator writes a value that must keep its blanks at the ends,
// or that starts with a quote: in one pair of quotes, which the reader takes off.
QByteArray iniValue(const QString &value)
{
    // A password of one blank becomes a quoted blank; one that starts with a quote gets a second
    // pair around it, so that taking one pair off restores it.
    const bool quoted =
        value != value.trimmed() || value.startsWith(u'"') || value.startsWith(u'\'');
    return quoted ? '"' + value.toUtf8() + '"' : value.toUtf8();
}

} // namespace

QByteArray settingsFile(const QString &password, const QString &server, const QString &userName)
{
    return "[Password]\nPassword=" + iniValue(password) + "\n[UserName]\nUserName=" +
           iniValue(userName) + "\n[ServerName]\nServerName=" + iniValue(server) + "\n";
}

QString connectionString(const QString &password, const QString &dataSource,
                         const QString &userName)
{
    // Must outlive the builder's call, which reads the file from this folder.
    const SettingsFolder folder(settingsFile(password, dataSource, userName));
    return QString::fromStdString(BuildConnectionString(
        std::filesystem::path(folder.settingsFile().toStdU16String()), "ZevuvezAdeVI"));
}

} // namespace TestServer
