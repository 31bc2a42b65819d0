// bench-waits: how long the tool's --run takes when the server stops
// answering at one of its waits, against its --timeout. Each case is a child
// run of this build's set-scaffolding (see bench-measure), on the throwaway
// database of scripts/with-testdb or on a listener of its own that never
// answers. What the limit allows is the limit plus 2 s.
#include "BenchDatabase.h"
#include "BenchStatements.h"
#include "ChildRun.h"
#include "CostMedian.h"
#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "SilentDataSource.h"
#include "TestServer.h"
#include "ToolRun.h"
#include "db/DbConnection.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const char usage[] = "Usage: bench-waits [--runs N]\n"
                     "Run it through scripts/with-testdb (scripts/bench builds it). Prints, for\n"
                     "each wait, the median wall time of N runs (default 3) of\n"
                     "set-scaffolding --run --timeout LIMIT and how far past the limit it ended.\n";

void say(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// One wait: what it is, the limit it runs under, the settings the tool is
// given, and what the server is made to do around the run.
struct WaitCase
{
    QString label;
    int limit = 0;
    QByteArray settings;
    std::function<void()> before = [] {};
    std::function<void()> after = [] {};
    // Whether the run must fail: a wait that ends at its limit is an error.
    bool fails = true;
};

const QString nothingHeld = QStringLiteral("the same run, nothing held");
const QString shareHeld = QStringLiteral("insert, BackObjectTbl held in SHARE mode");

// A deferred trigger on ObjectTbl that holds the commit for 20 s.
const QStringList slowCommit{
    QStringLiteral("create or replace function bench_slow_commit() returns trigger as $$ begin "
                   "perform pg_sleep(20); return null; end $$ language plpgsql"),
    QStringLiteral("create constraint trigger bench_slow_commit after insert on ObjectTbl "
                   "deferrable initially deferred for each row execute function "
                   "bench_slow_commit()")};
const QStringList fastCommit{
    QStringLiteral("drop trigger if exists bench_slow_commit on ObjectTbl"),
    // The tool gave up on the commit; the server still sleeps in it. The
    // benchmark's own sessions carry the tool's name too, and are idle.
    QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                   "application_name = 'set-scaffolding' and state = 'active' and pid <> "
                   "pg_backend_pid()")};

// Users as a view whose first row takes 20 s.
const QStringList slowUsers{
    QStringLiteral("alter table Users rename to bench_users"),
    QStringLiteral("create view Users as select seq, case when seq = (select min(seq) from "
                   "bench_users) then (select user01 from pg_sleep(20)) else user01 end as "
                   "user01, name from bench_users order by seq")};
const QStringList fastUsers{
    QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                   "application_name = 'set-scaffolding' and state = 'active' and pid <> "
                   "pg_backend_pid()"),
    QStringLiteral("drop view Users"), QStringLiteral("alter table bench_users rename to Users")};

void runAll(DbConnection &connection, const QStringList &statements)
{
    for (const QString &sql : statements)
        runStatement(connection, sql);
}

