/*
 * Takes the test server's port and login from the environment, quotes text for T-SQL, and runs
 * statements on the server through QODBC. A session connects in its constructor; a failure there
 * leaves it closed with the reason in its error text, so callers test isOpen() first. exec() and
 * scalar() replace that text when they fail and leave it alone when they succeed, so it is
 * meaningful only right after a failure.
 */
#include "TsqlServer.h"

#include "FreeTdsSetup.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>

namespace TsqlServer {

// An empty password passes, and `why` is written only when the answer is false.
bool running(QString *why)
{
    if (port() > 0 && !user().isEmpty())
        return true;
    if (why)
        *why = QStringLiteral(
            "The T-SQL server is not running (SCAFFOLDING_TSQL_PORT and SCAFFOLDING_TSQL_USER are "
            "not set): run these tests through scripts/test-tsql, which starts one");
    return false;
}

int port()
{
    // toInt() gives 0 for an unset or non-numeric value, which running() counts as not set.
    return qEnvironmentVariable("SCAFFOLDING_TSQL_PORT").toInt();
}

QString user()
{
    return qEnvironmentVariable("SCAFFOLDING_TSQL_USER");
}

QString password()
{
    return qEnvironmentVariable("SCAFFOLDING_TSQL_PASSWORD");
}

QString address()
{
    return QStringLiteral("127.0.0.1,%1").arg(port());
}

QByteArray settingsFile(const QByteArray &userInFile, const QByteArray &passwordInFile)
{
    return tdsSettingsFile(userInFile, passwordInFile, address());
}

QByteArray settingsFile()
{
    return settingsFile(user().toUtf8(), password().toUtf8());
}

QString literal(const QString &text)
{
    // O'Brien becomes N'O''Brien'; the N keeps letters outside the server's code page.
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("N'") + doubled + u'\'';
}

QString identifier(const QString &name)
{
    QString doubled = name;
    // Only the closing bracket can end the name, so a[b]c becomes [a[b]]c].
    doubled.replace(u']', QStringLiteral("]]"));
    return u'[' + doubled + u']';
}

} // namespace TsqlServer

namespace {

// Gives each session its own connection name: Qt replaces a connection added under a name already
// in use, and tests hold several sessions at once.
QAtomicInt connectionCounter;

// The server's own login goes into the connection text as it stands: FreeTDS
// reads braces by rules that changed between its releases, and the tool's
// quoting is what the tests check, not what they lean on.
bool plainValue(const QString &value)
{
    return !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}');
}

} // namespace

// The port is filled in first and the three texts in one call, so a "%3" inside a password is not
// taken for a placeholder.
TsqlSession::TsqlSession(const QString &database)
    : m_connectionName(
          QStringLiteral("scaffolding-tsql-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
    if (!m_db.isValid()) {
        m_error = QStringLiteral("Qt's ODBC driver (QODBC) is not installed: run "
                                 "scripts/install-deps, which installs libqt6sql6-odbc");
        return;
    }
    if (!plainValue(TsqlServer::user()) || !plainValue(TsqlServer::password())) {
        m_error = QStringLiteral("SCAFFOLDING_TSQL_USER and SCAFFOLDING_TSQL_PASSWORD must hold "
                                 "no ';', '{' or '}'");
        return;
    }
    // The text ends in ';': QODBC of Qt 6.4 hands the driver the text's
    // terminating NUL with it, which would otherwise end the password (the
    // server refuses the login: "code point 0 not supported").
    m_db.setDatabaseName(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;DATABASE=%2;"
                                        "TDS_Version=7.4;ClientCharset=UTF-8;UID=%3;PWD=%4;")
                             .arg(TsqlServer::port())
                             .arg(database, TsqlServer::user(), TsqlServer::password()));
    // Bounds the login only, in seconds; statements get no limit here.
    m_db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=20"));
    if (!m_db.open()) {
        m_error = QStringLiteral("Cannot log in to the T-SQL server at %1 as %2: %3")
                      .arg(TsqlServer::address(), TsqlServer::user(), m_db.lastError().text());
        // Replacing an empty string would put "***" between all the characters, hence the check.
        if (!TsqlServer::password().isEmpty())
            m_error.replace(TsqlServer::password(), QStringLiteral("***"));
    }
}

TsqlSession::~TsqlSession()
{
    // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is emptied
    // before removeDatabase().
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TsqlSession::isOpen() const
{
    return m_db.isOpen();
}

QString TsqlSession::lastError() const
{
    return m_error;
}

bool TsqlSession::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Without values the text goes to the server unprepared, as a batch of several statements or a
    // BEGIN TRANSACTION needs.
    const bool ran = values.isEmpty() ? q.exec(sql) : [&] {
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }();
    // The cut at 300 characters keeps a whole schema out of the message.
    if (!ran)
        m_error = q.lastError().text() + QStringLiteral(" (in: ") + sql.left(300) + u')';
    return ran;
}

QVariant TsqlSession::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return {};
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    // A query that finds no row also lands here, possibly with no driver text before " (in: ".
    if (!q.exec() || !q.next()) {
        m_error = q.lastError().text() + QStringLiteral(" (in: ") + sql.left(300) + u')';
        return {};
    }
    return q.value(0);
}

QStringList TsqlSession::column(const QString &sql)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The error is returned as a line and not kept for lastError().
    if (!q.exec(sql))
        return {q.lastError().text()};
    QStringList values;
    while (q.next())
        values.append(q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString());
    return values;
}

int TsqlSession::count(const QString &table)
{
    // The name is joined in unquoted, so a caller must delimit an unusual one with identifier().
    const QVariant n = scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return n.isValid() ? n.toInt() : -1;
}

QString TsqlSession::driverVersion() const
{
    const QVariant handle = m_db.driver()->handle();
    // QODBC hands out its connection handle as the void pointer it is.
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHDBC>())
        return {};
    // constData() points at the handle stored in the variant, so it is dereferenced once; the type
    // check above makes the cast valid.
    const SQLHDBC connection = *static_cast<const SQLHDBC *>(handle.constData());
    SQLCHAR version[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(connection, SQL_DRIVER_VER, version, sizeof version, &length)))
        return {};
    return QString::fromLatin1(reinterpret_cast<const char *>(version));
}

bool TsqlSession::recreateTables(const QString &userIdType)
{
    // Read before anything is dropped, so an unreadable file leaves the tables as they were.
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/tests/tsql/schema.sql"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read %1").arg(file.fileName());
        return false;
    }
    QString schema = QString::fromUtf8(file.readAll());
    // Filled in here because the server does not know this placeholder; the result runs as one
    // batch.
    schema.replace(QStringLiteral("$(UserIdType)"), userIdType);
    // Dropping a table drops its triggers and constraints with it.
    return exec(QStringLiteral("DROP TABLE IF EXISTS Users; DROP TABLE IF EXISTS ObjectTbl; "
                               "DROP TABLE IF EXISTS BackObjectTbl;")) &&
           exec(schema);
}
