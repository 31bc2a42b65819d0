#include "db/DbQuery.h"

#include "base/Text.h"
#include "db/ChangedValues.h"
#include "db/DbError.h"
#include "db/OdbcHandles.h"
#include "db/SessionTexts.h"

#include <algorithm>

namespace {

// A Null of the kind `value` has (of its column's type, for an exact value).
DbValue nullLike(const DbValue &value)
{
    if (value.kind() == DbValue::Kind::Exact)
        return DbValue::null(value.as<ExactValue>());
    return DbValue::null(value.kind());
}

} // namespace

DbQuery::DbQuery(std::string name) : DbComponent(std::move(name)) {}

void DbQuery::setSql(const std::string &text)
{
    if (text == statementText())
        return;
    close();
    setStatementText(text);
}

void DbQuery::keepOnlyFields(const std::vector<std::string> &names)
{
    m_keepAll = false;
    m_kept = names;
}

bool DbQuery::isKept(const std::string &name) const
{
    return m_keepAll || std::any_of(m_kept.begin(), m_kept.end(), [&](const std::string &k) {
               return Text::equalsIgnoringCase(k, name);
           });
}

void DbQuery::open()
{
    if (m_open)
        return;
    const std::shared_ptr<OdbcStatement> executed = executeStatement();
    OdbcStatement &statement = *executed;
    const std::vector<OdbcStatement::Column> &columns = statement.columns();
    if (columns.empty()) {
        statement.closeCursor();
        fail("CommandText does not return a result set");
    }
    std::vector<std::string> names;
    std::vector<DbValue> nulls;
    std::vector<std::ptrdiff_t> slots;
    std::vector<int> read; // the columns fetched, in increasing order
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const OdbcStatement::Column &column = columns[i];
        names.push_back(column.name);
        if (isKept(column.name)) {
            slots.push_back(std::ptrdiff_t(read.size()));
            read.push_back(int(i));
        } else {
            slots.push_back(-1);
        }
        nulls.emplace_back();
    }
    std::vector<std::vector<DbValue>> rows;
    // Each fetch is a wait of its own, under the time limit and where a stop
    // reaches it: the driver fetches the rows from the server a block at a
    // time, in whichever fetch comes to the block's end.
    bool more = true;
    const auto readRow = [&] {
        more = statement.fetch();
        if (!more)
            return;
        std::vector<DbValue> row;
        row.reserve(read.size());
        for (const int i : read)
            row.push_back(statement.value(i));
        rows.push_back(std::move(row));
    };
    try {
        while (more)
            runWatched(executed, readRow);
    } catch (...) {
        statement.closeCursor();
        throw;
    }
    statement.closeCursor();
    for (std::size_t slot = 0; slot < read.size(); ++slot) {
        const DbValue *first = nullptr;
        for (const std::vector<DbValue> &row : rows) {
            if (!row[slot].isNull()) {
                first = &row[slot];
                break;
            }
        }
        refuseChangedValues(statement, columns[std::size_t(read[slot])], first);
    }
    // A read past the end gives each field's Null of the kind its values have.
    if (!rows.empty()) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (slots[i] >= 0)
                nulls[i] = nullLike(rows.front()[std::size_t(slots[i])]);
        }
    }

    m_fieldNames = std::move(names);
    m_fieldNulls = std::move(nulls);
    m_slots = std::move(slots);
    m_rows = std::move(rows);
    m_current = 0;
    m_open = true;
}

void DbQuery::refuseChangedValues(const OdbcStatement &statement,
                                  const OdbcStatement::Column &column, const DbValue *firstValue)
{
    if (statement.dbmsName() == sqlServerDbmsName &&
        Text::equalsIgnoringCase(column.typeName, "datetimeoffset") && firstValue) {
        try {
            firstValueOf(SessionTexts::datetimeoffsetFromText, {*firstValue});
        } catch (const DbError &refusal) {
            std::string said = refusal.message();
            if (said.rfind(name() + ": ", 0) == 0)
                said.erase(0, name().size() + 2);
            fail("Field '" + column.name + "' of the type '" + column.typeName +
                 "' cannot be written back unchanged: this server does not take a value of that "
                 "type from its text ('" +
                 firstValue->toString() +
                 "'), the form in which the tool sends it so that it arrives whole; give the "
                 "field another type (the server said: " +
                 said + ")");
        }
    }
    const std::string check = firstChangedValueQuery(
        statement.driverName(), statement.dbmsName(), positionalText(), column.name, column.typeName);
    if (check.empty())
        return;
    const std::optional<DbValue> changed = firstValueOf(check, boundValues());
    if (!changed)
        return;
    fail("Field '" + column.name + "' of the type '" + column.typeName + "' holds the value '" +
         changed->toString() + "' (as the server shows it), which the ODBC driver " +
         statement.driverName() +
         " cannot hand out unchanged: change that value, or give the field a type that holds it");
}

void DbQuery::close()
{
    m_open = false;
    m_fieldNames.clear();
    m_fieldNulls.clear();
    m_slots.clear();
    m_rows.clear();
    m_current = 0;
}

void DbQuery::next()
{
    requireOpen();
    if (m_current < m_rows.size())
        ++m_current;
}

bool DbQuery::atEnd() const
{
    requireOpen();
    return m_current >= m_rows.size();
}

DbValue DbQuery::fieldByName(const std::string &name) const
{
    requireOpen();
    const std::ptrdiff_t i = fieldIndex(name);
    if (i < 0)
        fail("Field '" + name + "' not found");
    if (m_slots[std::size_t(i)] < 0)
        fail("Field '" + name + "' was not read");
    if (m_current >= m_rows.size())
        return m_fieldNulls[std::size_t(i)];
    return m_rows[m_current][std::size_t(m_slots[std::size_t(i)])];
}

std::ptrdiff_t DbQuery::fieldIndex(const std::string &name) const
{
    for (std::size_t i = 0; i < m_fieldNames.size(); ++i) {
        if (Text::equalsIgnoringCase(m_fieldNames[i], name))
            return std::ptrdiff_t(i);
    }
    return -1;
}

void DbQuery::requireOpen() const
{
    if (!m_open)
        fail("Cannot perform this operation on a closed dataset");
}