int drive(int runs)
{
    QString why;
    if (!TestServer::running(&why)) {
        say(stderr, why + u'\n');
        return 1;
    }
    // Both silent logins need their data sources and drivers in place before
    // this process or the tool asks unixODBC.
    const SilentDataSource silent(QStringLiteral("ScaffoldingBenchSilent"));
    const SilentDataSource dropping(QStringLiteral("ScaffoldingBenchDropping"),
                                    SilentServer::Handshake::Dropped);
    QTemporaryDir driverFolder;
    for (const QString &error :
         {silent.add(), dropping.add(), ensureFreeTdsRegistered(driverFolder.path())}) {
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
    }

    BenchDatabase db;
    const std::shared_ptr<DbConnection> setup =
        DbConnection::open(BenchDatabase::connectionString());
    const std::shared_ptr<DbConnection> holder =
        DbConnection::open(BenchDatabase::connectionString());
    const QByteArray toTestServer = TestServer::settingsFile();
    QList<WaitCase> cases;
    for (const int limit : {2, 5}) {
        cases.append({QStringLiteral("login, server silent (psqlODBC)"), limit,
                      TestServer::settingsFile(TestServer::password(), silent.name())});
        cases.append({QStringLiteral("login, server silent (FreeTDS)"), limit,
                      tdsSettingsFile("seeder", "S3cret!",
                                      QStringLiteral("127.0.0.1,%1").arg(silent.port()))});
        cases.append({QStringLiteral("connect, SYN dropped (psqlODBC)"), limit,
                      TestServer::settingsFile(TestServer::password(), dropping.name())});
        cases.append({QStringLiteral("connect, SYN dropped (FreeTDS)"), limit,
                      tdsSettingsFile("seeder", "S3cret!",
                                      QStringLiteral("127.0.0.1,%1").arg(dropping.port()))});
    }
    cases.append({nothingHeld, 2, toTestServer, [] {}, [] {}, false});
    cases.append({shareHeld, 2, toTestServer,
                  [&] {
                      holder->begin(IsolationLevel::ReadCommitted);
                      runStatement(*holder,
                                   QStringLiteral("lock table BackObjectTbl in share mode"));
                  },
                  [&] { holder->rollback(); }});
    cases.append({QStringLiteral("check, ObjectTbl held in ACCESS EXCLUSIVE mode"), 2, toTestServer,
                  [&] {
                      holder->begin(IsolationLevel::ReadCommitted);
                      runStatement(*holder, QStringLiteral("lock table ObjectTbl in access "
                                                           "exclusive mode"));
                  },
                  [&] { holder->rollback(); }});
    cases.append({QStringLiteral("read of Users, first row 20 s"), 2, toTestServer,
                  [&] { runAll(*setup, slowUsers); }, [&] { runAll(*setup, fastUsers); }});
    cases.append({QStringLiteral("commit, deferred trigger 20 s"), 3, toTestServer,
                  [&] { runAll(*setup, slowCommit); }, [&] { runAll(*setup, fastCommit); }});

    say(stdout, QStringLiteral("The waits of set-scaffolding --run --timeout LIMIT, %1 cores; "
                               "PostgreSQL %2 through %3; median of %4 runs\n\n")
                    .arg(QThread::idealThreadCount())
                    .arg(db.serverVersion(), db.driverDescription())
                    .arg(runs));
    say(stdout, QStringLiteral("%1  %2  %3  %4  %5\n")
                    .arg(QStringLiteral("wait"), -48)
                    .arg(QStringLiteral("limit s"), 7)
                    .arg(QStringLiteral("wall s"), 7)
                    .arg(QStringLiteral("fastest-slowest"), 15)
                    .arg(QStringLiteral("past the limit s"), 16));
    QHash<QString, double> medians;
    for (const WaitCase &wait : std::as_const(cases)) {
        QList<ChildCost> costs;
        for (int run = 0; run < runs; ++run) {
            db.prepare(2);
            wait.before();
            const SettingsFolder folder(wait.settings);
            ChildCost cost = runMeasured(
                ToolRun::program(),
                {QStringLiteral("--run"), QStringLiteral("--timeout"), QString::number(wait.limit)},
                folder.path());
            wait.after();
            // bench-measure counts a failing run as failed; here the failure
            // at the limit is the expected end.
            if (wait.fails)
                cost.ok = !cost.ok;
            if (!cost.ok)
                say(stderr, QStringLiteral("%1: the run did not end as expected: %2\n")
                                .arg(wait.label, cost.failure));
            say(stderr, QStringLiteral("%1, limit %2 s, run %3/%4: %5 s\n")
                            .arg(wait.label)
                            .arg(wait.limit)
                            .arg(run + 1)
                            .arg(runs)
                            .arg(cost.wallSeconds, 0, 'f', 3));
            costs.append(cost);
        }
        const CostMedian median = CostMedian::of(costs);
        medians.insert(wait.label, median.wall);
        const QString past =
            wait.fails ? QString::number(median.wall - wait.limit, 'f', 2) : QStringLiteral("-");
        say(stdout, QStringLiteral("%1  %2  %3  %4  %5\n")
                        .arg(wait.label, -48)
                        .arg(wait.limit, 7)
                        .arg(median.wall, 7, 'f', 2)
                        .arg(QStringLiteral("%1-%2")
                                 .arg(median.fastest, 0, 'f', 2)
                                 .arg(median.slowest, 0, 'f', 2),
                             15)
                        .arg(past, 16));
    }
    // The run's own time (start, login, reads, rollback) beside the wait.
    say(stdout, QStringLiteral("\nThe SHARE-lock wait itself, its run less the same run with "
                               "nothing held: %1 s\n")
                    .arg(medians.value(shareHeld) - medians.value(nothingHeld), 0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int runs = 3;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool ok = false;
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt(&ok);
        if (!ok || runs < 1) {
            say(arguments[i] == u"--help" ? stdout : stderr, QString::fromLatin1(usage));
            return arguments[i] == u"--help" ? 0 : 2;
        }
    }
    try {
        return drive(runs);
    } catch (const std::exception &error) {
        say(stderr, QStringLiteral("bench-waits: %1\n").arg(QString::fromUtf8(error.what())));
        return 1;
    }
}
