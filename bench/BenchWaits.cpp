// bench-waits: how long the tool's --run takes when the server stops
// answering at one of its waits, against its --timeout. Each case is a child
// run of this build's set-scaffolding (see bench-measure), on the throwaway
// database of scripts/with-testdb, on a listener of its own that never
// answers, or on the TDS endpoint of support/; in some the network to the
// server goes away mid-run (support/NetworkLoss: root and iptables). One
// more is the real window, offscreen in this process, stopped with a yes.
// What the limit allows is the limit plus 2 s.
#include "BenchDatabase.h"
#include "BenchStatements.h"
#include "ChildRun.h"
#include "CostMedian.h"
#include "FreeTdsSetup.h"
#include "NetworkLoss.h"
#include "SettingsFolder.h"
#include "SilentDataSource.h"
#include "TdsEndpoint.h"
#include "TestServer.h"
#include "ToolRun.h"
#include "Unit1.h"
#include "WindowProgram.h"
#include "db/ConnectionTerms.h"
#include "db/DbConnection.h"
#include "qt/Application.h"
#include "seeding/SettingsValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char usage[] = "Usage: bench-waits [--runs N]\n"
                     "Run it through scripts/with-testdb (scripts/bench builds it). Prints, for\n"
                     "each wait, the median wall time of N runs (default 3) of\n"
                     "set-scaffolding --run --timeout LIMIT and how far past the limit it ended;\n"
                     "where the network goes away (as root, with iptables) or the window is\n"
                     "stopped, also the time from that moment to the run's end.\n";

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
    // When set, the tool runs in the group of the benchmark's NetworkLoss,
    // and the network goes away once this holds (asked every 20 ms).
    std::function<bool()> loseNow = {};
    qint64 users = 2;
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

// Every row of ObjectTbl takes 20 ms: 300 users keep the run writing for
// about 6 s, so that the network goes while the rows are being written.
const QStringList slowRows{
    QStringLiteral("create or replace function bench_slow_rows() returns trigger as $$ begin "
                   "perform pg_sleep(0.02); return new; end $$ language plpgsql"),
    QStringLiteral("create trigger bench_slow_rows before insert on ObjectTbl for each row "
                   "execute function bench_slow_rows()")};
const QStringList fastRows{QStringLiteral("drop trigger if exists bench_slow_rows on ObjectTbl")};

// Users as a view whose row 150 takes 20 s: the first block of 100 comes at
// once, and the run waits on the second.
const QStringList slowSecondBlock{
    QStringLiteral("alter table Users rename to bench_users"),
    QStringLiteral("create view Users as select seq, case when seq = (select min(seq) from "
                   "bench_users) + 149 then (select user01 from pg_sleep(20)) else user01 end "
                   "as user01, name from bench_users order by seq")};
const QStringList restoredUsers{QStringLiteral("drop view Users"),
                                QStringLiteral("alter table bench_users rename to Users")};

// A deferred trigger that holds the commit for 2 s and then refuses it: the
// server itself never commits.
const QStringList refusedCommit{
    QStringLiteral("create or replace function bench_refused_commit() returns trigger as $$ "
                   "begin perform pg_sleep(2); raise exception 'the commit is refused'; end $$ "
                   "language plpgsql"),
    QStringLiteral("create constraint trigger bench_refused_commit after insert on ObjectTbl "
                   "deferrable initially deferred for each row execute function "
                   "bench_refused_commit()")};
const QStringList noRefusedCommit{
    QStringLiteral("drop trigger if exists bench_refused_commit on ObjectTbl")};

void runAll(DbConnection &connection, const QStringList &statements)
{
    for (const QString &sql : statements)
        runStatement(connection, sql);
}

// Whether a session of the tool other than the benchmark's own (which carry
// the tool's name too) runs a statement like `pattern`, for at least `forMs`.
bool toolRuns(DbConnection &connection, const QString &pattern, int forMs = 0)
{
    return runStatement(connection,
                        QStringLiteral("select count(*) from pg_stat_activity where "
                                       "application_name = 'set-scaffolding' and state = "
                                       "'active' and pid <> pg_backend_pid() and query ilike ? "
                                       "and clock_timestamp() - query_start >= ? * interval '1 "
                                       "millisecond'"),
                        {pattern, forMs})
               .value(0)
               .value(0)
               .toInt() > 0;
}

