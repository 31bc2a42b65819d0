#include "db/OdbcHandles.h"

#include <QStringList>

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QString *firstState)
{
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
        if (record == 1 && firstState)
            *firstState = QString(reinterpret_cast<const QChar *>(state), SQL_SQLSTATE_SIZE);
        const qsizetype units = std::clamp<qsizetype>(length, 0, qsizetype(text.size()) - 1);
        texts.append(QString(reinterpret_cast<const QChar *>(text.data()), units).trimmed());
    }
    if (texts.isEmpty())
        return QStringLiteral("The ODBC driver refused the request without describing why");
    return texts.join(u' ');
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
