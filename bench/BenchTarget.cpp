#include "BenchTarget.h"

#include "FreeTdsSetup.h"
#include "Relay.h"
#include "TestServer.h"

namespace Target {

namespace {

QString tsqlUser()
{
    return qEnvironmentVariable("SCAFFOLDING_TSQL_USER");
}

} // namespace

QString name(BenchTarget target)
{
    return target == BenchTarget::Tsql ? QStringLiteral("tsql") : QStringLiteral("postgresql");
}

bool running(BenchTarget target, QString *why)
{
    if (target == BenchTarget::PostgreSql) {
        if (TestServer::running())
            return true;
        *why = QStringLiteral("The test database is not running: run the benchmark through "
                              "scripts/bench (or scripts/with-testdb scaffolding-bench ...)");
        return false;
    }
    if (port(target) > 0 && !tsqlUser().isEmpty())
        return true;
    *why = QStringLiteral("The T-SQL server is not running (SCAFFOLDING_TSQL_PORT and "
                          "SCAFFOLDING_TSQL_USER are not set): run the benchmark through "
                          "scripts/bench-tsql, which starts one");
    return false;
}

quint16 port(BenchTarget target)
{
    return quint16(target == BenchTarget::Tsql
                       ? qEnvironmentVariable("SCAFFOLDING_TSQL_PORT").toUShort()
                       : TestServer::port());
}

const BenchDialect &texts(BenchTarget target)
{
    return target == BenchTarget::Tsql ? BenchTexts::tsql : BenchTexts::postgresql;
}

QByteArray settingsFile(BenchTarget target, const Relay *relay)
{
    if (target == BenchTarget::PostgreSql)
        return TestServer::settingsFile(TestServer::password(),
                                        relay ? Relay::dataSource() : TestServer::dataSource());
    // The tool takes "127.0.0.1,PORT" for SQL Server through FreeTDS.
    return tdsSettingsFile(
        tsqlUser().toUtf8(), qEnvironmentVariable("SCAFFOLDING_TSQL_PASSWORD").toUtf8(),
        QStringLiteral("127.0.0.1,%1").arg(relay ? relay->port() : port(target)));
}

QString registerDriver(BenchTarget target, const QString &folder)
{
    // psqlODBC comes with the test database's own ODBC files.
    return target == BenchTarget::Tsql ? ensureFreeTdsRegistered(folder) : QString();
}

} // namespace Target
