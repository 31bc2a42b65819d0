#include "SeedingFixture.h"
#include "TestDatabase.h"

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
  private Q_SLOTS:
    void init()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY2(db.isOpen() && db.reset(), qPrintable(db.lastError()));
    }

    void cleanup()
    {
        TestDatabase db;
        QVERIFY2(db.exec(QStringLiteral(
                     "do $$ begin if exists (select from pg_views where viewname = 'users') then "
                     "drop view Users; drop function slow_user(integer, integer); alter table "
                     "users_stored rename to Users; end if; end $$")),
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
        const QStringList slowUsers{
            QStringLiteral("alter table Users rename to users_stored"),
            QStringLiteral("create function slow_user(n integer, id integer) returns integer as "
                           "$$ begin if n = 1500 then perform pg_sleep(20); end if; return id; "
                           "end $$ language plpgsql"),
            QStringLiteral("create view Users as select seq, slow_user(seq, user01) as user01, "
                           "name from users_stored order by seq")};
        for (const QString &sql : slowUsers)
            QVERIFY2(db.exec(sql), qPrintable(db.lastError()));

        const SeedingFixture::SettingsFile settings;
        const QString message = SeedingFixture::runSeeding(settings.path(), limit);

        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery1: The database did not answer "
                                                   "within %1 s")
                                        .arg(limit)),
                 qPrintable(message));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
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
        const SeedingFixture::SettingsFile settings;
        auto outcome =
            std::async(std::launch::async, SeedingFixture::runSeeding, settings.path(), 2);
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
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: The database did not answer "
                                                   "within 2 s")),
                 qPrintable(message));

        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
        QVERIFY(db.exec(QStringLiteral("drop trigger slow on ObjectTbl")));
    }
};

QTEST_GUILESS_MAIN(TestTimeLimits)
#include "tst_timelimits.moc"
