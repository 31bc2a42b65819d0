#include "db/DbComponent.h"

#include "base/Text.h"
#include "db/ConnectionSockets.h"
#include "db/DbError.h"
#include "db/DriverMessages.h"
#include "db/TimeLimits.h"

#include <algorithm>
#include <chrono>

namespace {

// The statement a component is running, for a cancel from another thread:
// the slot is emptied before the statement can go away, and a cancel holds
// the slot meanwhile.
class RunningStatement
{
  public:
    RunningStatement(DbComponent::RunningSlot &slot, std::shared_ptr<OdbcStatement> statement)
        : m_slot(slot)
    {
        const std::lock_guard lock(m_slot.mutex);
        m_slot.statement = std::move(statement);
    }
    ~RunningStatement()
    {
        const std::lock_guard lock(m_slot.mutex);
        m_slot.statement = nullptr;
    }
    RunningStatement(const RunningStatement &) = delete;
    RunningStatement &operator=(const RunningStatement &) = delete;

  private:
    DbComponent::RunningSlot &m_slot;
};

class ConnectingMark
{
  public:
    explicit ConnectingMark(std::atomic<bool> &mark) : m_mark(mark) { m_mark = true; }
    ~ConnectingMark() { m_mark = false; }
    ConnectingMark(const ConnectingMark &) = delete;
    ConnectingMark &operator=(const ConnectingMark &) = delete;

  private:
    std::atomic<bool> &m_mark;
};

using Clock = std::chrono::steady_clock;

// psqlODBC runs an array of values set after set, on after a failure, and
// tells only the last error: after a statement that the server stopped at
// its lock limit, that is "current transaction is aborted" (25P02) of the
// sets after it. One that comes at the lock limit is taken for that stop.
bool abortedAtTheLockLimit(const OdbcFailure &failure, Clock::duration elapsed, int seconds)
{
    const auto lockLimit = std::chrono::seconds(seconds) - TimeLimits::lockLead;
    return failure.state() == "25P02" && seconds > 0 &&
           elapsed + std::chrono::milliseconds(100) >= lockLimit;
}

// Some drivers stop a statement at its time limit with their own "canceled"
// state rather than a timeout: a cancel at the limit is the limit.
bool reachedTimeLimit(const OdbcFailure &failure, Clock::duration elapsed, int seconds)
{
    if (failure.isTimeout())
        return true;
    const bool canceled = failure.state() == "57014" || failure.state() == "HY008";
    return canceled && seconds > 0 &&
           elapsed + std::chrono::milliseconds(500) >= std::chrono::seconds(seconds);
}

} // namespace

DbComponent::DbComponent(std::string name) : m_name(std::move(name)) {}

DbComponent::~DbComponent() = default;

void DbComponent::setConnectionString(std::string_view text)
{
    // The same string again keeps the connection: letting it go would cost
    // a second login for nothing.
    if (!m_connectionString.empty() && m_connectionString.text() == text)
        return;
    m_connectionString = Secret(text);
    m_terms.reset();
    releaseConnection();
}

void DbComponent::setConnectionTerms(std::shared_ptr<const ConnectionTerms> terms)
{
    m_connectionString.wipe();
    if (terms == m_terms)
        return;
    m_terms = std::move(terms);
    releaseConnection();
}

std::shared_ptr<DbConnection> DbComponent::connection()
{
    if (m_connectionSpoiled)
        releaseConnection();
    if (m_connection)
        return m_connection;
    if (m_stop.stop_requested())
        fail(stoppedText);
    try {
        if (!m_terms && !Text::trimmed(m_connectionString.text()).empty())
            m_terms = std::make_shared<ConnectionTerms>(
                ConnectionTerms::parse(m_connectionString.text()));
        if (!m_terms)
            fail("No connection string is set");
        // Connects go one at a time (ConnectionSockets::Connect), so a cancel
        // that finds the mark cuts this component's connect and no other.
        const ConnectingMark mark(m_connecting);
        const std::stop_callback onStop(m_stop, [this] { cancel(); });
        m_connection = DbConnection::open(*m_terms, m_commandTimeout);
    } catch (const DbError &e) {
        if (m_stop.stop_requested())
            fail(stoppedText);
        if (e.message().rfind(m_name + ": ", 0) == 0)
            throw;
        fail(e.message());
    }
    return m_connection;
}

