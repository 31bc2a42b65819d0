/*
 * Gives a test its own connection to the local PostgreSQL test server, to run statements, read
 * single values and watch the sessions named 'set-scaffolding'. Failures are not thrown: the
 * constructor, exec() and scalar() keep the error text, and callers look at isOpen() or the
 * result. Some methods change the shared database to provoke slowness or a failing commit, and
 * those changes outlive the object. restoreUsers() undoes the slow view and must run before
 * reset(), because a view cannot be truncated; reset() removes the triggers and functions and
 * empties the tables.
 */
#include "TestDatabase.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Qt replaces a connection when its name is added again, so each object takes a fresh number. Only
// uniqueness matters, hence the relaxed order.
QAtomicInt connectionCounter;

} // namespace

TestDatabase::TestDatabase()
    : m_connectionName(
          QStringLiteral("scaffolding-testdb-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    if (!m_db.isValid()) {
        m_error = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed: run "
                                 "scripts/install-deps, which installs libqt6sql6-psql");
        return;
    }
    m_db.setHostName(QStringLiteral("127.0.0.1"));
    m_db.setPort(TestServer::port());
    m_db.setUserName(TestServer::user());
    m_db.setPassword(TestServer::password());
    m_db.setDatabaseName(QStringLiteral("ZevuvezAdeVI"));
    // After a failure the object still exists, only unopened, with the reason in lastError().
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    // libpq prints the server's notices on stderr ("trigger ... does not
    // exist, skipping" at every reset); the tests' own output stays theirs.
    exec(QStringLiteral("set client_min_messages = warning"));
}

