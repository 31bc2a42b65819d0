#include "FreeTdsSetup.h"
#include "NetworkLoss.h"
#include "SettingsFolder.h"
#include "TdsEndpoint.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

enum class Moment { Inserts, ReadOfUsers, Commit };

// One run of `set-scaffolding --run --timeout LIMIT` whose network went away.
struct LossRun
{
    int exitCode = -1; // -2 when it crashed, -1 when it did not end
    QString out;
    QString err;
    qint64 lostAt = -1; // ms after the start: when the packets began to be dropped
    qint64 endedAt = -1;
};

// Runs the program with its settings in the group of `loss`, asks
// `loseNow` every 20 ms whether this is the moment, and drops the group's
// packets then. Waits for the program's end, at most three minutes.
LossRun runAndLose(NetworkLoss &loss, const QByteArray &settings, int limit,
                   const std::function<bool()> &loseNow)
{
    const SettingsFolder folder(settings);
    LossRun run;
    QProcess process;
    loss.startsInGroup(process);
    QElapsedTimer clock;
    clock.start();
    ToolRun::start(process, folder.path(),
                   {QStringLiteral("--run"), QStringLiteral("--timeout"), QString::number(limit)});
    while (!process.waitForFinished(20) && clock.elapsed() < 180000) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (run.lostAt < 0 && loseNow()) {
            loss.drop();
            run.lostAt = clock.elapsed();
        }
    }
    run.endedAt = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    qInfo("the network went away %lld ms after the start; the run ended %lld ms after that "
          "(exit code %d)",
          run.lostAt, run.endedAt - run.lostAt, run.exitCode);
    qInfo("stderr: %s", qPrintable(run.err.trimmed()));
    return run;
}

QString firstLine(const QString &text)
{
    return text.section(u'\n', 0, 0);
}

// What a server that stopped answering ends a wait with, for `component`, as
// --run prints it: as a sentence, with its full stop.
QString connectionLost(const QString &component, const QString &server, int limit)
{
    return QStringLiteral("%1: %2 stopped answering, or the connection to it was lost, within "
                          "%3 s; the statement was stopped.")
        .arg(component, server)
        .arg(limit);
}

QString testServer()
{
    return QStringLiteral("The server at 127.0.0.1 port %1 (ODBC data source %2)")
        .arg(TestServer::port())
        .arg(TestServer::dataSource());
}

} // namespace

Q_DECLARE_METATYPE(Moment)

