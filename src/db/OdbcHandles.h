#pragma once

#include <QString>

#include <sql.h>

// The diagnostic records of `handle`, joined by blanks; `firstState`, when
// given, receives the first record's SQLSTATE.
QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QString *firstState = nullptr);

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
    QString setAttribute(SQLINTEGER attribute, SQLULEN value);

    // Connects with `text` through SQLDriverConnectW, never prompting. The
    // driver's text when it refuses, else an empty text. What the driver
    // gives back (the text completed, password and all) is wiped unread.
    QString connect(const QString &text);

    // The driver's records on the connection handle.
    QString diagnostics() const;

  private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};
