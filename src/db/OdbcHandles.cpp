#include "db/OdbcHandles.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "platform/WipeMemory.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {

// SQL Server's number for a deadlock victim.
constexpr SQLINTEGER sqlServerDeadlockVictim = 1205;
// SQL Server's number for a lock request that ran out of its LOCK_TIMEOUT.
constexpr SQLINTEGER sqlServerLockTimeout = 1222;

// A record that says the server gave this transaction up for another's sake.
// PostgreSQL and SQL Server say so by SQLSTATE (40001 serialization failure,
// 40P01 deadlock) or by SQL Server's number; Babelfish passes PostgreSQL's
// errors on under a number of its own and SQLSTATE 42000, with PostgreSQL's text.
bool isLostToAnotherSession(const std::string &state, SQLINTEGER nativeError,
                            const std::string &text)
{
    return state == "40001" || state == "40P01" || nativeError == sqlServerDeadlockVictim ||
           text.find("could not serialize access") != std::string::npos ||
           text.find("deadlock detected") != std::string::npos;
}

// A record of a statement the server stopped at its lock time limit:
// PostgreSQL's lock_not_available (55P03), SQL Server's 1222, and Babelfish's
// PostgreSQL text under a number of its own.
bool isLockWaitEnded(const std::string &state, SQLINTEGER nativeError, const std::string &text)
{
    return state == "55P03" || nativeError == sqlServerLockTimeout ||
           text.find("due to lock timeout") != std::string::npos;
}

} // namespace

const SQLWCHAR *odbcWide(const std::u16string &text)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    return reinterpret_cast<const SQLWCHAR *>(text.c_str());
}

std::u16string fromOdbcWide(const SQLWCHAR *text, std::size_t units)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text), units);
}

OdbcDiagnostics odbcDiagnosticRecords(SQLSMALLINT handleType, SQLHANDLE handle)
{
    OdbcDiagnostics d;
    std::vector<std::string> texts;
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
        const std::string stateText = Utf::toUtf8(fromOdbcWide(state, SQL_SQLSTATE_SIZE));
        if (record == 1)
            d.firstState = stateText;
        const std::size_t units =
            std::clamp<std::size_t>(std::size_t(std::max<SQLSMALLINT>(length, 0)), 0,
                                    text.size() - 1);
        texts.emplace_back(Text::trimmed(Utf::toUtf8(fromOdbcWide(text.data(), units))));
        if (isLostToAnotherSession(stateText, nativeError, texts.back()))
            d.lostToAnotherSession = true;
        if (isLockWaitEnded(stateText, nativeError, texts.back()))
            d.lockWaitEnded = true;
    }
    d.text = texts.empty() ? "The ODBC driver refused the request without describing why"
                           : Text::join(texts, " ");
    return d;
}

std::string odbcInfoText(SQLHDBC connection, SQLUSMALLINT item)
{
    std::array<SQLWCHAR, 256> text{};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(connection, item, text.data(), SQLSMALLINT(sizeof text), &bytes)))
        return {};
    const std::size_t units =
        std::clamp<std::size_t>(std::size_t(std::max<SQLSMALLINT>(bytes, 0)) / 2, 0,
                                text.size() - 1);
    return Utf::toUtf8(fromOdbcWide(text.data(), units));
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

std::string OdbcConnectionHandle::setAttribute(SQLINTEGER attribute, SQLULEN value)
{
    const SQLRETURN r =
        SQLSetConnectAttrW(m_dbc, attribute, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER);
    return SQL_SUCCEEDED(r) ? std::string() : diagnosticRecords().text;
}

std::string OdbcConnectionHandle::connect(const std::u16string &text)
{
    std::vector<SQLWCHAR> completed(1024, 0);
    SQLSMALLINT completedLength = 0;
    const SQLSMALLINT length = text.size() <= SHRT_MAX ? SQLSMALLINT(text.size()) : SQL_NTS;
    const SQLRETURN r = SQLDriverConnectW(m_dbc, nullptr, const_cast<SQLWCHAR *>(odbcWide(text)),
                                          length, completed.data(), SQLSMALLINT(completed.size()),
                                          &completedLength, SQL_DRIVER_NOPROMPT);
    wipeMemory(completed.data(), completed.size() * sizeof(SQLWCHAR));
    if (!SQL_SUCCEEDED(r))
        return diagnosticRecords().text;
    m_connected = true;
    return {};
}

OdbcDiagnostics OdbcConnectionHandle::diagnosticRecords() const
{
    return odbcDiagnosticRecords(SQL_HANDLE_DBC, m_dbc);
}