// The network to the server goes away in the middle of a run, as when a
// cable is pulled or a router dies: nothing the tool sends arrives, nothing
// comes back, and psqlODBC's cancel, which opens a connection of its own,
// does not get through either. Each wait ends a little after the limit with
// the error that says so, whatever the moment; nothing is written, and the
// server, told the limit, ends the run's session by itself.
//
// The tool runs as a child in a group of this test's own, whose packets
// support/NetworkLoss drops; the test's own connection to the server is
// not in it. Needs root and iptables.
class TestNetworkLoss : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;
    std::unique_ptr<TestDatabase> db;

  private Q_SLOTS:
    void initTestCase()
    {
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const NetworkLoss loss;
        QVERIFY2(loss.error().isEmpty(), qPrintable(loss.error()));
    }

    void init() { FRESH_TEST_DATABASE_IN(db); }
    void cleanup()
    {
        if (!db)
            return;
        QVERIFY2(db->restoreUsers(), qPrintable(db->lastError()));
        for (const char *drop :
             {"drop trigger if exists slow_rows on ObjectTbl",
              "drop trigger if exists refused_commit on ObjectTbl",
              "drop function if exists slow_rows()", "drop function if exists refused_commit()"})
            QVERIFY2(db->exec(QString::fromLatin1(drop)), qPrintable(db->lastError()));
        db.reset();
    }

    // The moments of a run at which the network goes away: while the rows
    // are being written (a trigger makes each row slow, so the run is
    // mid-way), while a later block of Users is being fetched (row 150 of
    // 300 takes 20 s, past the first block of 100), and while the commit
    // is under way (a deferred trigger sleeps, then refuses the commit, so
    // the server itself never commits).
    void eachWaitEndsSoonAfterTheLimit_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<QString>("message");
        const int limit = 3;
        QTest::newRow("inserts") << Moment::Inserts
                                 << connectionLost(QStringLiteral("ADOCommand1"), testServer(),
                                                   limit);
        QTest::newRow("read of Users past its first block")
            << Moment::ReadOfUsers
            << connectionLost(QStringLiteral("ADOQuery1"), testServer(), limit);
        QTest::newRow("commit") << Moment::Commit
                                << QStringLiteral("ADOQuery2: %1 did not confirm the commit within "
                                                  "%2 s; whether the rows were written is not "
                                                  "known. Run set-scaffolding --check to see "
                                                  "whether the object is there.")
                                       .arg(testServer())
                                       .arg(limit);
    }
    void eachWaitEndsSoonAfterTheLimit()
    {
        QFETCH(Moment, moment);
        QFETCH(QString, message);
        const int limit = 3;
        QString statement;
        int runningFor = 0;
        switch (moment) {
        case Moment::Inserts:
            QVERIFY(db->exec(QStringLiteral(
                "insert into Users(user01) select g from generate_series(1, 300) g")));
            QVERIFY2(db->exec(QStringLiteral("create function slow_rows() returns trigger as $$ "
                                             "begin perform pg_sleep(0.02); return new; end $$ "
                                             "language plpgsql")),
                     qPrintable(db->lastError()));
            QVERIFY(db->exec(QStringLiteral("create trigger slow_rows before insert on ObjectTbl "
                                            "for each row execute function slow_rows()")));
            statement = QStringLiteral("%insert into ObjectTbl%");
            break;
        case Moment::ReadOfUsers:
            QVERIFY(db->exec(QStringLiteral(
                "insert into Users(user01) select g from generate_series(1, 300) g")));
            QVERIFY2(db->makeUsersSlow(150, 20), qPrintable(db->lastError()));
            // The first block comes at once; the fetch that waits is a later one.
            statement = QStringLiteral("fetch%");
            runningFor = 300;
            break;
        case Moment::Commit:
            QVERIFY(db->exec(QStringLiteral("insert into Users(user01) values (1)")));
            QVERIFY2(db->refuseCommitsAfter(2), qPrintable(db->lastError()));
            statement = QStringLiteral("commit%");
            break;
        }

        NetworkLoss loss;
        QVERIFY2(loss.error().isEmpty(), qPrintable(loss.error()));
        QElapsedTimer seen;
        const LossRun run = runAndLose(loss, TestServer::settingsFile(), limit, [&] {
            if (!seen.isValid() && db->toolIsRunning(statement, runningFor))
                seen.start();
            // Rows are being written for a while before the loss.
            return seen.isValid() && (moment != Moment::Inserts || seen.elapsed() >= 500);
        });
        QVERIFY2(run.lostAt >= 0, "the run was not seen at its moment on the server");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(firstLine(run.err), message);
        QVERIFY2(!run.err.contains(TestServer::password()), qPrintable(run.err));
        // Past its limit the tool cancels and then cuts, each on its own
        // time: the wait ends within the limit plus 2 s, and never minutes
        // later. A generous bound: figures are in bench/README.md.
        QVERIFY2(run.endedAt - run.lostAt < limit * 4000 + 10000,
                 "the run waited far past its limit after the network went away");

        // With the network still gone, the server ends the session by its
        // own limits: a transaction left idle, a statement that runs on.
        QTRY_COMPARE_WITH_TIMEOUT(db->heldByTheTool(), QString(), (limit + 2) * 1000 + 10000);
        QVERIFY2(loss.restore(), qPrintable(loss.error()));
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
    }

    // FreeTDS to the TDS endpoint, the network gone while the rows are being
    // written: the same end, naming the server by its address, and no row
    // the endpoint recorded was committed.
    void freeTdsInsertsEndSoonAfterTheLimit()
    {
        const int limit = 3;
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        QList<qint32> ids;
        for (qint32 id = 1; id <= 5000; ++id)
            ids.append(id);
        endpoint.setUsers(ids);

        NetworkLoss loss;
        QVERIFY2(loss.error().isEmpty(), qPrintable(loss.error()));
        const LossRun run =
            runAndLose(loss,
                       tdsSettingsFile("seeder", "S3cret!",
                                       QStringLiteral("127.0.0.1,%1").arg(endpoint.port())),
                       limit, [&] { return endpoint.inserts().size() >= 100; });
        QVERIFY2(loss.restore(), qPrintable(loss.error()));

        QVERIFY2(run.lostAt >= 0, "no row was seen arriving at the endpoint");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            firstLine(run.err),
            connectionLost(QStringLiteral("ADOCommand1"),
                           QStringLiteral("The server at 127.0.0.1 port %1").arg(endpoint.port()),
                           limit));
        QVERIFY2(!run.err.contains(QStringLiteral("S3cret!")), qPrintable(run.err));
        QVERIFY2(run.endedAt - run.lostAt < limit * 4000 + 10000,
                 "the run waited far past its limit after the network went away");
        const QList<TdsInsert> rows = endpoint.inserts();
        qInfo("%lld rows had arrived", qlonglong(rows.size()));
        QVERIFY(rows.size() < 2 * ids.size());
        for (const TdsInsert &row : rows)
            QVERIFY2(row.fate != TdsInsert::Fate::Committed,
                     qPrintable(QStringLiteral("request %1 was committed").arg(row.request)));
    }
};

QTEST_GUILESS_MAIN(TestNetworkLoss)
#include "tst_networkloss.moc"
