#include "TestDatabase.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString quoteOleDb(const QString &value)
{
    const bool needs = value.contains(u';') || value.startsWith(u'"') || value.startsWith(u'\'') ||
                       value.startsWith(u' ') || value.endsWith(u' ');
    if (!needs)
        return value;
    QString doubled = value;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString braced(const QString &value)
{
    QString v = value;
    v.replace(u'}', QStringLiteral("}}"));
    return u'{' + v + u'}';
}

QAtomicInt connectionCounter;

} // namespace

bool TestDatabase::available(QString *why)
{
    if (dsn().isEmpty() || user().isEmpty() || qEnvironmentVariableIsEmpty("ODBCINI")) {
        if (why)
            *why = QStringLiteral("The test database is not running: run the tests through "
                                  "scripts/test (or scripts/with-testdb ctest ...)");
        return false;
    }
    return true;
}

QString TestDatabase::dsn()
{
    return env("SCAFFOLDING_TEST_DSN");
}
QString TestDatabase::user()
{
    return env("SCAFFOLDING_TEST_USER");
}
QString TestDatabase::password()
{
    return env("SCAFFOLDING_TEST_PASSWORD");
}
int TestDatabase::port()
{
    return env("SCAFFOLDING_TEST_PORT").toInt();
}

QByteArray TestDatabase::settingsFile(const QString &password, const QString &server)
{
    return "[Password]\nPassword=" + password.toUtf8() +
           "\n[UserName]\nUserName=" + user().toUtf8() +
           "\n[ServerName]\nServerName=" + server.toUtf8() + "\n";
}

QString TestDatabase::oleDbConnectionString(const QString &password, const QString &dataSource)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Password=") + quoteOleDb(password) +
           QStringLiteral(";Persist Security Info=True;User ID=") + quoteOleDb(user()) +
           QStringLiteral(";Initial Catalog=ZevuvezAdeVI;Data Source=") + quoteOleDb(dataSource);
}

TestDatabase::TestDatabase()
    : m_name(QStringLiteral("testdb-admin-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    // Qt prefixes "DSN=" to the name; user and password go in the text so
    // that a password holding ';' or '}' arrives whole.
    m_db.setDatabaseName(dsn() + QStringLiteral(";UID=") + user() + QStringLiteral(";PWD=") +
                         braced(password()) + QStringLiteral(";Database=ZevuvezAdeVI"));
    if (!m_db.open())
        m_error = m_db.lastError().text();
}

TestDatabase::~TestDatabase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool TestDatabase::isOpen() const
{
    return m_db.isOpen();
}
QString TestDatabase::lastError() const
{
    return m_error;
}

bool TestDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return {};
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        m_error = q.lastError().text();
        return {};
    }
    return q.value(0);
}

int TestDatabase::count(const QString &table)
{
    return scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

bool TestDatabase::reset()
{
    return exec(QStringLiteral("drop trigger if exists refuse on BackObjectTbl")) &&
           exec(QStringLiteral("drop trigger if exists refuse on ObjectTbl")) &&
           exec(QStringLiteral("truncate Users, ObjectTbl, BackObjectTbl restart identity")) &&
           exec(QStringLiteral("alter sequence arrival restart"));
}