void DbComponent::useConnection(std::shared_ptr<DbConnection> shared)
{
    if (shared == m_connection)
        return;
    releaseConnection();
    m_connection = std::move(shared);
}

void DbComponent::releaseConnection()
{
    m_prepared.clear();
    m_connection.reset();
    m_connectionSpoiled = false;
}

void DbComponent::dropConnectionAtNextUse()
{
    // Not now: the caller of the failed call may still be using the statement
    // (closing a cursor, say), and freeing it under its feet would crash.
    m_connectionSpoiled = true;
}

void DbComponent::setCommandTimeout(int seconds)
{
    m_commandTimeout = std::max(seconds, 0);
    // The commit and rollback on the connection keep the same limit.
    if (m_connection)
        m_connection->setTimeLimit(m_commandTimeout);
}

void DbComponent::setParameter(const std::string &name, const DbValue &value)
{
    Parameter *p = findParameter(name);
    if (!p)
        fail("Parameter '" + name + "' not found");
    p->value = value;
}

void DbComponent::loadParameterFromBlock(const std::string &name, const Bytes &block)
{
    setParameter(name, DbValue(block));
}

DbValue DbComponent::parameter(const std::string &name) const
{
    const Parameter *p = findParameter(name);
    if (!p)
        fail("Parameter '" + name + "' not found");
    return p->value;
}

std::vector<std::string> DbComponent::parameterNames() const
{
    std::vector<std::string> names;
    names.reserve(m_parameters.size());
    for (const Parameter &p : m_parameters)
        names.push_back(p.name);
    return names;
}

DbComponent::Parameter *DbComponent::findParameter(const std::string &name)
{
    for (Parameter &p : m_parameters) {
        if (sameParameterName(p.name, name))
            return &p;
    }
    return nullptr;
}

const DbComponent::Parameter *DbComponent::findParameter(const std::string &name) const
{
    return const_cast<DbComponent *>(this)->findParameter(name);
}

void DbComponent::setStatementText(const std::string &text)
{
    m_text = text;
    m_parsed = parseCommandText(text);
    std::vector<Parameter> rebuilt;
    for (const std::string &marker : m_parsed.markers) {
        const bool listed = std::any_of(rebuilt.cbegin(), rebuilt.cend(), [&](const Parameter &p) {
            return sameParameterName(p.name, marker);
        });
        if (listed)
            continue;
        const Parameter *old = findParameter(marker);
        rebuilt.push_back(Parameter{marker, old ? old->value : DbValue()});
    }
    m_parameters = std::move(rebuilt);
}

