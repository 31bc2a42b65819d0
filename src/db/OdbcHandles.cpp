#include "db/OdbcHandles.h"

#include <QStringList>

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// SQL Server's number for a deadlock victim.
constexpr SQLINTEGER sqlServerDeadlockVictim = 1205;

// A record that says the server gave this transaction up for another's sake.
// PostgreSQL and SQL Server say so by SQLSTATE (40001 serialization failure,
// 40P01 deadlock) or by SQL Server's number; Babelfish passes PostgreSQL's
// errors on under a number of its own and SQLSTATE 42000, with PostgreSQL's text.
bool isLostToAnotherSession(const QString &state, SQLINTEGER nativeError, const QString &text)
{
    return state == u"40001" || state == u"40P01" || nativeError == sqlServerDeadlockVictim ||
           text.contains(QLatin1StringView("could not serialize access")) ||
           text.contains(QLatin1StringView("deadlock detected"));
}

// SQL Server's number for a lock request that ran out of its LOCK_TIMEOUT.
constexpr SQLINTEGER sqlServerLockTimeout = 1222;

// A record of a statement the server stopped at its lock time limit:
// PostgreSQL's lock_not_available (55P03), SQL Server's 1222, and Babelfish's
// PostgreSQL text under a number of its own.
bool isLockWaitEnded(const QString &state, SQLINTEGER nativeError, const QString &text)
{
    return state == u"55P03" || nativeError == sqlServerLockTimeout ||
           text.contains(QLatin1StringView("due to lock timeout"));
}

} // namespace

OdbcDiagnostics odbcDiagnosticRecords(SQLSMALLINT handleType, SQLHANDLE handle)
{
    OdbcDiagnostics d;
    QStringList texts;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        // Some messages are longer than ODBC's usual limit (libpq's with
        // their hints): the record's length is asked first.
        SQLRETURN r =
            SQLGetDiagRecW(handleType, handle, record, state, &nativeError, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        std::vector<SQLWCHAR> text(std::size_t(std::max<SQLSMALLINT>(length, 0)) + 1, 0);
        r = SQLGetDiagRecW(handleType, handle, record, state, &nativeError, text.data(),
                           SQLSMALLINT(text.size()), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        const QString stateText(reinterpret_cast<const QChar *>(state), SQL_SQLSTATE_SIZE);
        if (record == 1)
            d.firstState = stateText;
        const qsizetype units = std::clamp<qsizetype>(length, 0, qsizetype(text.size()) - 1);
        texts.append(QString(reinterpret_cast<const QChar *>(text.data()), units).trimmed());
        if (isLostToAnotherSession(stateText, nativeError, texts.back()))
            d.lostToAnotherSession = true;
        if (isLockWaitEnded(stateText, nativeError, texts.back()))
            d.lockWaitEnded = true;
    }
    d.text = texts.isEmpty()
                 ? QStringLiteral("The ODBC driver refused the request without describing why")
                 : texts.join(u' ');
    return d;
}

QString odbcInfoText(SQLHDBC connection, SQLUSMALLINT item)
{
    std::array<SQLWCHAR, 256> text{};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(connection, item, text.data(), SQLSMALLINT(sizeof text), &bytes)))
        return {};
    const qsizetype units = std::clamp<qsizetype>(bytes / 2, 0, qsizetype(text.size()) - 1);
    return QString(reinterpret_cast<const QChar *>(text.data()), units);
}

QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QString *firstState)
{
    OdbcDiagnostics d = odbcDiagnosticRecords(handleType, handle);
    if (firstState)
        *firstState = d.firstState;
    return d.text;
}

OdbcConnectionHandle::OdbcConnectionHandle()
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
        m_env = SQL_NULL_HENV;
        return;
    }
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)))
        m_dbc = SQL_NULL_HDBC;
}

OdbcConnectionHandle::~OdbcConnectionHandle()
{
    if (m_connected)
        SQLDisconnect(m_dbc);
    if (m_dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    if (m_env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

QString OdbcConnectionHandle::setAttribute(SQLINTEGER attribute, SQLULEN value)
{
    const SQLRETURN r =
        SQLSetConnectAttrW(m_dbc, attribute, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER);
    return SQL_SUCCEEDED(r) ? QString() : diagnostics();
}

QString OdbcConnectionHandle::connect(const QString &text)
{
    std::vector<SQLWCHAR> completed(1024, 0);
    SQLSMALLINT completedLength = 0;
    const SQLSMALLINT length = text.size() <= SHRT_MAX ? SQLSMALLINT(text.size()) : SQL_NTS;
    const SQLRETURN r = SQLDriverConnectW(
        m_dbc, nullptr, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16())),
        length, completed.data(), SQLSMALLINT(completed.size()), &completedLength,
        SQL_DRIVER_NOPROMPT);
    explicit_bzero(completed.data(), completed.size() * sizeof(SQLWCHAR));
    if (!SQL_SUCCEEDED(r))
        return diagnostics();
    m_connected = true;
    return {};
}

QString OdbcConnectionHandle::diagnostics() const
{
    return odbcDiagnostics(SQL_HANDLE_DBC, m_dbc);
}

OdbcDiagnostics OdbcConnectionHandle::diagnosticRecords() const
{
    return odbcDiagnosticRecords(SQL_HANDLE_DBC, m_dbc);
}
