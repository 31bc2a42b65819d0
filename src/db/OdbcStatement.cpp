#include "db/OdbcStatement.h"

#include "base/Text.h"
#include "base/Utf.h"
#include "db/OdbcHandles.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// SQL Server's own types beyond ODBC's list, as its drivers report them.
constexpr SQLSMALLINT sqlServerTime2 = -154;
constexpr SQLSMALLINT sqlServerTimestampOffset = -155;

// Texts up to this length go as a variable-length text, longer ones as a long text.
constexpr std::size_t longestShortText = 4000;

// The statement's diagnostic records as a failure, with the first SQLSTATE.
OdbcFailure failureOf(SQLHSTMT statement)
{
    OdbcDiagnostics d = odbcDiagnosticRecords(SQL_HANDLE_STMT, statement);
    return OdbcFailure(std::move(d.firstState), std::move(d.text), d.lostToAnotherSession,
                       d.lockWaitEnded);
}

enum class ReadAs { Bit, Short, BigInt, Float, Double, Text, Bytes, Exact, Unsupported };

ReadAs readAs(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
        return ReadAs::Bit;
    case SQL_TINYINT:
        return ReadAs::Short;
    // Read as 64 bits whatever the column claims: SQLite's driver describes
    // every INTEGER column as 32 bits and cuts larger values without a word.
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return ReadAs::BigInt;
    case SQL_REAL:
        return ReadAs::Float;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return ReadAs::Double;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return ReadAs::Text;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return ReadAs::Bytes;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_GUID:
    case sqlServerTime2:
    case sqlServerTimestampOffset:
        return ReadAs::Exact;
    default:
        return ReadAs::Unsupported;
    }
}

// Drivers that speak the older ODBC describe dates and times with the older
// codes; parameters take the current ones.
SQLSMALLINT parameterType(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
        return SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    default:
        return sqlType;
    }
}

// A floating-point column is carried in binary, bit for bit. A driver may
// also report a type of fixed point that way (PostgreSQL's money through
// psqlODBC), whose values a double would round: only the floating-point
// types by name go that way.
bool isFloatingPointTypeName(const std::string &name)
{
    const std::string type(Text::trimmed(name));
    if (type.empty())
        return true;
    for (const char *n : {"float", "float4", "float8", "real", "double", "double precision"}) {
        if (Text::equalsIgnoringCase(type, n))
            return true;
    }
    return false;
}

ReadAs readAs(const OdbcStatement::Column &column, bool floatsExact)
{
    const ReadAs kind = readAs(column.sqlType);
    if ((kind == ReadAs::Float || kind == ReadAs::Double) &&
        (!floatsExact || !isFloatingPointTypeName(column.typeName)))
        return ReadAs::Unsupported;
    return kind;
}

// SQLite's driver hands out every value through SQLite's text of it, which
// gives a floating-point number only 15 digits: 0.1 + 0.2 would come back as
// 0.3. Its floating-point columns cannot make the trip unchanged.
bool driverKeepsFloatsExact(const std::string &driverName)
{
    return !Text::containsIgnoringCase(driverName, "sqlite");
}

// SQL Server reads the text of a date, a time, a datetime2 or a
// datetimeoffset exactly, whatever the session's date format (it reads
// "yyyy-mm-dd" that way for these types). FreeTDS's own conversion of such a
// text, when it is declared as a date, does not: it wrote 0001-01-01 as
// 2001-01-01 and 1582-10-10 as 1900-10-10, and it takes no offset at all
// ("Invalid character value for cast ..."). Binding the date as a
// structure is no better (FreeTDS sent 1582-10-10 as 1582-10-11). So to SQL
// Server these values go as text, and the server converts the text to the
// column's type. datetime and smalldatetime keep their type: the server
// would read their text by the session's date format (dmy for a British
// login), and the driver's conversion is exact in their range, from 1753.
bool sentAsTextToSqlServer(const ExactValue &value)
{
    switch (value.sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case sqlServerTime2:
    case sqlServerTimestampOffset:
        return true;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return Text::equalsIgnoringCase(value.typeName, "datetime2");
    default:
        return false;
    }
}

