#include "db/OdbcStatement.h"

#include "db/ExactValue.h"
#include "db/OdbcHandles.h"

#include <QByteArray>
#include <QStringList>

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// SQL Server's own types beyond ODBC's list, as its drivers report them.
constexpr SQLSMALLINT sqlServerTime2 = -154;
constexpr SQLSMALLINT sqlServerTimestampOffset = -155;

// Texts up to this length go as a variable-length text, longer ones as a long text.
constexpr qsizetype longestShortText = 4000;

const SQLWCHAR *wide(const QString &text)
{
    return reinterpret_cast<const SQLWCHAR *>(text.utf16());
}

// Each unit as it stands. QString::fromUtf16 would take a leading U+FEFF or
// U+FFFE for a byte-order mark, dropping it or swapping every character
// after it; in a value they are characters like any other.
QString fromWide(const SQLWCHAR *text, qsizetype units)
{
    return QString(reinterpret_cast<const QChar *>(text), units);
}

QByteArray wideBytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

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
bool isFloatingPointTypeName(const QString &name)
{
    static const QStringList names{"float", "float4", "float8",
                                   "real",  "double", "double precision"};
    return name.isEmpty() || names.contains(name.trimmed(), Qt::CaseInsensitive);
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
bool driverKeepsFloatsExact(const QString &driverName)
{
    return !driverName.contains(QLatin1StringView("sqlite"), Qt::CaseInsensitive);
}

// One parameter's value in the form SQLBindParameter takes, alive until the
// next execute.
struct Bound
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT decimalDigits = 0;
    QByteArray buffer;
    SQLLEN indicator = SQL_NULL_DATA;
};

// SQL Server reads the text of a date, a time, a datetime2 or a
// datetimeoffset exactly, whatever the session's date format (it reads
// "yyyy-mm-dd" that way for these types). FreeTDS's own conversion of such a
// text, when it is declared as a date, does not: it wrote 0001-01-01 as
// 2001-01-01 and 1582-10-10 as 1900-10-10, and it takes no offset at all
// ("Invalid character value for cast specification"). Binding the date as a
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
        return value.typeName.compare(u"datetime2", Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

// FreeTDS writes a year before 1000 with fewer digits ("1-01-01" for
// 0001-01-01), which a server reading the text back takes for a two-digit
// year. Four digits say what the value is.
QString withFourDigitYear(QString text)
{
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 1 || dash > 3)
        return text;
    for (qsizetype i = 0; i < dash; ++i) {
        if (!text.at(i).isDigit())
            return text;
    }
    return text.prepend(QString(4 - dash, u'0'));
}

bool isSqlServerDate(SQLSMALLINT sqlType)
{
    return sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE || sqlType == SQL_TIMESTAMP ||
           sqlType == SQL_TYPE_TIMESTAMP || sqlType == sqlServerTimestampOffset;
}

