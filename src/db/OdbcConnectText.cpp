#include "db/OdbcConnectText.h"

#include "db/DbError.h"

namespace {

const QString microsoftDriver18 = QStringLiteral("ODBC Driver 18 for SQL Server");
const QString microsoftDriver17 = QStringLiteral("ODBC Driver 17 for SQL Server");
const QString freeTdsDriver = QStringLiteral("FreeTDS");
const QString localHost = QStringLiteral("localhost");
constexpr int defaultSqlServerPort = 1433;
constexpr int defaultPostgreSqlPort = 5432;

// psqlODBC wraps every statement inside a transaction in a savepoint of its
// own, so that a failed one can be undone alone: a round trip and a
// subtransaction more per statement, which doubles the cost of a walk of
// small inserts. This tool never goes on after a failed statement, its
// transaction is rolled back whole, so the driver leaves errors to the
// transaction ("-0"): the server refuses every further statement until the
// rollback, and nothing written before the error can be committed.
//
// psqlODBC also reads a whole result into memory before the first row is
// handed out; "select * from Users" then holds every user's other columns (a
// photo per user) at once. A cursor fetched a hundred rows at a time keeps
// that bounded; it lives inside the run's transaction.
const QString psqlOdbcTerms = QStringLiteral(";Protocol=7.4-0;UseDeclareFetch=1;Fetch=100");

// psqlODBC's logs: Debian registers the driver with CommLog=1, which writes a
// file into /tmp on every run, readable by every local user, and a data
// source may ask for them (CommLog, Debug): both logs hold the login's
// password in clear. They are always turned off for the tool's logins.
const QStringList psqlOdbcLogSettings{QStringLiteral("CommLog"), QStringLiteral("Debug")};

// What a value is, for an error text: what the user knows it as, and the
// setting it comes from.
struct ValueName
{
    const char *what;
    const char *setting;
};
constexpr ValueName loginName{"login name", "UserName"};
constexpr ValueName password{"password", "Password"};
constexpr ValueName catalog{"catalog", "Initial Catalog"};
constexpr ValueName serverName{"server name", "ServerName"};

bool hasBlankEnds(const QString &value)
{
    return !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
}

// The ODBC rule: a value in braces holds anything, '}' written twice.
QString bracedDoubled(const QString &value)
{
    QString doubled = value;
    doubled.replace(u'}', QStringLiteral("}}"));
    return u'{' + doubled + u'}';
}

// Values plain where the ODBC rule lets them be, else in braces.
QString plainOrBraced(const QString &value)
{
    const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
                       !hasBlankEnds(value);
    return plain ? value : bracedDoubled(value);
}

// FreeTDS reads a value up to the next ';', '}' and all, or, when it starts
// with '{', by its release's rule for braces (FreeTdsBraces). So values go
// plain when they can, else in braces by the driver's rule. Where the rule
// is not known, only a value without '}' goes in braces: both rules read
// that alike.
QString freeTdsValue(const QString &value, ValueName name, const OdbcTarget &target)
{
    const bool plain = !value.contains(u';') && !value.startsWith(u'{') && !hasBlankEnds(value);
    if (plain)
        return value;
    const QLatin1StringView what(name.what);
    const QLatin1StringView setting(name.setting);
    switch (target.freeTdsBraces) {
    case FreeTdsBraces::Doubled:
        return bracedDoubled(value);
    case FreeTdsBraces::AsTheyStand:
        // The value would end at its "};", and its rest be read as further terms.
        if (value.contains(QLatin1StringView("};")))
            throw DbError(QStringLiteral("The %1 (%2) holds '}' followed by ';', which the FreeTDS "
                                         "driver cannot pass on: the server would get a "
                                         "different %1. The ODBC driver %3 reads braces as "
                                         "FreeTDS did before 1.3.21: change the %1, use a later "
                                         "FreeTDS, or reach the server through Microsoft's ODBC "
                                         "driver")
                              .arg(what, setting, target.driver));
        return u'{' + value + u'}';
    case FreeTdsBraces::Unknown:
        if (value.contains(u'}'))
            throw DbError(QStringLiteral("The %1 (%2) holds '}' and needs braces (for ';', a "
                                         "leading '{' or blanks at its ends), and how the ODBC "
                                         "driver %3 reads braces could not be told: FreeTDS "
                                         "releases read them in two ways, and the server could "
                                         "get a different %1. Change it, or reach the server "
                                         "through Microsoft's ODBC driver")
                              .arg(what, setting, target.driver));
        return u'{' + value + u'}';
    }
    return u'{' + value + u'}';
}

// libpq's form of a connection value: in quotes, '\' and '\'' escaped.
QString libpqQuoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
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
bool takesCatalog(const QString &driver)
{
    return !driver.contains(QLatin1StringView("SQLite"), Qt::CaseInsensitive);
}

QString catalogTerm(const OleDbConnectionString &settings, const OdbcTarget &target,
                    OdbcDriverFamily family)
{
    if (settings.initialCatalog.isEmpty())
        return {};
    const QString value = family == OdbcDriverFamily::FreeTds
                              ? freeTdsValue(settings.initialCatalog, catalog, target)
                              : plainOrBraced(settings.initialCatalog);
    return QStringLiteral(";DATABASE=") + value;
}

QString loginTerms(const OleDbConnectionString &settings, const OdbcTarget &target,
                   OdbcDriverFamily family)
{
    QString uid;
    QString pwd;
    switch (family) {
    case OdbcDriverFamily::FreeTds:
        uid = freeTdsValue(settings.userId, loginName, target);
        pwd = freeTdsValue(settings.password, password, target);
        break;
    case OdbcDriverFamily::PsqlOdbc:
        // psqlODBC keeps the braces of a login name as part of it, so a name
        // that needs them goes in its pqopt term instead (psqlOdbcOwnTerms);
        // UID stays, empty, so that a login name in the data source does not
        // clash with it. The password it takes out of braces, "}}" as '}'.
        if (!settings.userId.contains(u';') && !settings.userId.startsWith(u'{'))
            uid = settings.userId;
        pwd = bracedDoubled(settings.password);
        break;
    case OdbcDriverFamily::Microsoft:
    case OdbcDriverFamily::Other:
        uid = plainOrBraced(settings.userId);
        pwd = bracedDoubled(settings.password);
        break;
    }
    return QStringLiteral(";UID=") + uid + QStringLiteral(";PWD=") + pwd;
}

QString psqlOdbcOwnTerms(const OleDbConnectionString &settings,
                         const OdbcInventory::DataSource &dataSource)
{
    QString terms = psqlOdbcTerms;
    for (const QString &setting : psqlOdbcLogSettings)
        terms += u';' + setting + QStringLiteral("=0");
    // libpq's own settings; a pqopt term replaces the data source's, so that
    // one goes in too, after the application name (its own one wins) and
    // before the login name (which must be the one of the settings).
    QString libpq = QStringLiteral("application_name=") + libpqQuoted(QString(odbcApplicationName));
    const QString ofDataSource = dataSource.settings.value(QStringLiteral("pqopt")).trimmed();
    if (!ofDataSource.isEmpty())
        libpq += u' ' + ofDataSource;
    if (settings.userId.contains(u';') || settings.userId.startsWith(u'{'))
        libpq += QStringLiteral(" user=") + libpqQuoted(settings.userId);
    return terms + QStringLiteral(";pqopt=") + bracedDoubled(libpq);
}

QString applicationNameTerm()
{
    return QStringLiteral(";APP=") + QString(odbcApplicationName);
}

OdbcConnectText throughDataSource(const OdbcTarget &target, const OleDbConnectionString &settings)
{
    const QString &name = target.dataSource.name;
    // unixODBC looks the name up as written, braces included.
    if (name.contains(u';') || name.contains(u'{') || name.contains(u'}') || hasBlankEnds(name))
        throw DbError(QStringLiteral("An ODBC data source whose name holds ';', '{', '}' or "
                                     "blanks at its ends cannot be used"));
    const OdbcDriverFamily family = odbcDriverFamily(target.driver);
    OdbcConnectText text;
    text.target = QStringLiteral("DSN=") + name;
    text.terms = loginTerms(settings, target, family);
    if (takesCatalog(target.driver))
        text.terms += catalogTerm(settings, target, family);
    switch (family) {
    case OdbcDriverFamily::PsqlOdbc:
        text.terms += psqlOdbcOwnTerms(settings, target.dataSource);
        break;
    case OdbcDriverFamily::FreeTds:
    case OdbcDriverFamily::Microsoft:
        text.terms += applicationNameTerm();
        break;
    case OdbcDriverFamily::Other:
        break;
    }
    return text;
}

OdbcConnectText throughMicrosoftDriver(const OdbcTarget &target,
                                       const OleDbConnectionString &settings)
{
    const SqlServerAddress &address = target.address;
    QString server = address.host;
    if (!address.instance.isEmpty())
        server += u'\\' + address.instance;
    if (address.port != 0)
        server += u',' + QString::number(address.port);
    // The driver's own encryption defaults stay: driver 18 encrypts and checks the
    // server's certificate. A site that needs other settings names a data source.
    // Values follow the driver's documented rule: braces, '}' written twice.
    OdbcConnectText text;
    text.target = QStringLiteral("DRIVER=") + bracedDoubled(target.driver) +
                  QStringLiteral(";SERVER=") + plainOrBraced(server);
    text.terms = loginTerms(settings, target, OdbcDriverFamily::Microsoft) +
                 catalogTerm(settings, target, OdbcDriverFamily::Microsoft) + applicationNameTerm();
    return text;
}

OdbcConnectText throughFreeTds(const OdbcTarget &target, const OleDbConnectionString &settings)
{
    const SqlServerAddress &address = target.address;
    OdbcConnectText text;
    text.target = QStringLiteral("DRIVER=") + bracedDoubled(target.driver);
    if (address.instance.isEmpty()) {
        text.target += QStringLiteral(";SERVER=") + freeTdsValue(address.host, serverName, target);
        text.target += QStringLiteral(";PORT=") +
                       QString::number(address.port != 0 ? address.port : defaultSqlServerPort);
    } else {
        text.target += QStringLiteral(";SERVER=") +
                       freeTdsValue(address.host + u'\\' + address.instance, serverName, target);
        if (address.port != 0)
            text.target += QStringLiteral(";PORT=") + QString::number(address.port);
    }
    text.terms = loginTerms(settings, target, OdbcDriverFamily::FreeTds) +
                 catalogTerm(settings, target, OdbcDriverFamily::FreeTds) +
                 QStringLiteral(";TDS_Version=auto;ClientCharset=UTF-8") + applicationNameTerm();
    return text;
}

} // namespace