// FreeTDS writes a year before 1000 with fewer digits ("1-01-01" for
// 0001-01-01), which a server reading the text back takes for a two-digit
// year. Four digits say what the value is.
std::u16string withFourDigitYear(std::u16string text)
{
    const std::size_t dash = text.find(u'-');
    if (dash == std::u16string::npos || dash < 1 || dash > 3)
        return text;
    for (std::size_t i = 0; i < dash; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return text;
    }
    return text.insert(0, 4 - dash, u'0');
}

bool isSqlServerDate(SQLSMALLINT sqlType)
{
    return sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE || sqlType == SQL_TIMESTAMP ||
           sqlType == SQL_TYPE_TIMESTAMP || sqlType == sqlServerTimestampOffset;
}

// One parameter's value in the form SQLBindParameter takes, alive until the
// next execute.
struct Bound
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT decimalDigits = 0;
    std::vector<char> buffer;
    SQLLEN indicator = SQL_NULL_DATA;
};

template <typename T> std::vector<char> rawBytes(T value)
{
    std::vector<char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

Bound textBound(const std::u16string &text, bool isNull, SQLSMALLINT sqlType, SQLULEN columnSize,
                SQLSMALLINT digits)
{
    Bound b;
    b.cType = SQL_C_WCHAR;
    b.sqlType = sqlType;
    b.columnSize = std::max<SQLULEN>(columnSize, 1);
    b.decimalDigits = digits;
    if (!isNull) {
        b.buffer.resize(text.size() * 2);
        // An empty text may have no storage at all: memcpy wants a pointer even for 0 bytes.
        if (!text.empty())
            std::memcpy(b.buffer.data(), text.data(), b.buffer.size());
        b.indicator = SQLLEN(b.buffer.size());
    }
    return b;
}

template <typename T> Bound fixedBound(SQLSMALLINT cType, SQLSMALLINT sqlType, const DbValue &v)
{
    Bound b;
    b.cType = cType;
    b.sqlType = sqlType;
    b.columnSize = sizeof(T);
    b.buffer = rawBytes<T>(v.isNull() ? T{} : T(v.as<T>()));
    b.indicator = v.isNull() ? SQL_NULL_DATA : SQLLEN(sizeof(T));
    return b;
}

Bound bound(const DbValue &value, bool serverConvertsDates)
{
    using Kind = DbValue::Kind;
    switch (value.kind()) {
    case Kind::None: {
        Bound b; // an untyped Null
        b.buffer.assign(1, '\0');
        return b;
    }
    case Kind::Bool: {
        Bound b;
        b.cType = SQL_C_BIT;
        b.sqlType = SQL_BIT;
        b.columnSize = 1;
        b.buffer = rawBytes<unsigned char>(!value.isNull() && value.as<bool>() ? 1 : 0);
        b.indicator = value.isNull() ? SQL_NULL_DATA : 1;
        return b;
    }
    case Kind::Int16:
        return fixedBound<std::int16_t>(SQL_C_SSHORT, SQL_SMALLINT, value);
    case Kind::Int32:
        return fixedBound<std::int32_t>(SQL_C_SLONG, SQL_INTEGER, value);
    case Kind::Int64:
        return fixedBound<std::int64_t>(SQL_C_SBIGINT, SQL_BIGINT, value);
    case Kind::UInt64:
        return fixedBound<std::uint64_t>(SQL_C_UBIGINT, SQL_BIGINT, value);
    case Kind::Float:
        return fixedBound<float>(SQL_C_FLOAT, SQL_REAL, value);
    case Kind::Double:
        return fixedBound<double>(SQL_C_DOUBLE, SQL_DOUBLE, value);
    case Kind::Text: {
        const std::u16string &text = value.as<std::u16string>();
        return textBound(text, value.isNull(),
                         text.size() > longestShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                         SQLULEN(text.size()), 0);
    }
    case Kind::Bytes: {
        Bound b;
        b.cType = SQL_C_BINARY;
        b.sqlType = SQL_LONGVARBINARY;
        if (!value.isNull()) {
            const ::Bytes &bytes = value.as<::Bytes>();
            b.buffer.assign(bytes.begin(), bytes.end());
            b.indicator = SQLLEN(b.buffer.size());
        }
        b.columnSize = std::max<SQLULEN>(SQLULEN(b.buffer.size()), 1);
        return b;
    }
    case Kind::Exact: {
        const ExactValue &exact = value.as<ExactValue>();
        if (serverConvertsDates && sentAsTextToSqlServer(exact))
            return textBound(exact.text, value.isNull(), SQL_WVARCHAR, SQLULEN(exact.text.size()),
                             0);
        return textBound(exact.text, value.isNull(), parameterType(exact.sqlType),
                         exact.columnSize, exact.decimalDigits);
    }
    }
    throw OdbcFailure({}, "A value of an unknown kind cannot be sent to the database");
}

// Every value of one parameter over the sets of an array, side by side in
// one buffer as column-wise binding reads them. The driver keeps the buffer's
// address from one execution to the next, so it is never reallocated.
struct BoundColumn
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT decimalDigits = 0;
    SQLLEN elementSize = 1;
    std::vector<char> buffer;
    std::vector<SQLLEN> indicators;
};

