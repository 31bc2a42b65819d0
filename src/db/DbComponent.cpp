#include "DbComponent.h"

#include "DbError.h"
#include "DriverMessages.h"
#include "OdbcHandles.h"

#include <QSqlError>
#include <QSqlResult>

#include <sql.h>

#include <algorithm>

namespace {

// Commands alternate between a few texts; more than this means the texts are
// built on the fly and keeping them all would only hold server resources.
constexpr std::size_t mostPreparedStatements = 8;

// Qt's ODBC driver sends a null QString as Null; an empty text must arrive as
// an empty text.
QVariant keepEmptyTextEmpty(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QString>() && !value.isNull() &&
        static_cast<const QString *>(value.constData())->isNull())
        return QVariant(QString::fromLatin1("", 0));
    return value;
}

class RunningStatement
{
  public:
    RunningStatement(std::atomic<void *> &slot, void *statement) : m_slot(slot)
    {
        m_slot.store(statement);
    }
    ~RunningStatement() { m_slot.store(nullptr); }
    RunningStatement(const RunningStatement &) = delete;
    RunningStatement &operator=(const RunningStatement &) = delete;

  private:
    std::atomic<void *> &m_slot;
};

} // namespace

DbComponent::DbComponent(QString name) : m_name(std::move(name)) {}

DbComponent::~DbComponent() = default;

void DbComponent::setConnectionString(const QString &s)
{
    if (s == m_connectionString)
        return;
    m_connectionString = s;
    forgetConnection();
}

std::shared_ptr<DbConnection> DbComponent::connection()
{
    if (m_connection)
        return m_connection;
    if (m_connectionString.trimmed().isEmpty())
        fail(QStringLiteral("No connection string is set"));
    try {
        m_connection = DbConnection::open(m_connectionString);
    } catch (const DbError &e) {
        fail(e.message());
    }
    return m_connection;
}

void DbComponent::useConnection(std::shared_ptr<DbConnection> shared)
{
    if (shared == m_connection)
        return;
    forgetConnection();
    m_connection = std::move(shared);
}

void DbComponent::forgetConnection()
{
    m_prepared.clear();
    m_connection.reset();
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

QSqlQuery &DbComponent::preparedStatement()
{
    const std::shared_ptr<DbConnection> db = connection();
    auto found = m_prepared.find(m_parsed.sql);
    if (found != m_prepared.end())
        return found->second;
    if (m_prepared.size() >= mostPreparedStatements)
        m_prepared.clear();
    QSqlQuery query(db->database());
    query.setForwardOnly(true);
    if (!query.prepare(m_parsed.sql))
        failWith(query.lastError());
    return m_prepared.emplace(m_parsed.sql, std::move(query)).first->second;
}

void DbComponent::bindParameters(QSqlQuery &query) const
{
    for (qsizetype i = 0; i < m_parsed.markers.size(); ++i) {
        const Parameter *p = findParameter(m_parsed.markers.at(i));
        query.bindValue(int(i), p ? p->value : QVariant());
    }
}

QSqlQuery &DbComponent::executeStatement()
{
    if (m_text.trimmed().isEmpty())
        fail(QStringLiteral("Command text was not set"));
    QSqlQuery &query = preparedStatement();
    bindParameters(query);
    bool ok = false;
    {
        const RunningStatement running(m_runningStatement, odbcHandle(query.result()->handle()));
        ok = query.exec();
    }
    if (!ok)
        failWith(query.lastError());
    return query;
}

void DbComponent::cancelRunningStatement()
{
    if (void *statement = m_runningStatement.load())
        SQLCancel(statement);
}

void DbComponent::fail(const QString &text) const
{
    throw DbError(m_name + QStringLiteral(": ") + text);
}

void DbComponent::failWith(const QSqlError &error) const
{
    if (m_connection)
        fail(m_connection->describe(error));
    fail(driverErrorText(error, QString()));
}
