#include "db/DbCommand.h"

#include "base/Text.h"
#include "db/SessionTexts.h"

#include <chrono>

DbCommand::DbCommand(std::string name) : DbComponent(std::move(name)) {}

void DbCommand::setCommandText(const std::string &text)
{
    m_statements = {text};
    setStatementText(text);
}

void DbCommand::setCommandTexts(const std::vector<std::string> &statements)
{
    m_statements = statements;
    setStatementText(Text::join(statements, ";\n"));
}

std::string DbCommand::textToPrepare(const std::string &sql)
{
    // An array of values crosses to SQL Server as one request of many calls,
    // each run on its own: once the server has ended the transaction, those
    // after would each start anew (and wait on a lock again). Each stops at
    // once instead.
    if (connection()->runsTsqlTransactions())
        return SessionTexts::sqlServerStopWithoutTransaction + ";\n" + sql;
    return sql;
}

void DbCommand::execute()
{
    executeStatement()->closeCursor();
}

namespace {

// Runs of values between two timings of the slower way, so that a change of
// the path to the server is noticed; each costs that run the difference.
constexpr int runsBetweenChecks = 64;

} // namespace

bool DbCommand::arraysPossible()
{
    const std::shared_ptr<DbConnection> current = connection();
    if (m_askedConnection.lock() != current) {
        m_arrays = OdbcStatement::runsBatches(current->handle());
        m_askedConnection = current;
        m_timedText.clear();
    }
    // One statement needs no batch, only the array; several need both.
    return m_statements.size() == 1 || m_arrays;
}

DbCommand::Way DbCommand::nextWay()
{
    // The choice is real only with psqlODBC. It takes an array in one round
    // trip but writes the values (the pictures as hex) into the statements'
    // text, which the server reads more slowly than a prepared statement's
    // bound values: with the server on the same machine one at a time can
    // win, across a network the array wins. Which holds is known only by
    // trying, and can change while a connection lives, so both are timed.
    // FreeTDS sends an array as bound values in one request, so the array
    // wins there at any distance and the checks cost little; sqliteodbc runs
    // no batch, so the seeding's two inserts never get past arraysPossible().
    if (!arraysPossible())
        return OneByOne;
    if (m_timedText != statementText()) {
        m_timedText = statementText();
        m_secondsPerValue[OneByOne] = m_secondsPerValue[AsArray] = 0;
        m_runs[OneByOne] = m_runs[AsArray] = 0;
        m_runsSinceSlowerWay = 0;
    }
    // Each way's first run also prepares its statements: only from the
    // second on is it timed, and the ways alternate until both are.
    if (m_runs[AsArray] < 2 || m_runs[OneByOne] < 2)
        return m_runs[AsArray] <= m_runs[OneByOne] ? AsArray : OneByOne;
    const Way faster =
        m_secondsPerValue[AsArray] <= m_secondsPerValue[OneByOne] ? AsArray : OneByOne;
    if (++m_runsSinceSlowerWay < runsBetweenChecks)
        return faster;
    m_runsSinceSlowerWay = 0;
    return faster == AsArray ? OneByOne : AsArray;
}

void DbCommand::executeForEach(const std::string &name, const std::vector<DbValue> &values)
{
    // The value's own check: a name the text lacks fails here, as setParameter would.
    parameter(name);
    using Clock = std::chrono::steady_clock;
    for (std::size_t first = 0; first < values.size(); first += mostSetsPerRoundTrip) {
        const std::vector<DbValue> part(
            values.begin() + std::ptrdiff_t(first),
            values.begin() + std::ptrdiff_t(std::min(values.size(), first + mostSetsPerRoundTrip)));
        Way way = nextWay();
        Clock::time_point started = Clock::now();
        if (way == AsArray && !executeAsArray(name, part)) {
            // Not taken, nothing run: the driver refused an array of these
            // values, and this run says nothing about the array's speed.
            way = OneByOne;
            started = Clock::now();
        }
        if (way == OneByOne)
            executeOneByOne(name, part);
        const double perValue =
            std::chrono::duration<double>(Clock::now() - started).count() / double(part.size());
        double &lately = m_secondsPerValue[way];
        // Smoothed, so that one slow spell of the machine does not decide.
        if (++m_runs[way] == 2)
            lately = perValue;
        else if (m_runs[way] > 2)
            lately = (lately + perValue) / 2;
    }
}

bool DbCommand::executeAsArray(const std::string &name, const std::vector<DbValue> &values)
{
    // One column per parameter: the given values for `name`, the set value
    // repeated for every other; markers of one name share their column.
    const std::vector<std::string> names = parameterNames();
    std::vector<std::vector<DbValue>> columns;
    columns.reserve(names.size());
    for (const std::string &n : names) {
        if (sameParameterName(n, name))
            columns.push_back(values);
        else
            columns.emplace_back(values.size(), parameter(n));
    }
    std::vector<int> markerColumns;
    for (const std::string &marker : markerNames()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (sameParameterName(names[i], marker)) {
                markerColumns.push_back(int(i));
                break;
            }
        }
    }
    bool taken = false;
    executeStatementWith([&](OdbcStatement &statement) {
        taken = statement.executeSets(columns, markerColumns, values.size());
    });
    return taken;
}

void DbCommand::executeOneByOne(const std::string &name, const std::vector<DbValue> &values)
{
    // Each statement alone takes only its own parameters: their values are
    // kept here, and the whole text with them comes back afterwards, also
    // after a failure.
    const std::vector<std::string> names = parameterNames();
    std::vector<DbValue> kept;
    for (const std::string &n : names)
        kept.push_back(parameter(n));
    const std::vector<std::string> statements = m_statements;
    const auto valueFor = [&](const std::string &n) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (sameParameterName(names[i], n))
                return kept[i];
        }
        return DbValue();
    };
    struct Restore
    {
        DbCommand &command;
        const std::vector<std::string> &statements;
        const std::vector<std::string> &names;
        const std::vector<DbValue> &kept;
        ~Restore()
        {
            // The names come from this very text: setParameter() finds them all.
            command.setCommandTexts(statements);
            try {
                for (std::size_t i = 0; i < names.size(); ++i)
                    command.setParameter(names[i], kept[i]);
            } catch (...) {
            }
        }
    } restore{*this, statements, names, kept};
    for (const DbValue &value : values) {
        for (const std::string &statement : statements) {
            setCommandText(statement);
            for (const std::string &n : parameterNames())
                setParameter(n, sameParameterName(n, name) ? value : valueFor(n));
            execute();
        }
    }
}
