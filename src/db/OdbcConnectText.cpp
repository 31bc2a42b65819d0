#include "OdbcConnectText.h"

#include "DbError.h"

namespace {

const QString microsoftDriver18 = QStringLiteral("ODBC Driver 18 for SQL Server");
const QString microsoftDriver17 = QStringLiteral("ODBC Driver 17 for SQL Server");
const QString freeTdsDriver = QStringLiteral("FreeTDS");
const QString localHost = QStringLiteral("localhost");
constexpr int defaultSqlServerPort = 1433;

bool needsBraces(const QString &value)
{
    if (value.isEmpty())
        return false;
    return value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
           value.front().isSpace() || value.back().isSpace();
}

// psqlODBC takes braces literally in every value but the password, so other
// values get them only when they could not be passed without.
QString plainOrBraced(const QString &value)
{
    return needsBraces(value) ? odbcBracedValue(value) : value;
}

QString findIgnoringCase(const QStringList &names, const QString &wanted)
{
    for (const QString &n : names) {
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    }
    return {};
}

const OdbcInventory::DataSource *findDataSource(const OdbcInventory &inventory,
                                                const QString &wanted)
{
    for (const OdbcInventory::DataSource &d : inventory.dataSources) {
        if (d.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

// SQLite's drivers take DATABASE for the file to open: the data source names
// the file, and a file database has no catalogs to choose from.
bool takesCatalog(const OdbcInventory::DataSource &dataSource)
{
    return !dataSource.driver.contains(QLatin1StringView("SQLite"), Qt::CaseInsensitive);
}

QString loginTerms(const OleDbConnectionString &settings, bool withCatalog = true)
{
    QString terms;
    if (!settings.userId.isEmpty() || !settings.password.isEmpty()) {
        terms += QStringLiteral(";UID=") + plainOrBraced(settings.userId);
        terms += QStringLiteral(";PWD=") + odbcBracedValue(settings.password);
    }
    if (withCatalog && !settings.initialCatalog.isEmpty())
        terms += QStringLiteral(";DATABASE=") + plainOrBraced(settings.initialCatalog);
    return terms;
}

QString throughDataSource(const OdbcInventory::DataSource &dataSource,
                          const OleDbConnectionString &settings)
{
    // unixODBC looks the name up as written, braces included.
    if (needsBraces(dataSource.name))
        throw DbError(QStringLiteral("An ODBC data source whose name holds ';', '{', '}' or "
                                     "blanks at its ends cannot be used"));
    return QStringLiteral("DSN=") + dataSource.name +
           loginTerms(settings, takesCatalog(dataSource));
}

QString throughMicrosoftDriver(const QString &driver, const SqlServerAddress &address,
                               const OleDbConnectionString &settings)
{
    QString server = address.host;
    if (!address.instance.isEmpty())
        server += u'\\' + address.instance;
    if (address.port != 0)
        server += u',' + QString::number(address.port);
    // The driver's own encryption defaults stay: driver 18 encrypts and checks the
    // server's certificate. A site that needs other settings names a data source.
    return QStringLiteral("DRIVER=") + odbcBracedValue(driver) + QStringLiteral(";SERVER=") +
           plainOrBraced(server) + loginTerms(settings);
}

QString throughFreeTds(const SqlServerAddress &address, const OleDbConnectionString &settings)
{
    QString text = QStringLiteral("DRIVER=") + odbcBracedValue(freeTdsDriver);
    if (address.instance.isEmpty()) {
        text += QStringLiteral(";SERVER=") + plainOrBraced(address.host);
        text += QStringLiteral(";PORT=") +
                QString::number(address.port != 0 ? address.port : defaultSqlServerPort);
    } else {
        text += QStringLiteral(";SERVER=") + plainOrBraced(address.host + u'\\' + address.instance);
        if (address.port != 0)
            text += QStringLiteral(";PORT=") + QString::number(address.port);
    }
    text += loginTerms(settings);
    text += QStringLiteral(";TDS_Version=auto;ClientCharset=UTF-8");
    return text;
}

bool isPsqlOdbc(const QString &driver)
{
    return driver.contains(QLatin1StringView("PostgreSQL"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1StringView("psqlodbc"), Qt::CaseInsensitive);
}

// psqlODBC wraps every statement inside a transaction in a savepoint of its
// own, so that a failed one can be undone alone: a round trip and a
// subtransaction more per statement, which doubles the cost of a walk of
// small inserts. This tool never goes on after a failed statement, its
// transaction is rolled back whole, so the driver leaves errors to the
// transaction ("-0"): the server refuses every further statement until the
// rollback, and nothing written before the error can be committed.
const QString psqlOdbcTerms = QStringLiteral(";Protocol=7.4-0");

} // namespace

QString odbcBracedValue(const QString &value)
{
    QString doubled = value;
    doubled.replace(u'}', QStringLiteral("}}"));
    return u'{' + doubled + u'}';
}

SqlServerAddress SqlServerAddress::parse(const QString &dataSource)
{
    QString text = dataSource.trimmed();
    if (text.startsWith(QLatin1StringView("tcp:"), Qt::CaseInsensitive))
        text = text.mid(4).trimmed();

    SqlServerAddress address;
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0) {
        bool ok = false;
        const int port = text.mid(comma + 1).trimmed().toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            throw DbError(QStringLiteral("The server address has a port that is not a number "
                                         "from 1 to 65535"));
        address.port = port;
        text = text.left(comma).trimmed();
    }
    const qsizetype slash = text.indexOf(u'\\');
    if (slash >= 0) {
        address.instance = text.mid(slash + 1).trimmed();
        text = text.left(slash).trimmed();
    }
    if (text.isEmpty() || text == u"." ||
        text.compare(QLatin1StringView("(local)"), Qt::CaseInsensitive) == 0)
        text = localHost;
    address.host = text;
    return address;
}

QString odbcConnectText(const OleDbConnectionString &settings, const OdbcInventory &inventory)
{
    if (const auto *dataSource = findDataSource(inventory, settings.dataSource.trimmed()))
        return throughDataSource(*dataSource, settings);

    const SqlServerAddress address = SqlServerAddress::parse(settings.dataSource);
    for (const QString &wanted : {microsoftDriver18, microsoftDriver17}) {
        const QString driver = findIgnoringCase(inventory.drivers, wanted);
        if (!driver.isEmpty())
            return throughMicrosoftDriver(driver, address, settings);
    }
    if (findIgnoringCase(inventory.drivers, freeTdsDriver).isEmpty())
        throw DbError(QStringLiteral("No ODBC driver for SQL Server is installed (FreeTDS or "
                                     "Microsoft's ODBC Driver 17 or 18 for SQL Server)"));
    return throughFreeTds(address, settings);
}

QString odbcDriverTerms(const OleDbConnectionString &settings, const OdbcInventory &inventory)
{
    const auto *dataSource = findDataSource(inventory, settings.dataSource.trimmed());
    if (dataSource && isPsqlOdbc(dataSource->driver))
        return psqlOdbcTerms;
    return {};
}

QString qtOdbcDatabaseName(const QString &odbcText)
{
    if (odbcText.contains(QLatin1StringView(".dsn"), Qt::CaseInsensitive))
        throw DbError(QStringLiteral("The connection settings hold the text \".dsn\" (in the "
                                     "server, login, password or catalog), which Qt's ODBC "
                                     "driver takes for a file data source; it cannot be passed"));
    if (odbcText.contains(QLatin1StringView("DRIVER="), Qt::CaseInsensitive) ||
        odbcText.contains(QLatin1StringView("SERVER="), Qt::CaseInsensitive))
        return odbcText;
    const QLatin1StringView dsnKey("DSN=");
    return odbcText.startsWith(dsnKey) ? odbcText.mid(dsnKey.size()) : odbcText;
}
