#include "db/DbComponent.h"

#include "db/ConnectionSockets.h"
#include "db/DbError.h"
#include "db/DriverMessages.h"
#include "db/TimeLimits.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

namespace {

// A null QString is sent as Null; an empty text must arrive as an empty text.
QVariant keepEmptyTextEmpty(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QString>() && !value.isNull() &&
        static_cast<const QString *>(value.constData())->isNull())
        return QVariant(QString::fromLatin1("", 0));
    return value;
}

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

// psqlODBC runs an array of values set after set, on after a failure, and
// tells only the last error: after a statement that the server stopped at
// its lock limit, that is "current transaction is aborted" (25P02) of the
// sets after it. One that comes at the lock limit is taken for that stop.
bool abortedAtTheLockLimit(const OdbcFailure &failure, qint64 elapsedMs, int seconds)
{
    const qint64 lockLimitMs = qint64(seconds) * 1000 - TimeLimits::lockLead.count();
    return failure.state() == u"25P02" && seconds > 0 && elapsedMs + 100 >= lockLimitMs;
}

// Some drivers stop a statement at its time limit with their own "canceled"
// state rather than a timeout: a cancel at the limit is the limit.
bool reachedTimeLimit(const OdbcFailure &failure, qint64 elapsedMs, int seconds)
{
    if (failure.isTimeout())
        return true;
    const bool canceled = failure.state() == u"57014" || failure.state() == u"HY008";
    return canceled && seconds > 0 && elapsedMs + 500 >= qint64(seconds) * 1000;
}

} // namespace

const QString DbComponent::stoppedText = QStringLiteral("Stopped");

DbComponent::DbComponent(QString name) : m_name(std::move(name)) {}

DbComponent::~DbComponent() = default;

void DbComponent::setConnectionString(const QString &s)
{
    if (s == m_connectionString)
        return;
    m_connectionString = s;
    releaseConnection();
}