bool sameColumnShape(const BoundColumn &a, const BoundColumn &b)
{
    return a.cType == b.cType && a.sqlType == b.sqlType && a.columnSize == b.columnSize &&
           a.decimalDigits == b.decimalDigits && a.elementSize == b.elementSize;
}

bool isText(SQLSMALLINT sqlType)
{
    return sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// The driver takes one C type and one SQL type per column: nothing when the
// values differ in kind (a text column may mix short and long texts, which
// then all go as long ones). A single value is a column of one.
std::optional<BoundColumn> boundColumn(const std::vector<DbValue> &values,
                                       bool serverConvertsDates)
{
    std::vector<Bound> each;
    each.reserve(values.size());
    for (const DbValue &value : values)
        each.push_back(bound(value, serverConvertsDates));
    if (each.empty())
        return std::nullopt;
    const Bound &first = each.front();
    BoundColumn column;
    column.cType = first.cType;
    column.sqlType = first.sqlType;
    column.columnSize = first.columnSize;
    column.decimalDigits = first.decimalDigits;
    column.elementSize = SQLLEN(first.buffer.size());
    if (each.size() > 1) {
        // The driver finds each element of an array a whole stride on: an
        // element takes at least a byte, even where every value is empty, and
        // the column's digits are never fewer than none.
        column.decimalDigits = std::max<SQLSMALLINT>(column.decimalDigits, 0);
        column.elementSize = std::max<SQLLEN>(column.elementSize, 1);
    }
    for (const Bound &b : each) {
        if (b.cType != column.cType)
            return std::nullopt;
        if (b.sqlType != column.sqlType) {
            if (!isText(b.sqlType) || !isText(column.sqlType))
                return std::nullopt;
            column.sqlType = SQL_WLONGVARCHAR;
        }
        column.columnSize = std::max(column.columnSize, b.columnSize);
        column.decimalDigits = std::max(column.decimalDigits, b.decimalDigits);
        column.elementSize = std::max(column.elementSize, SQLLEN(b.buffer.size()));
    }
    // A byte even for a single empty value: the bound address must be a real one.
    column.buffer.assign(std::max<std::size_t>(std::size_t(column.elementSize) * each.size(), 1),
                         '\0');
    column.indicators.reserve(each.size());
    for (std::size_t i = 0; i < each.size(); ++i) {
        const Bound &b = each[i];
        std::copy(b.buffer.cbegin(), b.buffer.cend(),
                  column.buffer.begin() + std::ptrdiff_t(i) * column.elementSize);
        column.indicators.push_back(b.indicator);
    }
    return column;
}

// A call that returned SQL_SUCCESS_WITH_INFO may still carry an error: a
// statement of a batch that failed while the rest of the batch went on.
// Every SQLSTATE outside class 01 (warnings) is one.
bool carriesError(SQLHSTMT statement)
{
    for (SQLSMALLINT record = 1;; ++record) {
        std::array<SQLWCHAR, SQL_SQLSTATE_SIZE + 1> state{};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state.data(),
                                           &nativeError, nullptr, 0, &length);
        if (r == SQL_NO_DATA || r == SQL_ERROR || r == SQL_INVALID_HANDLE)
            return false;
        if (!(state[0] == u'0' && (state[1] == u'1' || state[1] == u'0')))
            return true;
    }
}

} // namespace

