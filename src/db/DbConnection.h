#pragma once

#include "db/OdbcHandles.h"

#include <QString>
#include <QStringList>

#include <sql.h>

#include <memory>

enum class IsolationLevel { ReadCommitted, RepeatableRead, Serializable };

// One open ODBC connection, held through std::shared_ptr so that several
// components can share it. The tool holds the connection itself, through
// unixODBC: the connection text it builds reaches the driver as it is.
class DbConnection
{
  public:
    // Parses the OLE DB connection string, translates it to ODBC and connects.
    // Throws DbError, without a component's name before the text, on a
    // malformed string, an unsupported provider, a missing login name, a
    // value the driver cannot carry or a refused connection; a refusal ends
    // with what was tried ("(tried SQL Server at db01 port 1433 through
    // FreeTDS)"). No text holds the password or the connection text.
    static std::shared_ptr<DbConnection> open(const QString &oleDbConnectionString);

    // What open() would try for the string, without connecting: "SQL Server at
    // db01 port 1433 through FreeTDS", "ODBC data source Accounting (driver
    // PostgreSQL Unicode)". Throws DbError as open() does before it connects.
    static QString describeTarget(const QString &oleDbConnectionString);

    ~DbConnection(); // rolls back a transaction still open, then closes
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    void begin(IsolationLevel level);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // The ODBC connection handle, for statements on this connection; it
    // lives as long as the connection.
    SQLHDBC handle() const { return m_handle->get(); }

    // The driver's text of its diagnostic records, fit to be shown: see
    // driverErrorText().
    QString describe(const QString &diagnostics) const;

  private:
    explicit DbConnection(QString password);

    // Throws DbError with the driver's text of the connection's records.
    [[noreturn]] void failWithDiagnostics() const;

    QString m_password; // kept only to recognise it where a driver echoes it
    // psqlODBC's log folder when its log is to stay off, and the logs of this
    // process that were there before: see psqlOdbcLogFolder().
    QString m_driverLogFolder;
    QStringList m_driverLogsBefore;
    // Let go of before the driver's logs are looked at: its last line comes at the disconnect.
    std::unique_ptr<OdbcConnectionHandle> m_handle;
    bool m_inTransaction = false;
};

// Rolls back on destruction unless commit() was called. Errors in starting and
// committing it read "<componentName>: <text>", as the components' own do.
class DbTransaction
{
  public:
    DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level,
                  QString componentName = {});
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    void commit();

  private:
    std::shared_ptr<DbConnection> m_connection;
    QString m_componentName;
    bool m_done = false;
};
