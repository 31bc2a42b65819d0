#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// The T-SQL server that scripts/test-tsql starts (Babelfish for PostgreSQL,
// which speaks SQL Server's wire protocol and dialect), as its environment
// names it: SCAFFOLDING_TSQL_PORT (TDS on 127.0.0.1), SCAFFOLDING_TSQL_USER
// and SCAFFOLDING_TSQL_PASSWORD (a sysadmin).
namespace TsqlServer {

// Whether the variables are set; otherwise `why` says how to start the server.
bool running(QString *why = nullptr);

int port();
QString user();
QString password();
// The server as a ServerName in the settings file: "127.0.0.1,PORT".
QString address();

// A "RerAzeViv.ini" for this server with these values as they stand in the
// file (quotes around a whole value keep its blanks and are not part of it).
QByteArray settingsFile(const QByteArray &userInFile, const QByteArray &passwordInFile);
// The same for the server's own login.
QByteArray settingsFile();

// `text` as a T-SQL Unicode literal, N'...' with its quotes doubled.
QString literal(const QString &text);
// `name` as a T-SQL delimited identifier, [...] with its ']' doubled.
QString identifier(const QString &name);

} // namespace TsqlServer

// One session on the T-SQL server by the tests' own path, Qt's ODBC driver
// (QODBC) over FreeTDS, never through the tool's database layer: the tests
// prepare the tables and check what the tool wrote here, in T-SQL on the
// server. Call ensureFreeTdsRegistered() first.
class TsqlSession
{
  public:
    // As the server's own login, in `database`.
    explicit TsqlSession(const QString &database = QStringLiteral("ZevuvezAdeVI"));
    ~TsqlSession();
    TsqlSession(const TsqlSession &) = delete;
    TsqlSession &operator=(const TsqlSession &) = delete;

    bool isOpen() const;
    QString lastError() const;

    // Runs one batch, with `values` bound to its '?' in order.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or an invalid value (lastError says why).
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // The first column of every row as text, or the error as the only line.
    QStringList column(const QString &sql);
    // The number of rows of `table`, or -1 when it cannot be read.
    int count(const QString &table);

    // The ODBC driver's own version (SQL_DRIVER_VER), "01.03.0017" for
    // FreeTDS 1.3.17; empty when it cannot be asked.
    QString driverVersion() const;

    // Drops Users, ObjectTbl and BackObjectTbl (with whatever a test hung on
    // them) and makes them again as tests/tsql/schema.sql has them, with
    // user01 and userid of `userIdType`.
    bool recreateTables(const QString &userIdType = QStringLiteral("int"));

  private:
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_error;
};

// Fails the calling test (QFAIL) when the server's variables are not set: a
// database test never skips.
#define REQUIRE_TSQL_SERVER()                                                                      \
    do {                                                                                           \
        QString why_;                                                                              \
        if (!TsqlServer::running(&why_))                                                           \
            QFAIL(qPrintable(why_));                                                               \
    } while (false)

// Opens a session as `name`, with the three tables made afresh (user01 and
// userid int); fails the calling test when it cannot.
#define FRESH_TSQL_TABLES(name)                                                                    \
    REQUIRE_TSQL_SERVER();                                                                         \
    TsqlSession name;                                                                              \
    QVERIFY2(name.isOpen() && name.recreateTables(), qPrintable(name.lastError()))