OdbcFailure::OdbcFailure(std::string state, std::string text, bool lostToAnotherSession,
                         bool lockWaitEnded)
    : std::runtime_error(text), m_state(std::move(state)), m_text(std::move(text)),
      m_lostToAnotherSession(lostToAnotherSession), m_lockWaitEnded(lockWaitEnded)
{}

bool OdbcFailure::isTimeout() const
{
    return m_state == "HYT00" || m_state == "HYT01";
}

bool OdbcFailure::isConnectionLost() const
{
    return m_state.rfind("08", 0) == 0;
}

// The parameters as the driver has them bound: it reads the buffers at each
// execution, so a next execution of the same shape only refills them. Binding
// anew costs FreeTDS a round trip (it unprepares and prepares the text again),
// and one more on each execution of a single row.
struct OdbcStatement::Bindings
{
    std::vector<BoundColumn> columns;
    std::vector<int> markerColumns; // marker i takes columns[markerColumns[i]]
    SQLULEN sets = 1;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = 0;

    bool sameShape(const Bindings &other) const
    {
        if (sets != other.sets || markerColumns != other.markerColumns ||
            columns.size() != other.columns.size())
            return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!sameColumnShape(columns[i], other.columns[i]))
                return false;
        }
        return true;
    }
};

OdbcStatement::OdbcStatement(SQLHDBC connection, std::shared_ptr<const void> owner)
    : m_driverName(odbcInfoText(connection, SQL_DRIVER_NAME)),
      m_dbmsName(odbcInfoText(connection, SQL_DBMS_NAME)),
      m_serverConvertsDates(m_dbmsName == sqlServerDbmsName),
      m_floatsExact(driverKeepsFloatsExact(m_driverName)), m_owner(std::move(owner))
{
    const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_statement);
    if (!SQL_SUCCEEDED(r)) {
        m_statement = SQL_NULL_HSTMT;
        throw OdbcFailure({}, "The ODBC driver could not make a statement handle");
    }
}

OdbcStatement::~OdbcStatement()
{
    if (m_statement != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
}

void OdbcStatement::check(SQLRETURN r) const
{
    if (!SQL_SUCCEEDED(r))
        throw failureOf(m_statement);
}

void OdbcStatement::prepare(const std::string &sql)
{
    const std::u16string text = Utf::toUtf16(sql);
    check(SQLPrepareW(m_statement, const_cast<SQLWCHAR *>(odbcWide(text)), SQLINTEGER(text.size())));
}

void OdbcStatement::executeDirect(const std::string &sql)
{
    forgetBindings();
    SQLFreeStmt(m_statement, SQL_CLOSE);
    m_columns.clear();
    const std::u16string text = Utf::toUtf16(sql);
    readEveryResult(SQLExecDirectW(m_statement, const_cast<SQLWCHAR *>(odbcWide(text)),
                                   SQLINTEGER(text.size())));
}

void OdbcStatement::readEveryResult(SQLRETURN executed)
{
    const auto checkResult = [this](SQLRETURN r) {
        if (r == SQL_NO_DATA)
            return;
        check(r);
        if (r == SQL_SUCCESS_WITH_INFO && carriesError(m_statement))
            throw failureOf(m_statement);
    };
    checkResult(executed);
    for (;;) {
        const SQLRETURN r = SQLMoreResults(m_statement);
        if (r == SQL_NO_DATA)
            break;
        checkResult(r);
    }
}

void OdbcStatement::setTimeout(int seconds)
{
    // A driver that has no time limit of its own says so with SQL_SUCCESS_WITH_INFO
    // (option value changed) or an error; either way the statement still runs.
    SQLSetStmtAttr(m_statement, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(seconds, 0))),
                   SQL_IS_UINTEGER);
}

