#include "db/DbComponent.h"

#include "db/ConnectionSockets.h"
#include "db/DbError.h"
#include "db/DriverMessages.h"

#include <QElapsedTimer>

#include <algorithm>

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
    RunningStatement(DbComponent::RunningSlot &slot, OdbcStatement *statement) : m_slot(slot)
    {
        const std::lock_guard lock(m_slot.mutex);
        m_slot.statement = statement;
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

// How long past its limit a statement may still wait before it is cancelled
// from here, and then before its connection is cut. The cut comes soon after
// the cancel: psqlODBC's cancel does not end an insert that waits on another
// session's lock, and the statement is to end soon after its limit.
constexpr std::chrono::milliseconds cancelGrace{500};
constexpr std::chrono::milliseconds cutGrace{1500};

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
    try {
        // Marked inside track(): connects go one at a time there, so a cancel
        // that finds the mark cuts this component's connect and no other.
        m_connection = ConnectionSockets::track([this] {
            const ConnectingMark mark(m_connecting);
            return DbConnection::open(m_connectionString, m_commandTimeout);
        });
    } catch (const DbError &e) {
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

OdbcStatement &DbComponent::preparedStatement()
{
    // First: a connection let go at this use takes its prepared texts along.
    connection();
    auto found = m_prepared.find(m_parsed.sql);
    if (found != m_prepared.end())
        return *found->second;
    const SQLHDBC dbc = connectionHandle();
    try {
        auto statement = std::make_unique<OdbcStatement>(dbc);
        statement->prepare(m_parsed.sql);
        return *m_prepared.emplace(m_parsed.sql, std::move(statement)).first->second;
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
}

SQLHDBC DbComponent::connectionHandle()
{
    return connection()->handle();
}

QVariant DbComponent::firstValueOf(const QString &sql, const QVariantList &values)
{
    const SQLHDBC dbc = connectionHandle();
    QVariant first;
    try {
        OdbcStatement statement(dbc);
        statement.setTimeout(m_commandTimeout);
        statement.prepare(sql);
        const RunningStatement running(m_runningStatement, &statement);
        runWatched(statement, [&] {
            statement.execute(values);
            if (!statement.columns().isEmpty() && statement.fetch())
                first = statement.value(0);
            statement.closeCursor();
        });
    } catch (const OdbcFailure &failure) {
        failWith(failure);
    }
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

OdbcStatement &DbComponent::executeStatement()
{
    const QVariantList values = boundValues();
    return executeStatementWith([&](OdbcStatement &statement) { statement.execute(values); });
}

OdbcStatement &DbComponent::executeStatementWith(const std::function<void(OdbcStatement &)> &run)
{
    if (m_text.trimmed().isEmpty())
        fail(QStringLiteral("Command text was not set"));
    OdbcStatement &statement = preparedStatement();
    statement.setTimeout(m_commandTimeout);
    const RunningStatement running(m_runningStatement, &statement);
    runWatched(statement, [&] { run(statement); });
    return statement;
}

void DbComponent::runWatched(OdbcStatement &statement, const std::function<void()> &call)
{
    QElapsedTimer clock;
    clock.start();
    const int limit = m_commandTimeout;
    bool stoppedByWatchdog = false;
    if (limit > 0) {
        // The driver keeps the limit itself; these steps are for a server that
        // answers neither the statement nor the cancel the driver sends.
        const auto seconds = std::chrono::seconds(limit);
        const DbConnection *connection = m_connection.get();
        m_watchdog.arm({seconds + cancelGrace, [&statement] { statement.cancel(); }},
                       {seconds + cutGrace, [connection] { ConnectionSockets::cut(connection); }});
    }
    try {
        call();
        if (limit > 0)
            m_watchdog.disarm();
        return;
    } catch (const OdbcFailure &failure) {
        stoppedByWatchdog = limit > 0 && m_watchdog.disarm();
        if (!stoppedByWatchdog && !reachedTimeLimit(failure, clock.elapsed(), limit))
            failWith(failure);
    } catch (...) {
        if (limit > 0)
            m_watchdog.disarm();
        throw;
    }
    if (stoppedByWatchdog)
        dropConnectionAtNextUse();
    fail(QStringLiteral("The database did not answer within %1 s (another session may be "
                        "holding a lock on the table); the statement was stopped")
             .arg(limit));
}

void DbComponent::cancel()
{
    // A login cannot be cancelled through ODBC; cutting its sockets ends it.
    if (m_connecting)
        ConnectionSockets::cutConnectInProgress();
    const std::lock_guard lock(m_runningStatement.mutex);
    if (m_runningStatement.statement)
        m_runningStatement.statement->cancel();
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
