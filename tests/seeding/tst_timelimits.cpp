#include "SeedingFixture.h"
#include "SilentDataSource.h"
#include "TestDatabase.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <future>
#include <thread>

#include <sys/types.h>

// A server that stops answering in the middle of a run ends the run at the
// time limit with the time limit's error and nothing written.
class TestTimeLimits : public QObject
{
    Q_OBJECT

    // A data source of this test's own, through the test database's driver to a silent server.
    const SilentDataSource silent{QStringLiteral("ScaffoldingSilentServer")};

  private Q_SLOTS:
    // unixODBC reads the data sources at its first use in the process: the
    // test database's and the silent server's are in place before.
    void initTestCase()
    {
        const QString error = silent.add();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // A server that takes the connection and never answers the login:
    // psqlODBC would end it after its own 15 s, whatever the limit. The
    // login ends at the components' limit, naming the server and its data source.
    void aLoginNeverAnsweredEndsAtTheLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("2 s") << 2;
        QTest::newRow("5 s") << 5;
    }
    void aLoginNeverAnsweredEndsAtTheLimit()
    {
        QFETCH(int, limit);
        const SettingsFolder settings(
            TestServer::settingsFile(TestServer::password(), silent.name()));
        QElapsedTimer clock;
        clock.start();
        const QString message = SeedingFixture::runSeeding(settings.settingsFile(), limit);
        const qint64 elapsed = clock.elapsed();
        qInfo("the login ended after %lld ms", elapsed);
        QCOMPARE(message, QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 (ODBC data "
                                         "source %2) did not answer the login within %3 s")
                              .arg(silent.port())
                              .arg(silent.name())
                              .arg(limit));
        QVERIFY2(!message.contains(TestServer::password()), qPrintable(message));
        QVERIFY2(elapsed < qint64(limit) * 4000 + 10000, "the login waited far past its limit");
    }

    void init() { FRESH_TEST_DATABASE(db); }