void OdbcStatement::execute(const std::vector<DbValue> &values)
{
    auto fresh = std::make_unique<Bindings>();
    for (const DbValue &value : values) {
        fresh->markerColumns.push_back(int(fresh->columns.size()));
        fresh->columns.push_back(*boundColumn({value}, m_serverConvertsDates));
    }
    // One set is always taken.
    bindParameters(std::move(fresh));
    const SQLRETURN r = SQLExecute(m_statement);
    if (r != SQL_NO_DATA)
        check(r);
    describeResult();
}

void OdbcStatement::forgetBindings()
{
    SQLFreeStmt(m_statement, SQL_RESET_PARAMS);
    if (m_bindings && m_bindings->sets != 1) {
        SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    }
    m_bindings.reset();
}

bool OdbcStatement::bindParameters(std::unique_ptr<Bindings> fresh)
{
    SQLFreeStmt(m_statement, SQL_CLOSE);
    m_columns.clear();
    if (m_bindings && m_bindings->sameShape(*fresh)) {
        for (std::size_t i = 0; i < fresh->columns.size(); ++i) {
            BoundColumn &kept = m_bindings->columns[i];
            const BoundColumn &next = fresh->columns[i];
            std::copy(next.buffer.cbegin(), next.buffer.cend(), kept.buffer.begin());
            std::copy(next.indicators.cbegin(), next.indicators.cend(), kept.indicators.begin());
        }
        std::fill(m_bindings->status.begin(), m_bindings->status.end(),
                  SQLUSMALLINT(SQL_PARAM_UNUSED));
        m_bindings->processed = 0;
        return true;
    }

    forgetBindings();
    // Whatever fails from here leaves nothing bound.
    struct Undo
    {
        OdbcStatement &statement;
        bool done = false;
        ~Undo()
        {
            if (!done)
                statement.forgetBindings();
        }
    } undo{*this};
    m_bindings = std::move(fresh);
    Bindings &b = *m_bindings;
    if (b.sets != 1) {
        if (!SQL_SUCCEEDED(
                SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_BIND_TYPE,
                               reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_PARAM_BIND_BY_COLUMN)), 0)))
            return false;
        // A driver without arrays refuses the size or puts its own in place
        // (SQL_SUCCESS_WITH_INFO, "option value changed"): then nothing is run.
        if (SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMSET_SIZE,
                           reinterpret_cast<SQLPOINTER>(b.sets), 0) != SQL_SUCCESS)
            return false;
        SQLULEN taken = 0;
        if (!SQL_SUCCEEDED(
                SQLGetStmtAttr(m_statement, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) ||
            taken != b.sets)
            return false;
        b.status.assign(std::size_t(b.sets), SQL_PARAM_UNUSED);
        check(SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_STATUS_PTR, b.status.data(), 0));
        check(SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &b.processed, 0));
    }
    for (std::size_t i = 0; i < b.markerColumns.size(); ++i) {
        BoundColumn &c = b.columns.at(std::size_t(b.markerColumns[i]));
        check(SQLBindParameter(m_statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, c.cType,
                               c.sqlType, c.columnSize, c.decimalDigits, c.buffer.data(),
                               c.elementSize, c.indicators.data()));
    }
    undo.done = true;
    return true;
}