std::shared_ptr<DbConnection> DbComponent::connection()
{
    if (m_connectionSpoiled)
        releaseConnection();
    if (m_connection)
        return m_connection;
    if (m_connectionString.trimmed().isEmpty())
        fail(QStringLiteral("No connection string is set"));
    if (m_stop.stop_requested())
        fail(stoppedText);
    try {
        // Connects go one at a time (ConnectionSockets::Connect), so a cancel
        // that finds the mark cuts this component's connect and no other.
        const ConnectingMark mark(m_connecting);
        const std::stop_callback onStop(m_stop, [this] { cancel(); });
        m_connection = DbConnection::open(m_connectionString, m_commandTimeout);
    } catch (const DbError &e) {
        if (m_stop.stop_requested())
            fail(stoppedText);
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

void DbComponent::setParameter(const QString &name, const QVariant &value)
{
    Parameter *p = findParameter(name);
    if (!p)
        fail(QStringLiteral("Parameter '%1' not found").arg(name));
    p->value = keepEmptyTextEmpty(value);
}

void DbComponent::loadParameterFromBlock(const QString &name, const QByteArray &block)
{
    // A null block is still a value, of no bytes, as a stream read from its start would give.
    setParameter(name, QVariant(block.isNull() ? QByteArray("", 0) : block));
}

QVariant DbComponent::parameter(const QString &name) const
{
    const Parameter *p = findParameter(name);
    if (!p)
        fail(QStringLiteral("Parameter '%1' not found").arg(name));
    return p->value;
}

QStringList DbComponent::parameterNames() const
{
    QStringList names;
    names.reserve(m_parameters.size());
    for (const Parameter &p : m_parameters)
        names.append(p.name);
    return names;
}

DbComponent::Parameter *DbComponent::findParameter(const QString &name)
{
    for (Parameter &p : m_parameters) {
        if (sameParameterName(p.name, name))
            return &p;
    }
    return nullptr;
}

const DbComponent::Parameter *DbComponent::findParameter(const QString &name) const
{
    return const_cast<DbComponent *>(this)->findParameter(name);
}

void DbComponent::setStatementText(const QString &text)
{
    m_text = text;
    m_parsed = parseCommandText(text);
    QList<Parameter> rebuilt;
    for (const QString &marker : std::as_const(m_parsed.markers)) {
        const bool listed = std::any_of(rebuilt.cbegin(), rebuilt.cend(), [&](const Parameter &p) {
            return sameParameterName(p.name, marker);
        });
        if (listed)
            continue;
        const Parameter *old = findParameter(marker);
        rebuilt.append(Parameter{marker, old ? old->value : QVariant()});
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

QVariant DbComponent::firstValueOf(const QString &sql, const QVariantList &values)
{
    const std::shared_ptr<OdbcStatement> statement = newStatement();
    QVariant first;
    try {
        statement->setTimeout(driverTimeLimit());
        statement->prepare(sql);
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
    runWatched(statement, [&] {
        statement->execute(values);
        if (!statement->columns().isEmpty() && statement->fetch())
            first = statement->value(0);
        statement->closeCursor();
    });
    return first;
}

QVariantList DbComponent::boundValues() const
{
    QVariantList values;
    values.reserve(m_parsed.markers.size());
    for (const QString &marker : m_parsed.markers) {
        const Parameter *p = findParameter(marker);
        values.append(p ? p->value : QVariant());
    }
    return values;
}

std::shared_ptr<OdbcStatement> DbComponent::executeStatement()
{
    const QVariantList values = boundValues();
    return executeStatementWith([&](OdbcStatement &statement) { statement.execute(values); });
}

std::shared_ptr<OdbcStatement>
DbComponent::executeStatementWith(const std::function<void(OdbcStatement &)> &run)
{
    if (m_text.trimmed().isEmpty())
        fail(QStringLiteral("Command text was not set"));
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
    QElapsedTimer clock;
    clock.start();
    const int limit = m_commandTimeout;
    const std::chrono::seconds seconds(limit);
    const DbConnection *connection = m_connection.get();
    std::atomic<bool> cut{false};
    // The driver keeps the limit itself, and so does the server; these steps
    // are for a server that answers neither the statement nor the cancel,
    // or a network that went away. Without a limit they wait for a stop.
    m_watchdog.arm(
        {{limit > 0 ? seconds + TimeLimits::cancelGrace : Watchdog::never,
          [statement] { cancelWithoutWaiting(statement); }},
         {limit > 0 ? seconds + TimeLimits::cutGrace : Watchdog::never, [connection, &cut] {
              cut = true;
              ConnectionSockets::cut(connection);
          }}});
    bool failed = false;
    std::optional<OdbcFailure> failure;
    {
        const RunningStatement running(m_runningStatement, statement);
        const std::stop_callback onStop(m_stop, [this] { cancel(); });
        try {
            call();
        } catch (const OdbcFailure &f) {
            failed = true;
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
    if (!failed && !stepped)
        return;
    if (stepped || (failure && failure->isConnectionLost()))
        dropConnectionAtNextUse();
    if (m_stop.stop_requested())
        fail(stoppedText);
    if (cut)
        fail(m_connection->answerLostText() + QStringLiteral("; the statement was stopped"));
    if (failure &&
        (failure->isLockWaitEnded() || abortedAtTheLockLimit(*failure, clock.elapsed(), limit)))
        fail(QStringLiteral("The database did not answer within %1 s (another session may be "
                            "holding a lock on the table); the statement was stopped")
                 .arg(limit));
    if (stepped || (failure && reachedTimeLimit(*failure, clock.elapsed(), limit)))
        fail(QStringLiteral("The database did not finish the statement within %1 s; it was "
                            "stopped")
                 .arg(limit));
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

void DbComponent::fail(const QString &text) const
{
    throw DbError(m_name + QStringLiteral(": ") + text);
}

void DbComponent::failWith(const OdbcFailure &failure)
{
    const QString text =
        m_connection ? m_connection->describe(failure.text()) : driverErrorText(failure.text(), {});
    if (failure.isConnectionLost())
        dropConnectionAtNextUse();
    if (failure.isLostToAnotherSession())
        throw LostToAnotherSession(m_name + QStringLiteral(": ") + text);
    fail(text);
}
