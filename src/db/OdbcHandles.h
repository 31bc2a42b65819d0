#pragma once

#include <sql.h>

#include <string>
#include <string_view>

// What the driver's diagnostic records on a handle say.
struct OdbcDiagnostics
{
    std::string text;       // every record, joined by blanks
    std::string firstState; // the first record's SQLSTATE
    // Some record says that the server ended the transaction so that
    // another session's could go on: a deadlock victim or a serialization
    // failure. Nothing of the transaction stays, and the same work may
    // succeed when it is started again.
    bool lostToAnotherSession = false;
    // Some record says that the server stopped a statement that waited on
    // another session's lock, at the session's lock time limit.
    bool lockWaitEnded = false;
};

OdbcDiagnostics odbcDiagnosticRecords(SQLSMALLINT handleType, SQLHANDLE handle);

// A text the driver gives of the connection (SQLGetInfo): SQL_DRIVER_NAME,
// SQL_DBMS_NAME, ...; empty when it gives none.
std::string odbcInfoText(SQLHDBC connection, SQLUSMALLINT item);

// The server's product as Microsoft's drivers and FreeTDS name SQL Server
// (and the servers that speak its protocol) in SQL_DBMS_NAME.
inline constexpr std::string_view sqlServerDbmsName = "Microsoft SQL Server";

// UTF-16 as ODBC's wide calls take it, and back.
const SQLWCHAR *odbcWide(const std::u16string &text);
std::u16string fromOdbcWide(const SQLWCHAR *text, std::size_t units);

// An ODBC 3 environment of its own and one connection handle on it, freed
// together; a connection that was opened is closed first.
class OdbcConnectionHandle
{
  public:
    // isValid() tells whether the driver manager gave the handles.
    OdbcConnectionHandle();
    ~OdbcConnectionHandle();
    OdbcConnectionHandle(const OdbcConnectionHandle &) = delete;
    OdbcConnectionHandle &operator=(const OdbcConnectionHandle &) = delete;

    bool isValid() const { return m_dbc != SQL_NULL_HDBC; }
    SQLHDBC get() const { return m_dbc; }

    // A connection attribute that takes a number; the driver's text when it
    // refuses, else an empty text.
    std::string setAttribute(SQLINTEGER attribute, SQLULEN value);

    // Connects with `text` through SQLDriverConnectW, never prompting. The
    // driver's text when it refuses, else an empty text. What the driver
    // gives back (the text completed, password and all) is wiped unread.
    std::string connect(const std::u16string &text);

    // The driver's records on the connection handle.
    OdbcDiagnostics diagnosticRecords() const;

  private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};