bool OdbcStatement::runsBatches(SQLHDBC connection)
{
    SQLUINTEGER batches = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfo(connection, SQL_BATCH_SUPPORT, &batches, sizeof batches, nullptr)))
        return false;
    return (batches & SQL_BS_ROW_COUNT_EXPLICIT) != 0;
}

bool OdbcStatement::executeSets(const std::vector<std::vector<DbValue>> &columns,
                                const std::vector<int> &markerColumns, std::size_t sets)
{
    if (sets < 1)
        return true;
    auto fresh = std::make_unique<Bindings>();
    fresh->sets = SQLULEN(sets);
    fresh->columns.reserve(columns.size());
    for (const std::vector<DbValue> &values : columns) {
        if (values.size() != sets)
            return false;
        std::optional<BoundColumn> column = boundColumn(values, m_serverConvertsDates);
        if (!column)
            return false;
        fresh->columns.push_back(std::move(*column));
    }
    fresh->markerColumns = markerColumns;
    if (!bindParameters(std::move(fresh)))
        return false;

    // One result per statement and set; an error may wait in any of them.
    readEveryResult(SQLExecute(m_statement));
    // A single set's failure was raised above; an array's may show only in
    // its status.
    const Bindings &b = *m_bindings;
    const bool allRan = b.processed == b.sets &&
                        std::none_of(b.status.cbegin(), b.status.cend(), [](SQLUSMALLINT s) {
                            return s == SQL_PARAM_ERROR || s == SQL_PARAM_UNUSED;
                        });
    if (b.sets > 1 && !allRan)
        throw OdbcFailure({}, "The ODBC driver ran " + std::to_string(b.processed) + " of " +
                                  std::to_string(sets) + " sets of values");
    return true;
}

void OdbcStatement::describeResult()
{
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(m_statement, &count));
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT nameLength = 0;
        Column column;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(m_statement, i, name.data(), SQLSMALLINT(name.size()), &nameLength,
                              &column.sqlType, &column.size, &column.decimalDigits, &nullable));
        column.name = Utf::toUtf8(fromOdbcWide(
            name.data(), std::clamp<std::size_t>(std::size_t(std::max<SQLSMALLINT>(nameLength, 0)),
                                                 0, name.size() - 1)));
        std::array<SQLWCHAR, 128> typeName{};
        SQLSMALLINT typeNameBytes = 0;
        if (SQL_SUCCEEDED(SQLColAttributeW(m_statement, i, SQL_DESC_TYPE_NAME, typeName.data(),
                                           SQLSMALLINT(sizeof typeName), &typeNameBytes, nullptr)))
            column.typeName = Utf::toUtf8(fromOdbcWide(
                typeName.data(),
                std::clamp<std::size_t>(std::size_t(std::max<SQLSMALLINT>(typeNameBytes, 0)) / 2,
                                        0, typeName.size() - 1)));
        m_columns.push_back(column);
    }
}

bool OdbcStatement::fetch()
{
    const SQLRETURN r = SQLFetch(m_statement);
    if (r == SQL_NO_DATA)
        return false;
    check(r);
    return true;
}