// A UDP socket on 127.0.0.1:1434 that reads nothing and answers nothing: a
// SQL Server Browser that is silent.
class SilentBrowser
{
  public:
    SilentBrowser()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(1434);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("UDP port 1434 on 127.0.0.1 is taken: the silent SQL "
                                     "Browser needs it");
    }
    ~SilentBrowser() { ::close(m_fd); }
    SilentBrowser(const SilentBrowser &) = delete;
    SilentBrowser &operator=(const SilentBrowser &) = delete;

  private:
    int m_fd = -1;
};

// One press of the real window, offscreen in this process, on the settings
// in `settingsFile`; once `stopNow` holds (asked every 20 ms), the window is
// closed and "Stop and undo?" answered yes. The seconds from the press and
// from the yes to the run's end, or nothing when the run did not stop.
struct WindowStop
{
    double wall = 0;
    double fromYes = 0;
};
std::optional<WindowStop> stopTheWindow(const QString &settingsFile,
                                        const std::function<bool()> &stopNow)
{
    Application::setQuestionAnswer(true);
    QList<BoxRequest> boxes;
    Application::setBoxAnswerer([&boxes](const BoxRequest &box) { boxes.append(box); });
    const std::unique_ptr<TForm1> form = openMainWindow();
    form->Parts.useSettings(
        SettingsValues::read(std::filesystem::path(settingsFile.toStdU16String())));
    QElapsedTimer clock;
    qint64 closedAt = -1;
    qint64 endedAt = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        if (closedAt < 0 && form->isRunning() && stopNow()) {
            closedAt = clock.elapsed();
            form->close();
        }
    });
    QObject::connect(form.get(), &TForm1::runEnded, form.get(), [&] {
        endedAt = clock.elapsed();
        // Still open: the run ended some other way than by the stop.
        if (form->isVisible())
            QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, form.get(), [&] {
        clock.start();
        watch.start();
        form->Button2->click();
    });
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    hung.start(120000);
    const int exitCode = QCoreApplication::exec();
    Application::setBoxAnswerer({});
    Application::setQuestionAnswer(false);
    if (exitCode != 0 || closedAt < 0 || endedAt < 0 || boxes.size() != 1) {
        for (const BoxRequest &box : std::as_const(boxes))
            say(stderr, QStringLiteral("the window showed: %1\n").arg(box.text));
        return std::nullopt;
    }
    return WindowStop{double(endedAt) / 1000.0, double(endedAt - closedAt) / 1000.0};
}

struct Row
{
    QString label;
    int limit = 0;
    CostMedian median;
    bool fails = true;
    // From the network's loss or the yes to the run's end; empty for neither.
    QList<double> fromEvent;
};

void printHeading()
{
    say(stdout, QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                    .arg(QStringLiteral("wait"), -60)
                    .arg(QStringLiteral("limit s"), 7)
                    .arg(QStringLiteral("wall s"), 7)
                    .arg(QStringLiteral("fastest-slowest"), 15)
                    .arg(QStringLiteral("past the limit s"), 16)
                    .arg(QStringLiteral("event to end s"), 14));
}