template <typename T> QByteArray rawBytes(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

Bound textBound(const QString &text, SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits)
{
    Bound b;
    b.cType = SQL_C_WCHAR;
    b.sqlType = sqlType;
    b.columnSize = std::max<SQLULEN>(columnSize, 1);
    b.decimalDigits = digits;
    if (!text.isNull()) {
        b.buffer = wideBytes(text);
        b.indicator = b.buffer.size();
    }
    return b;
}

template <typename T>
Bound fixedBound(SQLSMALLINT cType, SQLSMALLINT sqlType, const QVariant &value)
{
    Bound b;
    b.cType = cType;
    b.sqlType = sqlType;
    b.columnSize = sizeof(T);
    b.buffer = rawBytes<T>(value.value<T>());
    b.indicator = value.isNull() ? SQL_NULL_DATA : SQLLEN(sizeof(T));
    return b;
}

Bound bound(const QVariant &value, bool serverConvertsDates)
{
    if (value.metaType() == QMetaType::fromType<ExactValue>()) {
        const auto exact = value.value<ExactValue>();
        if (serverConvertsDates && sentAsTextToSqlServer(exact))
            return textBound(exact.text, SQL_WVARCHAR, SQLULEN(exact.text.size()), 0);
        return textBound(exact.text, parameterType(exact.sqlType), exact.columnSize,
                         exact.decimalDigits);
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType: {
        Bound b; // an untyped Null
        b.buffer = QByteArray(1, '\0');
        return b;
    }
    case QMetaType::Bool:
        return fixedBound<unsigned char>(SQL_C_BIT, SQL_BIT, value);
    case QMetaType::Short:
        return fixedBound<qint16>(SQL_C_SSHORT, SQL_SMALLINT, value);
    case QMetaType::UShort:
        return fixedBound<qint32>(SQL_C_SLONG, SQL_INTEGER, value);
    case QMetaType::Int:
        return fixedBound<qint32>(SQL_C_SLONG, SQL_INTEGER, value);
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return fixedBound<qint64>(SQL_C_SBIGINT, SQL_BIGINT, value);
    case QMetaType::ULongLong:
        return fixedBound<quint64>(SQL_C_UBIGINT, SQL_BIGINT, value);
    case QMetaType::Float:
        return fixedBound<float>(SQL_C_FLOAT, SQL_REAL, value);
    case QMetaType::Double:
        return fixedBound<double>(SQL_C_DOUBLE, SQL_DOUBLE, value);
    case QMetaType::QString: {
        const QString text = value.toString();
        return textBound(value.isNull() ? QString() : text,
                         text.size() > longestShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                         SQLULEN(text.size()), 0);
    }
    case QMetaType::QByteArray: {
        Bound b;
        b.cType = SQL_C_BINARY;
        b.sqlType = SQL_LONGVARBINARY;
        if (!value.isNull()) {
            b.buffer = value.toByteArray();
            b.indicator = b.buffer.size();
        }
        b.columnSize = std::max<SQLULEN>(SQLULEN(b.buffer.size()), 1);
        return b;
    }
    default:
        throw OdbcFailure(QString(),
                          QStringLiteral("A value of the kind '%1' cannot be sent to the database")
                              .arg(QString::fromLatin1(value.metaType().name())));
    }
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
std::optional<BoundColumn> boundColumn(const QVariantList &values, bool serverConvertsDates)
{
    std::vector<Bound> each;
    each.reserve(std::size_t(values.size()));
    for (const QVariant &value : values)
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

OdbcFailure::OdbcFailure(QString state, QString text, bool lostToAnotherSession, bool lockWaitEnded)
    : std::runtime_error(text.toStdString()), m_state(std::move(state)), m_text(std::move(text)),
      m_lostToAnotherSession(lostToAnotherSession), m_lockWaitEnded(lockWaitEnded)
{}

bool OdbcFailure::isTimeout() const
{
    return m_state == u"HYT00" || m_state == u"HYT01";
}

bool OdbcFailure::isConnectionLost() const
{
    return m_state.startsWith(u"08");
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
      m_serverConvertsDates(m_dbmsName == QStringView(sqlServerDbmsName)),
      m_floatsExact(driverKeepsFloatsExact(m_driverName)), m_owner(std::move(owner))
{
    const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_statement);
    if (!SQL_SUCCEEDED(r)) {
        m_statement = SQL_NULL_HSTMT;
        throw OdbcFailure(QString(),
                          QStringLiteral("The ODBC driver could not make a statement handle"));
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

void OdbcStatement::prepare(const QString &sql)
{
    check(SQLPrepareW(m_statement, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size())));
}

void OdbcStatement::executeDirect(const QString &sql)
{
    forgetBindings();
    SQLFreeStmt(m_statement, SQL_CLOSE);
    m_columns.clear();
    readEveryResult(
        SQLExecDirectW(m_statement, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size())));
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

void OdbcStatement::execute(const QVariantList &values)
{
    auto fresh = std::make_unique<Bindings>();
    for (const QVariant &value : values) {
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

bool OdbcStatement::executeSets(const QList<QVariantList> &columns, const QList<int> &markerColumns,
                                qsizetype sets)
{
    if (sets < 1)
        return true;
    auto fresh = std::make_unique<Bindings>();
    fresh->sets = SQLULEN(sets);
    fresh->columns.reserve(std::size_t(columns.size()));
    for (const QVariantList &values : columns) {
        if (values.size() != sets)
            return false;
        std::optional<BoundColumn> column = boundColumn(values, m_serverConvertsDates);
        if (!column)
            return false;
        fresh->columns.push_back(std::move(*column));
    }
    fresh->markerColumns.assign(markerColumns.cbegin(), markerColumns.cend());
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
        throw OdbcFailure(QString(), QStringLiteral("The ODBC driver ran %1 of %2 sets of values")
                                         .arg(b.processed)
                                         .arg(sets));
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
        column.name =
            fromWide(name.data(), std::min<qsizetype>(nameLength, qsizetype(name.size()) - 1));
        std::array<SQLWCHAR, 128> typeName{};
        SQLSMALLINT typeNameBytes = 0;
        if (SQL_SUCCEEDED(SQLColAttributeW(m_statement, i, SQL_DESC_TYPE_NAME, typeName.data(),
                                           SQLSMALLINT(sizeof typeName), &typeNameBytes, nullptr)))
            column.typeName = fromWide(typeName.data(),
                                       std::min<qsizetype>(typeNameBytes / 2, typeName.size() - 1));
        m_columns.append(column);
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

QVariant OdbcStatement::value(int column)
{
    // So that QVariant::toString() shows an exact value as the driver wrote it.
    static const bool converterRegistered = QMetaType::registerConverter<ExactValue, QString>(
        [](const ExactValue &v) { return v.text; });
    Q_UNUSED(converterRegistered);
    const Column &c = m_columns.at(column);
    const SQLUSMALLINT number = SQLUSMALLINT(column + 1);

    const auto fixed = [&]<typename T>(SQLSMALLINT cType, T) -> QVariant {
        T v{};
        SQLLEN indicator = 0;
        check(SQLGetData(m_statement, number, cType, &v, sizeof v, &indicator));
        if (indicator == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<T>());
        return QVariant::fromValue(v);
    };
    // Long values come in pieces; a piece that fills the buffer is followed by more.
    const auto variable = [&](SQLSMALLINT cType, qsizetype terminator, bool *isNull) {
        QByteArray whole;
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
            const qsizetype room = qsizetype(piece.size()) - terminator;
            if (indicator != SQL_NO_TOTAL && indicator <= room) {
                whole.append(piece.data(), indicator);
                break;
            }
            whole.append(piece.data(), room);
        }
        return whole;
    };
    const auto text = [&](bool *isNull) {
        const QByteArray bytes = variable(SQL_C_WCHAR, 2, isNull);
        return *isNull ? QString()
                       : fromWide(reinterpret_cast<const SQLWCHAR *>(bytes.constData()),
                                  bytes.size() / 2);
    };

    switch (readAs(c, m_floatsExact)) {
    case ReadAs::Bit: {
        const QVariant v = fixed(SQL_C_BIT, static_cast<unsigned char>(0));
        return v.isNull() ? QVariant(QMetaType::fromType<bool>()) : QVariant(v.toUInt() != 0);
    }
    case ReadAs::Short:
        return fixed(SQL_C_SSHORT, qint16(0));
    case ReadAs::BigInt:
        return fixed(SQL_C_SBIGINT, qint64(0));
    case ReadAs::Float:
        return fixed(SQL_C_FLOAT, 0.0f);
    case ReadAs::Double:
        return fixed(SQL_C_DOUBLE, 0.0);
    case ReadAs::Text: {
        bool isNull = false;
        QString t = text(&isNull);
        if (isNull)
            return QVariant(QMetaType::fromType<QString>());
        if (t.isNull())
            t = QString(0, QChar());
        return QVariant(t);
    }
    case ReadAs::Bytes: {
        bool isNull = false;
        const QByteArray bytes = variable(SQL_C_BINARY, 0, &isNull);
        if (isNull)
            return QVariant(QMetaType::fromType<QByteArray>());
        return QVariant(bytes.isNull() ? QByteArray("", 0) : bytes);
    }
    case ReadAs::Exact: {
        bool isNull = false;
        ExactValue exact;
        exact.text = text(&isNull);
        if (!isNull && exact.text.isNull())
            exact.text = QString(0, QChar());
        if (m_serverConvertsDates && !isNull && isSqlServerDate(c.sqlType))
            exact.text = withFourDigitYear(exact.text);
        exact.sqlType = c.sqlType;
        exact.columnSize = c.size;
        exact.decimalDigits = c.decimalDigits;
        exact.typeName = c.typeName;
        return QVariant::fromValue(exact);
    }
    case ReadAs::Unsupported:
        break;
    }
    throw OdbcFailure(QString(),
                      QStringLiteral("The field '%1' has the type '%2' (ODBC type %3), which this "
                                     "tool cannot read and write back unchanged")
                          .arg(c.name, c.typeName.isEmpty() ? QStringLiteral("?") : c.typeName)
                          .arg(c.sqlType));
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
