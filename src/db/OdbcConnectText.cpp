#include "db/OdbcConnectText.h"

#include "base/Text.h"
#include "db/DbError.h"
#include "platform/WipeMemory.h"

#include <algorithm>
#include <charconv>

namespace {

const std::string microsoftDriver18 = "ODBC Driver 18 for SQL Server";
const std::string microsoftDriver17 = "ODBC Driver 17 for SQL Server";
const std::string freeTdsDriver = "FreeTDS";
// Windows' built-in driver (SQLSRV32), on every Windows machine: the last
// choice there, since it speaks an old protocol and encrypts nothing unasked.
const std::string windowsBuiltInDriver = "SQL Server";
const std::string localHost = "localhost";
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
const std::string psqlOdbcTerms = ";Protocol=7.4-0;UseDeclareFetch=1;Fetch=100";

// psqlODBC's logs: Debian registers the driver with CommLog=1, which writes a
// file into /tmp on every run, readable by every local user, and a data
// source may ask for them (CommLog, Debug): both logs hold the login's
// password in clear. They are always turned off for the tool's logins.
const std::vector<std::string> psqlOdbcLogSettings{"CommLog", "Debug"};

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

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool hasBlankEnds(const std::string &value)
{
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
}

bool contains(const std::string &text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The ODBC rule: a value in braces holds anything, '}' written twice.
std::string bracedDoubled(const std::string &value)
{
    return "{" + Text::replaced(value, "}", "}}") + "}";
}

// Values plain where the ODBC rule lets them be, else in braces.
std::string plainOrBraced(const std::string &value)
{
    const bool plain = !contains(value, ";") && !contains(value, "{") && !contains(value, "}") &&
                       !hasBlankEnds(value);
    return plain ? value : bracedDoubled(value);
}

// FreeTDS reads a value up to the next ';', '}' and all, or, when it starts
// with '{', by its release's rule for braces (FreeTdsBraces). So values go
// plain when they can, else in braces by the driver's rule. Where the rule
// is not known, only a value without '}' goes in braces: both rules read
// that alike.
std::string freeTdsValue(const std::string &value, ValueName name, const OdbcTarget &target)
{
    const bool plain = !contains(value, ";") && (value.empty() || value.front() != '{') &&
                       !hasBlankEnds(value);
    if (plain)
        return value;
    const std::string what = name.what;
    const std::string setting = name.setting;
    switch (target.freeTdsBraces) {
    case FreeTdsBraces::Doubled:
        return bracedDoubled(value);
    case FreeTdsBraces::AsTheyStand:
        // The value would end at its "};", and its rest be read as further terms.
        if (contains(value, "};"))
            throw DbError("The " + what + " (" + setting +
                          ") holds '}' followed by ';', which the FreeTDS driver cannot pass on: "
                          "the server would get a different " +
                          what + ". The ODBC driver " + target.driver +
                          " reads braces as FreeTDS did before 1.3.21: change the " + what +
                          ", use a later FreeTDS, or reach the server through Microsoft's ODBC "
                          "driver");
        return "{" + value + "}";
    case FreeTdsBraces::Unknown:
        if (contains(value, "}"))
            throw DbError("The " + what + " (" + setting +
                          ") holds '}' and needs braces (for ';', a leading '{' or blanks at its "
                          "ends), and how the ODBC driver " +
                          target.driver +
                          " reads braces could not be told: FreeTDS releases read them in two "
                          "ways, and the server could get a different " +
                          what + ". Change it, or reach the server through Microsoft's ODBC driver");
        return "{" + value + "}";
    }
    return "{" + value + "}";
}

// libpq's form of a connection value: in quotes, '\' and '\'' escaped.
std::string libpqQuoted(const std::string &value)
{
    return "'" + Text::replaced(Text::replaced(value, "\\", "\\\\"), "'", "\\'") + "'";
}

std::string findIgnoringCase(const std::vector<std::string> &names, const std::string &wanted)
{
    for (const std::string &n : names) {
        if (Text::equalsIgnoringCase(n, wanted))
            return n;
    }
    return {};
}

const OdbcInventory::DataSource *findDataSource(const OdbcInventory &inventory,
                                                std::string_view wanted)
{
    for (const OdbcInventory::DataSource &d : inventory.dataSources) {
        if (Text::equalsIgnoringCase(d.name, wanted))
            return &d;
    }
    return nullptr;
}

// SQLite's drivers take DATABASE for the file to open: the data source names
// the file, and a file database has no catalogs to choose from.
bool takesCatalog(const std::string &driver)
{
    return !Text::containsIgnoringCase(driver, "SQLite");
}

std::string catalogTerm(const ConnectionTerms &terms, const OdbcTarget &target,
                        OdbcDriverFamily family)
{
    if (terms.initialCatalog.empty())
        return {};
    const std::string value = family == OdbcDriverFamily::FreeTds
                                  ? freeTdsValue(terms.initialCatalog, catalog, target)
                                  : plainOrBraced(terms.initialCatalog);
    return ";DATABASE=" + value;
}

std::string loginTerms(const ConnectionTerms &terms, const std::string &secret,
                       const OdbcTarget &target, OdbcDriverFamily family)
{
    std::string uid;
    std::string pwd;
    switch (family) {
    case OdbcDriverFamily::FreeTds:
        uid = freeTdsValue(terms.userId, loginName, target);
        pwd = freeTdsValue(secret, password, target);
        break;
    case OdbcDriverFamily::PsqlOdbc:
        // psqlODBC keeps the braces of a login name as part of it, so a name
        // that needs them goes in its pqopt term instead (psqlOdbcOwnTerms);
        // UID stays, empty, so that a login name in the data source does not
        // clash with it. The password it takes out of braces, "}}" as '}'.
        if (!contains(terms.userId, ";") && (terms.userId.empty() || terms.userId.front() != '{'))
            uid = terms.userId;
        pwd = bracedDoubled(secret);
        break;
    case OdbcDriverFamily::Microsoft:
    case OdbcDriverFamily::Other:
        uid = plainOrBraced(terms.userId);
        pwd = bracedDoubled(secret);
        break;
    }
    std::string text = ";UID=" + uid + ";PWD=" + pwd;
    wipeMemory(pwd.data(), pwd.capacity());
    return text;
}

std::string psqlOdbcOwnTerms(const ConnectionTerms &terms,
                             const OdbcInventory::DataSource &dataSource)
{
    std::string own = psqlOdbcTerms;
    for (const std::string &setting : psqlOdbcLogSettings)
        own += ";" + setting + "=0";
    // libpq's own settings; a pqopt term replaces the data source's, so that
    // one goes in too, after the application name (its own one wins) and
    // before the login name (which must be the one of the settings).
    std::string libpq = "application_name=" + libpqQuoted(std::string(odbcApplicationName));
    const std::string ofDataSource = dataSource.setting("pqopt");
    if (!ofDataSource.empty())
        libpq += " " + ofDataSource;
    if (contains(terms.userId, ";") || (!terms.userId.empty() && terms.userId.front() == '{'))
        libpq += " user=" + libpqQuoted(terms.userId);
    return own + ";pqopt=" + bracedDoubled(libpq);
}

std::string applicationNameTerm()
{
    return ";APP=" + std::string(odbcApplicationName);
}

OdbcConnectText throughDataSource(const OdbcTarget &target, const ConnectionTerms &terms,
                                  const std::string &secret)
{
    const std::string &name = target.dataSource.name;
    // unixODBC looks the name up as written, braces included.
    if (contains(name, ";") || contains(name, "{") || contains(name, "}") || hasBlankEnds(name))
        throw DbError("An ODBC data source whose name holds ';', '{', '}' or blanks at its ends "
                      "cannot be used");
    const OdbcDriverFamily family = odbcDriverFamily(target.driver);
    OdbcConnectText text;
    text.target = "DSN=" + name;
    text.terms = loginTerms(terms, secret, target, family);
    if (takesCatalog(target.driver))
        text.terms += catalogTerm(terms, target, family);
    switch (family) {
    case OdbcDriverFamily::PsqlOdbc:
        text.terms += psqlOdbcOwnTerms(terms, target.dataSource);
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

OdbcConnectText throughMicrosoftDriver(const OdbcTarget &target, const ConnectionTerms &terms,
                                       const std::string &secret)
{
    const SqlServerAddress &address = target.address;
    std::string server = address.host;
    if (!address.instance.empty())
        server += "\\" + address.instance;
    if (address.port != 0)
        server += "," + std::to_string(address.port);
    // The driver's own encryption defaults stay: driver 18 encrypts and checks the
    // server's certificate. A site that needs other settings names a data source.
    // Values follow the driver's documented rule: braces, '}' written twice.
    OdbcConnectText text;
    text.target = "DRIVER=" + bracedDoubled(target.driver) + ";SERVER=" + plainOrBraced(server);
    text.terms = loginTerms(terms, secret, target, OdbcDriverFamily::Microsoft) +
                 catalogTerm(terms, target, OdbcDriverFamily::Microsoft) + applicationNameTerm();
    return text;
}

OdbcConnectText throughFreeTds(const OdbcTarget &target, const ConnectionTerms &terms,
                               const std::string &secret)
{
    const SqlServerAddress &address = target.address;
    OdbcConnectText text;
    text.target = "DRIVER=" + bracedDoubled(target.driver);
    if (address.instance.empty()) {
        text.target += ";SERVER=" + freeTdsValue(address.host, serverName, target);
        text.target +=
            ";PORT=" + std::to_string(address.port != 0 ? address.port : defaultSqlServerPort);
    } else {
        text.target +=
            ";SERVER=" + freeTdsValue(address.host + "\\" + address.instance, serverName, target);
        if (address.port != 0)
            text.target += ";PORT=" + std::to_string(address.port);
    }
    text.terms = loginTerms(terms, secret, target, OdbcDriverFamily::FreeTds) +
                 catalogTerm(terms, target, OdbcDriverFamily::FreeTds) +
                 ";TDS_Version=auto;ClientCharset=UTF-8" + applicationNameTerm();
    return text;
}

int portNumber(std::string_view text)
{
    text = Text::trimmed(text);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return 0;
    return port;
}

} // namespace

OdbcConnectText::~OdbcConnectText()
{
    wipeMemory(target.data(), target.capacity());
    wipeMemory(terms.data(), terms.capacity());
}

SqlServerAddress SqlServerAddress::parse(std::string_view dataSource)
{
    const std::string given(Text::trimmed(dataSource));
    std::string text = given;
    const bool tcpPrefix = Text::startsWithIgnoringCase(text, "tcp:");
    if (tcpPrefix)
        text = std::string(Text::trimmed(std::string_view(text).substr(4)));
    // Nothing at all is this machine, as SQLOLEDB takes it; a port, an
    // instance or "tcp:" with no host before them is a host left out.
    const std::string hostPart =
        std::string(Text::trimmed(text.substr(0, text.find_first_of(",\\"))));
    if (hostPart.empty() && (tcpPrefix || !text.empty()))
        throw DbError("The setting ServerName ('" + given +
                      "') names no server: write its host name or address before the port or "
                      "instance, or . for this machine (.,1433)");

    SqlServerAddress address;
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
        address.port = portNumber(std::string_view(text).substr(comma + 1));
        if (address.port == 0)
            throw DbError("The server address has a port that is not a number from 1 to 65535");
        text = std::string(Text::trimmed(std::string_view(text).substr(0, comma)));
    }
    const std::size_t slash = text.find('\\');
    if (slash != std::string::npos) {
        address.instance = std::string(Text::trimmed(std::string_view(text).substr(slash + 1)));
        text = std::string(Text::trimmed(std::string_view(text).substr(0, slash)));
    }
    if (text.empty() || text == "." || Text::equalsIgnoringCase(text, "(local)"))
        text = localHost;
    address.host = text;
    return address;
}

OdbcDriverFamily odbcDriverFamily(std::string_view driver)
{
    const auto has = [&](std::string_view part) { return Text::containsIgnoringCase(driver, part); };
    if (has("FreeTDS") || has("libtdsodbc"))
        return OdbcDriverFamily::FreeTds;
    if (has("for SQL Server") || has("msodbcsql"))
        return OdbcDriverFamily::Microsoft;
    if (has("PostgreSQL") || has("psqlodbc"))
        return OdbcDriverFamily::PsqlOdbc;
    return OdbcDriverFamily::Other;
}

std::string OdbcTarget::description() const
{
    if (isDataSource())
        return "ODBC data source " + dataSource.name + " (driver " + driver + ")";
    if (address.instance.empty())
        return "SQL Server at " + address.host + " port " +
               std::to_string(address.port != 0 ? address.port : defaultSqlServerPort) +
               " through " + driver;
    const std::string port = address.port != 0 ? " port " + std::to_string(address.port) : "";
    return "SQL Server instance " + address.instance + " on " + address.host + port +
           " through " + driver;
}

std::string OdbcTarget::server() const
{
    if (isDataSource()) {
        std::string host;
        for (const char *key : {"servername", "server", "host"}) {
            host = dataSource.setting(key);
            if (!host.empty())
                break;
        }
        if (host.empty())
            return "The server of ODBC data source " + dataSource.name;
        const std::string port = dataSource.setting("port");
        return "The server at " + host + (port.empty() ? "" : " port " + port) +
               " (ODBC data source " + dataSource.name + ")";
    }
    if (address.instance.empty() || address.port != 0)
        return "The server at " + address.host + " port " +
               std::to_string(address.port != 0 ? address.port : defaultSqlServerPort);
    return "SQL Server instance " + address.instance + " on " + address.host;
}

SocketPeer OdbcTarget::peer() const
{
    if (!isDataSource()) {
        // An instance without a port: Microsoft's driver asks the SQL Browser
        // itself, for a port the tool does not know.
        if (!address.instance.empty() && address.port == 0)
            return {0, address.host};
        return {address.port != 0 ? address.port : defaultSqlServerPort, address.host};
    }
    SocketPeer peer;
    switch (odbcDriverFamily(driver)) {
    case OdbcDriverFamily::PsqlOdbc: {
        peer.host = dataSource.setting("servername");
        const std::string port = dataSource.setting("port");
        peer.port = port.empty() ? defaultPostgreSqlPort : portNumber(port);
        break;
    }
    case OdbcDriverFamily::FreeTds:
    case OdbcDriverFamily::Microsoft:
        // FreeTDS's "Servername" names an entry of its own configuration,
        // whose host and port the tool does not read: any port, then.
        peer.host = dataSource.setting("server");
        if (!peer.host.empty()) {
            const std::string port = dataSource.setting("port");
            peer.port = port.empty() ? defaultSqlServerPort : portNumber(port);
        }
        break;
    case OdbcDriverFamily::Other:
        break;
    }
    return peer;
}

OdbcTarget OdbcTarget::find(const ConnectionTerms &terms, const OdbcInventory &inventory)
{
    OdbcTarget target;
    if (const auto *dataSource = findDataSource(inventory, Text::trimmed(terms.dataSource))) {
        target.dataSource = *dataSource;
        target.driver = dataSource->driver;
        return target;
    }
    target.address = SqlServerAddress::parse(terms.dataSource);
    std::vector<std::string> wanted{microsoftDriver18, microsoftDriver17};
    if (inventory.windows)
        wanted.push_back(windowsBuiltInDriver);
    wanted.push_back(freeTdsDriver);
    for (const std::string &name : wanted) {
        target.driver = findIgnoringCase(inventory.drivers, name);
        if (!target.driver.empty())
            return target;
    }
    throw DbError(inventory.windows
                      ? "No ODBC driver for SQL Server is installed (Microsoft's ODBC Driver 18 or "
                        "17 for SQL Server, Windows' own SQL Server driver, or FreeTDS)"
                      : "No ODBC driver for SQL Server is installed (FreeTDS or Microsoft's ODBC "
                        "Driver 17 or 18 for SQL Server)");
}

OdbcConnectText odbcConnectText(const ConnectionTerms &terms, const std::string &password,
                                const OdbcTarget &target)
{
    if (target.isDataSource())
        return throughDataSource(target, terms, password);
    if (odbcDriverFamily(target.driver) == OdbcDriverFamily::FreeTds)
        return throughFreeTds(target, terms, password);
    return throughMicrosoftDriver(target, terms, password);
}

std::vector<std::string> psqlOdbcLogsAskedFor(const OdbcTarget &target)
{
    std::vector<std::string> asked;
    if (odbcDriverFamily(target.driver) != OdbcDriverFamily::PsqlOdbc)
        return asked;
    for (const std::string &setting : psqlOdbcLogSettings) {
        const std::string value = target.dataSource.setting(Text::asciiLower(setting));
        if (!value.empty() && value != "0")
            asked.push_back(setting);
    }
    return asked;
}