TestDatabase::~TestDatabase()
{
    m_db.close();
    // removeDatabase() wants no handle left on the connection, so the member lets go of it first;
    // otherwise Qt warns that the connection is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TestDatabase::isOpen() const
{
    return m_db.isOpen();
}
QString TestDatabase::lastError() const
{
    // A later success does not clear the text, so it is worth reading only right after a failure.
    return m_error;
}

bool TestDatabase::exec(const QString &sql, const QVariantList &values)
{
    // The query lives outside the lambda so that its error can still be read below, whether
    // prepare or exec failed. Values fill the placeholders in list order.
    QSqlQuery q(m_db);
    // PostgreSQL prepares no DDL: a statement without values runs as it is.
    const bool ran = values.isEmpty() ? q.exec(sql) : [&] {
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }();
    if (!ran)
        m_error = q.lastError().text();
    return ran;
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    // Must be set before the query is prepared and run; one row is read once, so no result needs
    // caching for moving back.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return {};
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    // A query that runs but finds no row also ends here, with an invalid QVariant; a row holding
    // NULL goes on to the last line instead.
    if (!q.exec() || !q.next()) {
        m_error = q.lastError().text();
        return {};
    }
    return q.value(0);
}

int TestDatabase::count(const QString &table)
{
    // An identifier cannot be bound as a value, so the name is pasted in as SQL. A failing query
    // converts to 0, the same as an empty table.
    return scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

QString TestDatabase::heldByTheTool()
{
    QStringList held;
    QSqlQuery query(m_db);
    // The first half lists sessions that are not idle, including those with no known state; the
    // second lists locks on the three tables, even from an idle session. A line reads like
    // "session 4711 idle in transaction".
    query.exec(QStringLiteral(
        "select 'session ' || pid || ' ' || coalesce(state, '?') from pg_stat_activity where "
        "application_name = 'set-scaffolding' and state is distinct from 'idle' union all "
        "select 'lock ' || l.mode || ' on ' || c.relname || ' by ' || l.pid from pg_locks l "
        "join pg_class c on c.oid = l.relation join pg_stat_activity a on a.pid = l.pid where "
        "a.application_name = 'set-scaffolding' and c.relname in ('users', 'objecttbl', "
        "'backobjecttbl')"));
    // The error text is returned as if something were held, so a failed query cannot pass for an
    // empty answer.
    if (query.lastError().isValid())
        return query.lastError().text();
    while (query.next())
        held.append(query.value(0).toString());
    return held.join(u'\n');
}

bool TestDatabase::toolIsRunning(const QString &pattern, int forMs)
{
    // ilike compares the whole statement text, so a pattern for a part of it needs its own %
    // signs. With forMs 200, a statement that started 150 ms ago does not count yet.
    return scalar(QStringLiteral("select count(*) from pg_stat_activity where application_name "
                                 "= 'set-scaffolding' and state = 'active' and query ilike ? and "
                                 "clock_timestamp() - query_start >= ? * interval '1 millisecond'"),
                  {pattern, forMs})
               .toInt() > 0;
}

namespace {

QString quotedIdentifier(const QString &name)
{
    // An inner quote would end the name early, so it is doubled: a"b becomes "a""b".
    QString doubled = name;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString quotedLiteral(const QString &text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

} // namespace

// Dropping first lets a name be used again with a new password, and nothing is created if the drop
// fails. Both texts go through one arg() call, so a "%2" inside the name is not taken for the
// password's place.
bool TestDatabase::createLogin(const QString &name, const QString &password)
{
    // CREATE ROLE takes no parameters: the name and the password are quoted
    // here, by the server's rules (with standard strings a backslash is a plain character).
    return dropLogin(name) && exec(QStringLiteral("create role %1 login password %2")
                                       .arg(quotedIdentifier(name), quotedLiteral(password)));
}

bool TestDatabase::dropLogin(const QString &name)
{
    return exec(QStringLiteral("drop role if exists %1").arg(quotedIdentifier(name)));
}

// A view takes the table's name, so readers of Users need no change. With row 3 and seconds 5,
// only the row whose seq is 3 waits five seconds for its user01; the others are read at once.
bool TestDatabase::makeUsersSlow(int row, int seconds)
{
    return exec(QStringLiteral("alter table Users rename to users_stored")) &&
           exec(QStringLiteral("create view Users as select seq, case when seq = %1 then (select "
                               "user01 from pg_sleep(%2)) else user01 end as user01, name from "
                               "users_stored order by seq")
                    .arg(row)
                    .arg(seconds));
}

bool TestDatabase::restoreUsers()
{
    // The check makes this harmless when the table is already in place. The block is one
    // statement, so the drop and the rename happen together or not at all.
    return exec(QStringLiteral("do $$ begin if exists (select from pg_views where viewname = "
                               "'users') then drop view Users; alter table users_stored rename "
                               "to Users; end if; end $$"));
}

bool TestDatabase::refuseCommitsAfter(int seconds)
{
    // The trigger is deferred, so inserts into ObjectTbl succeed and the wait and the exception
    // come at commit, which rolls the transaction back. The names are fixed: a second call fails
    // until reset() has dropped the function.
    return exec(QStringLiteral("create function refused_commit() returns trigger as $$ begin "
                               "perform pg_sleep(%1); raise exception 'the commit is refused'; "
                               "end $$ language plpgsql")
                    .arg(seconds)) &&
           exec(QStringLiteral("create constraint trigger refused_commit after insert on "
                               "ObjectTbl deferrable initially deferred for each row execute "
                               "function refused_commit()"));
}

// Truncating needs an exclusive lock, so this waits for open transactions that still use the
// tables. "restart identity" reaches only sequences owned by the tables' columns, so arrival is
// restarted by name. The first step that fails stops the rest.
bool TestDatabase::reset()
{
    // Every trigger and function that a test made goes, whatever its name:
    // the cluster outlives a test run, so one left by an earlier run (or a
    // test that failed before its cleanup) must not meet the next one.
    return exec(QStringLiteral(
               "do $$ declare r record; begin "
               "for r in select tgname, tgrelid::regclass as t from pg_trigger where not "
               "tgisinternal and tgrelid in ('users'::regclass, 'objecttbl'::regclass, "
               "'backobjecttbl'::regclass) loop "
               "execute format('drop trigger %I on %s', r.tgname, r.t); end loop; "
               "for r in select p.oid::regprocedure as f from pg_proc p join pg_namespace n on "
               "n.oid = p.pronamespace where n.nspname = 'public' loop "
               "execute format('drop function %s cascade', r.f); end loop; end $$")) &&
           exec(QStringLiteral("truncate Users, ObjectTbl, BackObjectTbl restart identity")) &&
           exec(QStringLiteral("alter sequence arrival restart"));
}