SqlServerAddress SqlServerAddress::parse(const QString &dataSource)
{
    QString text = dataSource.trimmed();
    const bool tcpPrefix = text.startsWith(QLatin1StringView("tcp:"), Qt::CaseInsensitive);
    if (tcpPrefix)
        text = text.mid(4).trimmed();
    // Nothing at all is this machine, as SQLOLEDB takes it; a port, an
    // instance or "tcp:" with no host before them is a host left out.
    const QString host = text.section(u',', 0, 0).section(u'\\', 0, 0).trimmed();
    if (host.isEmpty() && (tcpPrefix || !text.isEmpty()))
        throw DbError(QStringLiteral("The setting ServerName ('%1') names no server: write its "
                                     "host name or address before the port or instance, or . "
                                     "for this machine (.,1433)")
                          .arg(dataSource.trimmed()));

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

OdbcDriverFamily odbcDriverFamily(const QString &driver)
{
    const auto has = [&](const char *part) {
        return driver.contains(QLatin1StringView(part), Qt::CaseInsensitive);
    };
    if (has("FreeTDS") || has("libtdsodbc"))
        return OdbcDriverFamily::FreeTds;
    if (has("for SQL Server") || has("msodbcsql"))
        return OdbcDriverFamily::Microsoft;
    if (has("PostgreSQL") || has("psqlodbc"))
        return OdbcDriverFamily::PsqlOdbc;
    return OdbcDriverFamily::Other;
}

QString OdbcTarget::description() const
{
    if (isDataSource())
        return QStringLiteral("ODBC data source %1 (driver %2)").arg(dataSource.name, driver);
    if (address.instance.isEmpty())
        return QStringLiteral("SQL Server at %1 port %2 through %3")
            .arg(address.host)
            .arg(address.port != 0 ? address.port : defaultSqlServerPort)
            .arg(driver);
    const QString port =
        address.port != 0 ? QStringLiteral(" port %1").arg(address.port) : QString();
    return QStringLiteral("SQL Server instance %1 on %2%3 through %4")
        .arg(address.instance, address.host, port, driver);
}

QString OdbcTarget::server() const
{
    if (isDataSource()) {
        QString host;
        for (const char *key : {"servername", "server", "host"}) {
            host = dataSource.settings.value(QLatin1StringView(key)).trimmed();
            if (!host.isEmpty())
                break;
        }
        if (host.isEmpty())
            return QStringLiteral("The server of ODBC data source %1").arg(dataSource.name);
        const QString port = dataSource.settings.value(QStringLiteral("port")).trimmed();
        return QStringLiteral("The server at %1%2 (ODBC data source %3)")
            .arg(host, port.isEmpty() ? QString() : QStringLiteral(" port ") + port,
                 dataSource.name);
    }
    if (address.instance.isEmpty() || address.port != 0)
        return QStringLiteral("The server at %1 port %2")
            .arg(address.host)
            .arg(address.port != 0 ? address.port : defaultSqlServerPort);
    return QStringLiteral("SQL Server instance %1 on %2").arg(address.instance, address.host);
}

SocketPeer OdbcTarget::peer() const
{
    if (!isDataSource()) {
        // An instance without a port: Microsoft's driver asks the SQL Browser
        // itself, for a port the tool does not know.
        if (!address.instance.isEmpty() && address.port == 0)
            return {0, address.host};
        return {address.port != 0 ? address.port : defaultSqlServerPort, address.host};
    }
    const auto setting = [this](const char *key) {
        return dataSource.settings.value(QLatin1StringView(key)).trimmed();
    };
    SocketPeer peer;
    switch (odbcDriverFamily(driver)) {
    case OdbcDriverFamily::PsqlOdbc:
        peer.host = setting("servername");
        peer.port = setting("port").isEmpty() ? defaultPostgreSqlPort : setting("port").toInt();
        break;
    case OdbcDriverFamily::FreeTds:
    case OdbcDriverFamily::Microsoft:
        // FreeTDS's "Servername" names an entry of its own configuration,
        // whose host and port the tool does not read: any port, then.
        peer.host = setting("server");
        if (!peer.host.isEmpty())
            peer.port = setting("port").isEmpty() ? defaultSqlServerPort : setting("port").toInt();
        break;
    case OdbcDriverFamily::Other:
        break;
    }
    return peer;
}

OdbcTarget OdbcTarget::find(const OleDbConnectionString &settings, const OdbcInventory &inventory)
{
    OdbcTarget target;
    if (const auto *dataSource = findDataSource(inventory, settings.dataSource.trimmed())) {
        target.dataSource = *dataSource;
        target.driver = dataSource->driver;
        return target;
    }
    target.address = SqlServerAddress::parse(settings.dataSource);
    for (const QString &wanted : {microsoftDriver18, microsoftDriver17, freeTdsDriver}) {
        target.driver = findIgnoringCase(inventory.drivers, wanted);
        if (!target.driver.isEmpty())
            return target;
    }
    throw DbError(QStringLiteral("No ODBC driver for SQL Server is installed (FreeTDS or "
                                 "Microsoft's ODBC Driver 17 or 18 for SQL Server)"));
}

QStringList psqlOdbcLogsAskedFor(const OdbcTarget &target)
{
    QStringList asked;
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return asked;
    for (const QString &setting : psqlOdbcLogSettings) {
        const QString value = target.dataSource.settings.value(setting.toLower()).trimmed();
        if (!value.isEmpty() && value != u"0")
            asked.append(setting);
    }
    return asked;
}

OdbcConnectText odbcConnectText(const OleDbConnectionString &settings, const OdbcTarget &target)
{
    if (target.isDataSource())
        return throughDataSource(target, settings);
    if (odbcDriverFamily(target.driver) == OdbcDriverFamily::FreeTds)
        return throughFreeTds(target, settings);
    return throughMicrosoftDriver(target, settings);
}
