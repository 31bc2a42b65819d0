#include "SeedingFixture.h"
#include "TestDatabase.h"
#include "seeding/SeedingParts.h"
#include "seeding/SetScaffolding.h"

#include <QtTest>

#include <future>
#include <vector>

class TestConcurrentRuns : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void runsAtOnceWriteOneSetOfRows_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    // Every run passes the existence check before any has written; the
    // server then gives all but one up, and each of those starts again and
    // finds the winner's rows.
    void runsAtOnceWriteOneSetOfRows()
    {
        QFETCH(int, runs);
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(
            QStringLiteral("insert into Users(user01) select g from generate_series(1, 20) g")));
        // The first insert of each run waits, so that all runs pass the
        // existence check before any of them has written anything.
        QVERIFY2(db.exec(QStringLiteral(
                     "create or replace function slow_first() returns trigger as $$ begin "
                     "if new.userid = 1 then perform pg_sleep(0.5); end if; return new; end $$ "
                     "language plpgsql")),
                 qPrintable(db.lastError()));
        QVERIFY(db.exec(QStringLiteral("create trigger refuse before insert on ObjectTbl for each "
                                       "row execute function slow_first()")));

        const SettingsFolder settings(TestServer::settingsFile());
        std::vector<std::future<QString>> started;
        for (int i = 0; i < runs; ++i)
            started.push_back(std::async(std::launch::async, SeedingFixture::runSeeding,
                                         settings.settingsFile(), 0));
        QStringList outcomes;
        for (std::future<QString> &run : started)
            outcomes.append(run.get());

        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 20);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 20);
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct userid) from ObjectTbl")).toInt(),
                 20);
        QCOMPARE(outcomes.count(QStringLiteral("Completed!")), 1);
        QCOMPARE(outcomes.count(QStringLiteral("Update is already!")), runs - 1);
        QVERIFY(db.reset());
    }
};

QTEST_GUILESS_MAIN(TestConcurrentRuns)
#include "tst_concurrentruns.moc"