    void cleanup()
    {
        TestDatabase db;
        QVERIFY2(db.restoreUsers(), qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("drop trigger if exists slow_commit on ObjectTbl")),
                 qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("drop function if exists slow_commit()")),
                 qPrintable(db.lastError()));
    }

    // Users as a view whose row 1500 of 3,000 takes 20 s: the limit fires
    // while the rows are being fetched, and the statement and its connection
    // are let go only after the fetch has come back (under the sanitizers, a
    // use of either after they are freed ends the test).
    void aSlowReadOfUsersEndsAtTheLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("1 s") << 1;
        QTest::newRow("3 s") << 3;
    }
    void aSlowReadOfUsersEndsAtTheLimit()
    {
        QFETCH(int, limit);
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) select g from "
                                       "generate_series(1, 3000) g")));
        QVERIFY2(db.makeUsersSlow(1500, 20), qPrintable(db.lastError()));

        const SettingsFolder settings(TestServer::settingsFile());
        const QString message = SeedingFixture::runSeeding(settings.settingsFile(), limit);

        // Slow, but answering: the server stops the fetch at the limit, and
        // the text does not blame a lock.
        QCOMPARE(message, QStringLiteral("ADOQuery1: The database did not finish the statement "
                                         "within %1 s; it was stopped")
                              .arg(limit));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // Another session holds BackObjectTbl in SHARE mode: the run's insert
    // there waits on the lock, and psqlODBC's cancel does not end that wait.
    // The run ends a little after its limit with the limit's error, and its
    // session goes from the server without having written a row.
    void anInsertWaitingOnALockEndsAtTheLimit()
    {
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        TestDatabase holder;
        QVERIFY2(holder.isOpen(), qPrintable(holder.lastError()));
        QVERIFY(holder.db().transaction());
        QVERIFY(holder.exec(QStringLiteral("lock table BackObjectTbl in share mode")));

        const SettingsFolder settings(TestServer::settingsFile());
        QElapsedTimer clock;
        clock.start();
        const QString message = SeedingFixture::runSeeding(settings.settingsFile(), 2);
        const qint64 elapsed = clock.elapsed();
        qInfo("the run ended after %lld ms", elapsed);
        QVERIFY(holder.db().rollback());

        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: The database did not answer "
                                                   "within 2 s")),
                 qPrintable(message));
        QVERIFY2(elapsed < 2 * 4000 + 10000, "the run waited far past its limit");
        // Once the lock is free, the cut session finds its client gone and
        // rolls back.
        const QString runSessions = QStringLiteral(
            "select count(*) from pg_stat_activity where application_name = 'set-scaffolding'");
        QTRY_COMPARE_WITH_TIMEOUT(db.scalar(runSessions).toInt(), 0, 30000);
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // A deferred trigger that sleeps holds the COMMIT on the server. The
    // run stops waiting a little after its limit and says honestly that it
    // does not know whether the rows were written: the server may yet commit them.
    void aCommitNotConfirmedSaysItsOutcomeIsNotKnown()
    {
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1)")));
        QVERIFY2(db.exec(QStringLiteral("create function slow_commit() returns trigger as $$ begin "
                                        "perform pg_sleep(20); return null; end $$ language "
                                        "plpgsql")),
                 qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("create constraint trigger slow_commit after insert on "
                                        "ObjectTbl deferrable initially deferred for each row "
                                        "execute function slow_commit()")),
                 qPrintable(db.lastError()));

        const SettingsFolder settings(TestServer::settingsFile());
        QElapsedTimer clock;
        clock.start();
        const QString message = SeedingFixture::runSeeding(settings.settingsFile(), 3);
        const qint64 elapsed = clock.elapsed();
        qInfo("the commit was given up after %lld ms", elapsed);

        QCOMPARE(message, QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 (ODBC data "
                                         "source %2) did not confirm the commit within 3 s; "
                                         "whether the rows were written is not known. Run "
                                         "set-scaffolding --check to see whether the object is "
                                         "there.")
                              .arg(TestServer::port())
                              .arg(TestServer::dataSource()));
        QVERIFY2(elapsed < 3 * 4000 + 10000, "the commit waited far past its limit");
        // The server is still committing: the test ends that session itself.
        const QString runSessions = QStringLiteral(
            "select count(*) from pg_stat_activity where application_name = 'set-scaffolding'");
        QCOMPARE(db.scalar(runSessions).toInt(), 1);
        QVERIFY(db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                       "where application_name = 'set-scaffolding'")));
        QTRY_COMPARE_WITH_TIMEOUT(db.scalar(runSessions).toInt(), 0, 30000);
    }

    void aFrozenServerEndsTheRunAtTheLimit()
    {
        TestDatabase db;
        QVERIFY(db.exec(
            QStringLiteral("insert into Users(user01) select g from generate_series(1, 200) g")));
        // Slow enough that the run is still writing when its server process freezes.
        QVERIFY2(db.exec(QStringLiteral(
                     "create or replace function slow_rows() returns trigger as $$ begin "
                     "perform pg_sleep(0.05); return new; end $$ language plpgsql")),
                 qPrintable(db.lastError()));
        QVERIFY(db.exec(QStringLiteral("create trigger slow before insert on ObjectTbl for each "
                                       "row execute function slow_rows()")));

        QElapsedTimer clock;
        clock.start();
        const SettingsFolder settings(TestServer::settingsFile());
        auto outcome =
            std::async(std::launch::async, SeedingFixture::runSeeding, settings.settingsFile(), 2);
        pid_t frozen = 0;
        while (frozen == 0 && clock.elapsed() < 20000) {
            frozen = pid_t(db.scalar(QStringLiteral("select pid from pg_stat_activity where "
                                                    "query like 'insert into ObjectTbl%' and "
                                                    "state = 'active' and pid <> "
                                                    "pg_backend_pid()"))
                               .toInt());
            if (frozen == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QVERIFY2(frozen != 0, "the run's server process was not seen writing");
        QCOMPARE(::kill(frozen, SIGSTOP), 0);
        const bool ended = outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::kill(frozen, SIGCONT);
        QVERIFY2(ended, "the run still waits on the frozen server");
        const QString message = outcome.get();
        // No answer at all: the connection was cut, and the text says so
        // rather than blame a lock.
        QCOMPARE(message, QStringLiteral("ADOCommand1: The server at 127.0.0.1 port %1 (ODBC data "
                                         "source %2) stopped answering, or the connection to it "
                                         "was lost, within 2 s; the statement was stopped")
                              .arg(TestServer::port())
                              .arg(TestServer::dataSource()));

        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
        QVERIFY(db.exec(QStringLiteral("drop trigger slow on ObjectTbl")));
    }
};

QTEST_GUILESS_MAIN(TestTimeLimits)
#include "tst_timelimits.moc"