void printRow(const Row &row)
{
    // Where the network went away, how long past the limit the run went on
    // after that; elsewhere the run's whole time less the limit.
    const double event = medianOf(row.fromEvent);
    QString past = QStringLiteral("-");
    if (row.fails)
        past = QString::number((row.fromEvent.isEmpty() ? row.median.wall : event) - row.limit, 'f',
                               2);
    say(stdout,
        QStringLiteral("%1  %2  %3  %4  %5  %6\n")
            .arg(row.label, -60)
            .arg(row.limit, 7)
            .arg(row.median.wall, 7, 'f', 2)
            .arg(QStringLiteral("%1-%2")
                     .arg(row.median.fastest, 0, 'f', 2)
                     .arg(row.median.slowest, 0, 'f', 2),
                 15)
            .arg(past, 16)
            .arg(row.fromEvent.isEmpty() ? QStringLiteral("-") : QString::number(event, 'f', 2),
                 14));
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
        DbConnection::open(ConnectionTerms::parse(BenchDatabase::connectionString().toStdString()));
    const std::shared_ptr<DbConnection> holder =
        DbConnection::open(ConnectionTerms::parse(BenchDatabase::connectionString().toStdString()));
    // Asks the server, on a thread of its own, whether the moment has come.
    const std::shared_ptr<DbConnection> watcher =
        DbConnection::open(ConnectionTerms::parse(BenchDatabase::connectionString().toStdString()));
    QStringList ownSessions;
    for (const auto &connection : {setup, holder, watcher})
        ownSessions.append(
            runStatement(*connection, QStringLiteral("select pg_backend_pid()"))[0][0].toString());
    // A session of a run whose network went away ends by the server's own
    // limits, or not at all when it was idle; the next run must not wait on
    // what it holds. The benchmark's own sessions (which carry the tool's
    // name too) are idle between runs.
    const auto endRunSessions = [&] {
        runStatement(*setup, QStringLiteral("select pg_terminate_backend(pid) from "
                                            "pg_stat_activity where application_name = "
                                            "'set-scaffolding' and state <> 'idle' and pid not "
                                            "in (%1)")
                                 .arg(ownSessions.join(u',')));
    };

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
    // A named instance without a port: the tool asks the SQL Browser itself.
    std::unique_ptr<SilentBrowser> browser;
    const QByteArray namedInstance =
        tdsSettingsFile("seeder", "S3cret!", QStringLiteral("127.0.0.1\\INST"));
    for (const int limit : {2, 5}) {
        cases.append({QStringLiteral("named instance, SQL Browser silent (FreeTDS)"), limit,
                      namedInstance, [&] { browser = std::make_unique<SilentBrowser>(); },
                      [&] { browser.reset(); }});
        cases.append(
            {QStringLiteral("named instance, no SQL Browser (FreeTDS)"), limit, namedInstance});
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

    // The network to the server goes away mid-run.
    NetworkLoss loss;
    const int lossLimit = 3;
    // When the rows began to be written: they are for half a second before the loss.
    QElapsedTimer writing;
    std::unique_ptr<TdsEndpoint> endpoint;
    qsizetype rowsBefore = 0;
    if (loss.error().isEmpty()) {
        cases.append({QStringLiteral("inserts, network gone (psqlODBC)"), lossLimit, toTestServer,
                      [&] {
                          writing.invalidate();
                          runAll(*setup, slowRows);
                      },
                      [&] {
                          endRunSessions();
                          runAll(*setup, fastRows);
                      },
                      true,
                      [&] {
                          if (!writing.isValid() &&
                              toolRuns(*watcher, QStringLiteral("%insert into ObjectTbl%")))
                              writing.start();
                          return writing.isValid() && writing.elapsed() >= 500;
                      },
                      300});
        cases.append({QStringLiteral("read of Users past its first block, network gone "
                                     "(psqlODBC)"),
                      lossLimit, toTestServer, [&] { runAll(*setup, slowSecondBlock); },
                      [&] {
                          endRunSessions();
                          runAll(*setup, restoredUsers);
                      },
                      true, [&] { return toolRuns(*watcher, QStringLiteral("fetch%"), 300); },
                      300});
        cases.append({QStringLiteral("commit, network gone (psqlODBC)"), lossLimit, toTestServer,
                      [&] { runAll(*setup, refusedCommit); },
                      [&] {
                          endRunSessions();
                          runAll(*setup, noRefusedCommit);
                      },
                      true, [&] { return toolRuns(*watcher, QStringLiteral("commit%")); }, 1});
        endpoint = std::make_unique<TdsEndpoint>(TdsEndpoint::Logins::Accept);
        if (!endpoint->listen())
            throw std::runtime_error(endpoint->errorString().toStdString());
        QList<qint32> ids;
        for (qint32 id = 1; id <= 5000; ++id)
            ids.append(id);
        endpoint->setUsers(ids);
        cases.append({QStringLiteral("inserts, network gone (FreeTDS)"), lossLimit,
                      tdsSettingsFile("seeder", "S3cret!",
                                      QStringLiteral("127.0.0.1,%1").arg(endpoint->port())),
                      [&] { rowsBefore = endpoint->inserts().size(); }, [] {}, true,
                      [&] { return endpoint->inserts().size() >= rowsBefore + 100; }});
    }

    say(stdout, QStringLiteral("The waits of set-scaffolding --run --timeout LIMIT, %1 cores; "
                               "PostgreSQL %2 through %3; median of %4 runs\n\n")
                    .arg(QThread::idealThreadCount())
                    .arg(db.serverVersion(), db.driverDescription())
                    .arg(runs));
    printHeading();
    QHash<QString, double> medians;
    for (const WaitCase &wait : std::as_const(cases)) {
        QList<ChildCost> costs;
        QList<double> fromLoss;
        for (int run = 0; run < runs; ++run) {
            db.prepare(wait.users);
            wait.before();
            const SettingsFolder folder(wait.settings);
            QStringList command{ToolRun::program(), QStringLiteral("--run"),
                                QStringLiteral("--timeout"), QString::number(wait.limit)};
            if (wait.loseNow)
                command = loss.commandInGroup(command[0], command.mid(1));
            QElapsedTimer clock;
            clock.start();
            std::atomic<bool> running{true};
            std::atomic<qint64> lostAt{-1};
            std::thread watching;
            if (wait.loseNow) {
                watching = std::thread([&] {
                    while (running && lostAt < 0) {
                        try {
                            if (wait.loseNow()) {
                                loss.drop();
                                lostAt = clock.elapsed();
                            }
                        } catch (const std::exception &error) {
                            say(stderr, QStringLiteral("%1: %2\n")
                                            .arg(wait.label, QString::fromUtf8(error.what())));
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
            }
            ChildCost cost = runMeasured(command[0], command.mid(1), folder.path());
            const qint64 endedAt = clock.elapsed();
            running = false;
            if (watching.joinable())
                watching.join();
            if (!loss.restore())
                throw std::runtime_error(loss.error().toStdString());
            wait.after();
            // bench-measure counts a failing run as failed; here the failure
            // at the limit is the expected end.
            if (wait.fails)
                cost.ok = !cost.ok;
            if (wait.loseNow && lostAt < 0) {
                cost.ok = false;
                cost.failure = QStringLiteral("the moment to drop the network never came");
            }
            if (!cost.ok)
                say(stderr, QStringLiteral("%1: the run did not end as expected: %2\n")
                                .arg(wait.label, cost.failure));
            if (cost.ok && lostAt >= 0)
                fromLoss.append(double(endedAt - lostAt) / 1000.0);
            say(stderr,
                QStringLiteral("%1, limit %2 s, run %3/%4: %5 s%6\n")
                    .arg(wait.label)
                    .arg(wait.limit)
                    .arg(run + 1)
                    .arg(runs)
                    .arg(cost.wallSeconds, 0, 'f', 3)
                    .arg(lostAt < 0 ? QString()
                                    : QStringLiteral(", %1 s after the loss")
                                          .arg(double(endedAt - lostAt) / 1000.0, 0, 'f', 3)));
            costs.append(cost);
        }
        const CostMedian median = CostMedian::of(costs);
        medians.insert(wait.label, median.wall);
        printRow({wait.label, wait.limit, median, wait.fails, fromLoss});
    }

    // The window closed with a yes while the run waits on the second block
    // of Users, the network fine: the time from the yes to the run's end.
    {
        const QString label = QStringLiteral("yes in the window, read of Users past its first "
                                             "block");
        QList<ChildCost> costs;
        QList<double> fromYes;
        for (int run = 0; run < runs; ++run) {
            db.prepare(300);
            runAll(*setup, slowSecondBlock);
            const SettingsFolder folder(toTestServer);
            const std::optional<WindowStop> stop = stopTheWindow(folder.settingsFile(), [&] {
                return toolRuns(*watcher, QStringLiteral("fetch%"), 300);
            });
            endRunSessions();
            runAll(*setup, restoredUsers);
            ChildCost cost;
            cost.ok = bool(stop);
            if (stop) {
                cost.wallSeconds = stop->wall;
                fromYes.append(stop->fromYes);
                say(stderr, QStringLiteral("%1, run %2/%3: %4 s, %5 s after the yes\n")
                                .arg(label)
                                .arg(run + 1)
                                .arg(runs)
                                .arg(stop->wall, 0, 'f', 3)
                                .arg(stop->fromYes, 0, 'f', 3));
            } else {
                say(stderr, QStringLiteral("%1: the run did not stop on the yes\n").arg(label));
            }
            costs.append(cost);
        }
        printRow({label, 30, CostMedian::of(costs), false, fromYes});
    }
    if (!loss.error().isEmpty())
        say(stdout,
            QStringLiteral("\nThe network was not made to go away: %1\n").arg(loss.error()));

    // The run's own time (start, login, reads, rollback) beside the wait.
    say(stdout, QStringLiteral("\nThe SHARE-lock wait itself, its run less the same run with "
                               "nothing held: %1 s\n")
                    .arg(medians.value(shareHeld) - medians.value(nothingHeld), 0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The window of the stop case is drawn nowhere, as in bench-window.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Application app(argc, argv);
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
