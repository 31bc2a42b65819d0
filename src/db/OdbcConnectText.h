#pragma once

#include "db/ConnectionSockets.h"
#include "db/ConnectionTerms.h"
#include "db/FreeTdsBraces.h"
#include "db/OdbcInventory.h"

#include <string>
#include <string_view>
#include <vector>

// A SQL Server address as SQLOLEDB takes it: "host", "host\instance",
// "host,port", "tcp:host,port", "(local)" or "." for this machine.
struct SqlServerAddress
{
    std::string host;
    std::string instance;
    int port = 0; // 0: none given

    // Throws DbError on a port that is not a number from 1 to 65535, or on a
    // port, instance or "tcp:" with no host before them.
    static SqlServerAddress parse(std::string_view dataSource);
};

// The drivers whose rules for connection texts differ, each its own way.
enum class OdbcDriverFamily { FreeTds, Microsoft, PsqlOdbc, Other };
OdbcDriverFamily odbcDriverFamily(std::string_view driver);

// Where the settings lead: the ODBC data source the "Data Source" names when
// unixODBC knows one by that name, else the SQL Server address with
// Microsoft's driver (18, then 17) or FreeTDS.
struct OdbcTarget
{
    OdbcInventory::DataSource dataSource; // its name is empty for a server address
    std::string driver;                   // the data source's driver, or the one picked
    SqlServerAddress address;             // for a server address only
    // For a FreeTDS driver: how it reads braces (see freeTdsBracesOf()).
    FreeTdsBraces freeTdsBraces = FreeTdsBraces::Unknown;

    bool isDataSource() const { return !dataSource.name.empty(); }
    // What the tool tries, fit for an error text: "SQL Server at db01 port
    // 1433 through FreeTDS", "ODBC data source Accounting (driver PostgreSQL
    // Unicode)". Never a login name or password.
    std::string description() const;
    // The server as an error text names it when it does not answer: "The
    // server at db01 port 1433", "The server at 127.0.0.1 port 5432 (ODBC data
    // source Accounting)", "The server of ODBC data source Accounting".
    std::string server() const;
    // Where the connection's sockets go, as far as the settings tell.
    SocketPeer peer() const;

    // Throws DbError when no SQL Server driver is installed or the address is malformed.
    static OdbcTarget find(const ConnectionTerms &terms, const OdbcInventory &inventory);
};

// The application name the server shows for the tool's sessions.
inline constexpr std::string_view odbcApplicationName = "set-scaffolding";

// The ODBC connection text, in two parts: what names the data source or the
// driver and server, and the terms after it, which start with the login. It
// holds the password: both parts are wiped when it goes.
struct OdbcConnectText
{
    std::string target; // "DSN=..." or "DRIVER={...};SERVER=...;PORT=..."
    std::string terms;  // ";UID=...;PWD=...;DATABASE=..." and the driver's own terms

    OdbcConnectText() = default;
    OdbcConnectText(OdbcConnectText &&) = default;
    OdbcConnectText &operator=(OdbcConnectText &&) = default;
    ~OdbcConnectText();

    std::string text() const { return target + terms; }
};

// The connection text for the terms and the login's password, each value
// quoted by the rules of the driver that reads it (for FreeTDS, by
// target.freeTdsBraces), so that the login name and password arrive exactly.
// A data source of an SQLite driver gets no catalog: DATABASE names its file.
// Throws DbError, naming the value, its setting and the driver but never the
// value's text, when the driver cannot carry a value.
OdbcConnectText odbcConnectText(const ConnectionTerms &terms, const std::string &password,
                                const OdbcTarget &target);

// The psqlODBC logs ("CommLog", "Debug") that the target's data source asks
// for, which the connection text turns off all the same: they would write
// the password in clear.
std::vector<std::string> psqlOdbcLogsAskedFor(const OdbcTarget &target);