std::shared_ptr<OdbcStatement> DbComponent::newStatement()
{
    const std::shared_ptr<DbConnection> owner = connection();
    try {
        return std::make_shared<OdbcStatement>(owner->handle(), owner);
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
}

std::shared_ptr<OdbcStatement> DbComponent::preparedStatement()
{
    // First: a connection let go at this use takes its prepared texts along.
    connection();
    auto found = m_prepared.find(m_parsed.sql);
    if (found != m_prepared.end())
        return found->second;
    std::shared_ptr<OdbcStatement> statement = newStatement();
    try {
        statement->prepare(textToPrepare(m_parsed.sql));
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
    m_prepared.emplace(m_parsed.sql, statement);
    return statement;
}

std::optional<DbValue> DbComponent::firstValueOf(const std::string &sql,
                                                 const std::vector<DbValue> &values)
{
    const std::shared_ptr<OdbcStatement> statement = newStatement();
    std::optional<DbValue> first;
    try {
        statement->setTimeout(driverTimeLimit());
        statement->prepare(sql);
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
    runWatched(statement, [&] {
        statement->execute(values);
        if (!statement->columns().empty() && statement->fetch())
            first = statement->value(0);
        statement->closeCursor();
    });
    return first;
}

std::vector<DbValue> DbComponent::boundValues() const
{
    std::vector<DbValue> values;
    values.reserve(m_parsed.markers.size());
    for (const std::string &marker : m_parsed.markers) {
        const Parameter *p = findParameter(marker);
        values.push_back(p ? p->value : DbValue());
    }
    return values;
}

std::shared_ptr<OdbcStatement> DbComponent::executeStatement()
{
    const std::vector<DbValue> values = boundValues();
    return executeStatementWith([&](OdbcStatement &statement) { statement.execute(values); });
}

std::shared_ptr<OdbcStatement>
DbComponent::executeStatementWith(const std::function<void(OdbcStatement &)> &run)
{
    if (Text::trimmed(m_text).empty())
        fail("Command text was not set");
    std::shared_ptr<OdbcStatement> statement = preparedStatement();
    statement->setTimeout(driverTimeLimit());
    runWatched(statement, [&] { run(*statement); });
    return statement;
}

void DbComponent::runWatched(const std::shared_ptr<OdbcStatement> &statement,
                             const std::function<void()> &call)
{
    if (m_stop.stop_requested())
        fail(stoppedText);
    const Clock::time_point started = Clock::now();
    const int limit = m_commandTimeout;
    const std::chrono::seconds seconds(limit);
    const DbConnection *connection = m_connection.get();
    std::atomic<bool> cut{false};
    // The driver keeps the limit itself, and so does the server; these steps
    // are for a server that answers neither the statement nor the cancel,
    // or a network that went away. Without a limit they wait for a stop.
    m_watchdog.arm({{limit > 0 ? seconds + TimeLimits::cancelGrace : Watchdog::never,
                     [statement] { cancelWithoutWaiting(statement); }},
                    {limit > 0 ? seconds + TimeLimits::cutGrace : Watchdog::never,
                     [connection, &cut] {
                         cut = true;
                         ConnectionSockets::cut(connection);
                     }}});
    std::optional<OdbcFailure> failure;
    {
        const RunningStatement running(m_runningStatement, statement);
        const std::stop_callback onStop(m_stop, [this] { cancel(); });
        try {
            call();
        } catch (const OdbcFailure &f) {
            failure = f;
        } catch (...) {
            m_watchdog.disarm();
            throw;
        }
    }
    // A step that came may have hit the call's end: what the call gave back
    // is not to be trusted then (a cancel that came late may even reach the
    // next statement), and the call counts as stopped.
    const bool stepped = m_watchdog.disarm();
    if (!failure && !stepped)
        return;
    if (stepped || failure->isConnectionLost())
        dropConnectionAtNextUse();
    if (m_stop.stop_requested())
        fail(stoppedText);
    const std::string seconds_ = std::to_string(limit);
    if (cut)
        fail(m_connection->answerLostText() + "; the statement was stopped");
    const Clock::duration elapsed = Clock::now() - started;
    if (failure &&
        (failure->isLockWaitEnded() || abortedAtTheLockLimit(*failure, elapsed, limit)))
        fail("The database did not answer within " + seconds_ +
             " s (another session may be holding a lock on the table); the statement was "
             "stopped");
    if (stepped || reachedTimeLimit(*failure, elapsed, limit))
        fail("The database did not finish the statement within " + seconds_ +
             " s; it was stopped");
    failWith(*failure);
}

int DbComponent::driverTimeLimit() const
{
    return m_connection && m_connection->serverKeepsStatementLimit() ? 0 : m_commandTimeout;
}

void DbComponent::setStopToken(std::stop_token stop)
{
    m_stop = std::move(stop);
}

void DbComponent::cancel()
{
    // A login cannot be cancelled through ODBC; cutting its sockets ends it.
    if (m_connecting)
        ConnectionSockets::cutConnectInProgress();
    std::shared_ptr<OdbcStatement> running;
    {
        const std::lock_guard lock(m_runningStatement.mutex);
        running = m_runningStatement.statement;
    }
    if (!running)
        return;
    // The cancel may wait on the network (psqlODBC asks the server on a
    // connection of its own): it goes on a thread of its own, and the call
    // is cut soon after when it has not come back by then.
    cancelWithoutWaiting(std::move(running));
    m_watchdog.bringForward(TimeLimits::stopCutGrace);
}

void DbComponent::fail(const std::string &text) const
{
    throw DbError(m_name + ": " + text);
}

void DbComponent::failWith(const OdbcFailure &failure)
{
    const std::string text = m_connection ? m_connection->describe(failure.text())
                                          : driverErrorText(failure.text(), {});
    if (failure.isConnectionLost())
        dropConnectionAtNextUse();
    if (failure.isLostToAnotherSession())
        throw LostToAnotherSession(m_name + ": " + text);
    fail(text);
}
