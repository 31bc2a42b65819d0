#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

class QSqlError;

enum class IsolationLevel { ReadCommitted, RepeatableRead, Serializable };

// One open ODBC connection, held through std::shared_ptr so that several
// components can share it.
class DbConnection
{
  public:
    // Parses the OLE DB connection string, translates it to ODBC and connects.
    // Throws DbError, without a component's name before the text, on a
    // malformed string, an unsupported provider or a refused connection.
    static std::shared_ptr<DbConnection> open(const QString &oleDbConnectionString);

    ~DbConnection(); // rolls back a transaction still open, then closes
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    void begin(IsolationLevel level);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    QSqlDatabase database() const { return m_db; }

    // The driver's text for `error`, fit to be shown: see driverErrorText().
    QString describe(const QSqlError &error) const;

  private:
    DbConnection(QString connectionName, QString password);

    QString m_connectionName;
    QString m_password; // kept only to blot it out of driver texts
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};

// Rolls back on destruction unless commit() was called.
class DbTransaction
{
  public:
    DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    void commit();

  private:
    std::shared_ptr<DbConnection> m_connection;
    bool m_done = false;
};
