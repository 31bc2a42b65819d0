#include "DbConnection.h"

#include "DbError.h"
#include "DriverMessages.h"
#include "OdbcConnectText.h"
#include "OdbcHandles.h"
#include "OleDbConnectionString.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>

#include <sql.h>
#include <sqlext.h>

namespace {

const QString odbcDriverName = QStringLiteral("QODBC");
// A dead or unreachable server must fail in reasonable time, not after the
// driver's default of minutes.
const QString connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15");

QAtomicInt connectionCounter;

QString nextConnectionName()
{
    return QStringLiteral("scaffolding-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
}

SQLULEN odbcIsolation(IsolationLevel level)
{
    switch (level) {
    case IsolationLevel::ReadCommitted:
        return SQL_TXN_READ_COMMITTED;
    case IsolationLevel::RepeatableRead:
        return SQL_TXN_REPEATABLE_READ;
    case IsolationLevel::Serializable:
        return SQL_TXN_SERIALIZABLE;
    }
    return SQL_TXN_READ_COMMITTED;
}

} // namespace

std::shared_ptr<DbConnection> DbConnection::open(const QString &oleDbConnectionString)
{
    silenceSqlDriverWarnings();
    const OleDbConnectionString settings = OleDbConnectionString::parse(oleDbConnectionString);
    const OdbcInventory inventory = OdbcInventory::query();
    const QString databaseName = qtOdbcDatabaseName(odbcConnectText(settings, inventory) +
                                                    odbcDriverTerms(settings, inventory));

    std::shared_ptr<DbConnection> connection(
        new DbConnection(nextConnectionName(), settings.password));
    QSqlDatabase &db = connection->m_db;
    db = QSqlDatabase::addDatabase(odbcDriverName, connection->m_connectionName);
    db.setDatabaseName(databaseName);
    db.setConnectOptions(connectOptions);
    if (!db.open())
        throw DbError(connection->describe(db.lastError()));
    return connection;
}

DbConnection::DbConnection(QString connectionName, QString password)
    : m_connectionName(std::move(connectionName)), m_password(std::move(password))
{}

DbConnection::~DbConnection()
{
    rollback();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void DbConnection::begin(IsolationLevel level)
{
    if (m_inTransaction)
        throw DbError(QStringLiteral("A transaction is already open on this connection"));
    const SQLHDBC dbc = odbcHandle(m_db.driver()->handle());
    if (!dbc)
        throw DbError(QStringLiteral("The database driver gives no ODBC connection handle"));
    const SQLRETURN r =
        SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                          reinterpret_cast<SQLPOINTER>(odbcIsolation(level)), SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(r))
        throw DbError(cleanDriverText(odbcDiagnostics(SQL_HANDLE_DBC, dbc), m_password));
    if (!m_db.transaction())
        throw DbError(describe(m_db.lastError()));
    m_inTransaction = true;
}

void DbConnection::commit()
{
    if (!m_inTransaction)
        throw DbError(QStringLiteral("No transaction is open on this connection"));
    if (!m_db.commit())
        throw DbError(describe(m_db.lastError()));
    m_inTransaction = false;
}

void DbConnection::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_db.rollback();
}

QString DbConnection::describe(const QSqlError &error) const
{
    return driverErrorText(error, m_password);
}

DbTransaction::DbTransaction(std::shared_ptr<DbConnection> connection, IsolationLevel level)
    : m_connection(std::move(connection))
{
    m_connection->begin(level);
}

DbTransaction::~DbTransaction()
{
    if (!m_done)
        m_connection->rollback();
}

void DbTransaction::commit()
{
    m_connection->commit();
    m_done = true;
}