DbValue OdbcStatement::value(int column)
{
    const Column &c = m_columns.at(std::size_t(column));
    const SQLUSMALLINT number = SQLUSMALLINT(column + 1);

    const auto fixed = [&]<typename T>(SQLSMALLINT cType, DbValue::Kind kind, T) -> DbValue {
        T v{};
        SQLLEN indicator = 0;
        check(SQLGetData(m_statement, number, cType, &v, sizeof v, &indicator));
        if (indicator == SQL_NULL_DATA)
            return DbValue::null(kind);
        return DbValue(v);
    };
    // Long values come in pieces; a piece that fills the buffer is followed by more.
    const auto variable = [&](SQLSMALLINT cType, std::size_t terminator, bool *isNull) {
        std::vector<char> whole;
        std::array<char, 16384> piece;
        *isNull = false;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(m_statement, number, cType, piece.data(),
                                           SQLLEN(piece.size()), &indicator);
            if (r == SQL_NO_DATA)
                break;
            check(r);
            if (indicator == SQL_NULL_DATA) {
                *isNull = true;
                break;
            }
            const std::size_t room = piece.size() - terminator;
            if (indicator != SQL_NO_TOTAL && std::size_t(indicator) <= room) {
                whole.insert(whole.end(), piece.data(), piece.data() + indicator);
                break;
            }
            whole.insert(whole.end(), piece.data(), piece.data() + room);
        }
        return whole;
    };
    // Each unit as it stands: a leading U+FEFF or U+FFFE is a character like
    // any other, never a byte-order mark.
    const auto text = [&](bool *isNull) {
        const std::vector<char> bytes = variable(SQL_C_WCHAR, 2, isNull);
        std::u16string units(bytes.size() / 2, u'\0');
        if (!units.empty())
            std::memcpy(units.data(), bytes.data(), units.size() * 2);
        return units;
    };

    using Kind = DbValue::Kind;
    switch (readAs(c, m_floatsExact)) {
    case ReadAs::Bit: {
        unsigned char v = 0;
        SQLLEN indicator = 0;
        check(SQLGetData(m_statement, number, SQL_C_BIT, &v, sizeof v, &indicator));
        return indicator == SQL_NULL_DATA ? DbValue::null(Kind::Bool) : DbValue(v != 0);
    }
    case ReadAs::Short:
        return fixed(SQL_C_SSHORT, Kind::Int16, std::int16_t(0));
    case ReadAs::BigInt:
        return fixed(SQL_C_SBIGINT, Kind::Int64, std::int64_t(0));
    case ReadAs::Float:
        return fixed(SQL_C_FLOAT, Kind::Float, 0.0f);
    case ReadAs::Double:
        return fixed(SQL_C_DOUBLE, Kind::Double, 0.0);
    case ReadAs::Text: {
        bool isNull = false;
        std::u16string t = text(&isNull);
        return isNull ? DbValue::null(Kind::Text) : DbValue(std::move(t));
    }
    case ReadAs::Bytes: {
        bool isNull = false;
        const std::vector<char> bytes = variable(SQL_C_BINARY, 0, &isNull);
        if (isNull)
            return DbValue::null(Kind::Bytes);
        return DbValue(::Bytes(bytes.begin(), bytes.end()));
    }
    case ReadAs::Exact: {
        bool isNull = false;
        ExactValue exact;
        exact.text = text(&isNull);
        exact.sqlType = c.sqlType;
        exact.columnSize = c.size;
        exact.decimalDigits = c.decimalDigits;
        exact.typeName = c.typeName;
        if (isNull)
            return DbValue::null(std::move(exact));
        if (m_serverConvertsDates && isSqlServerDate(c.sqlType))
            exact.text = withFourDigitYear(std::move(exact.text));
        return DbValue(std::move(exact));
    }
    case ReadAs::Unsupported:
        break;
    }
    throw OdbcFailure({}, "The field '" + c.name + "' has the type '" +
                              (c.typeName.empty() ? std::string("?") : c.typeName) + "' (ODBC type " +
                              std::to_string(c.sqlType) +
                              "), which this tool cannot read and write back unchanged");
}

void OdbcStatement::closeCursor()
{
    SQLFreeStmt(m_statement, SQL_CLOSE);
}

void OdbcStatement::cancel()
{
    SQLCancel(m_statement);
}

void cancelWithoutWaiting(std::shared_ptr<OdbcStatement> statement)
{
    if (!statement)
        return;
    try {
        std::thread([statement = std::move(statement)] { statement->cancel(); }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the cut that follows ends the call all the same.
    }
}
