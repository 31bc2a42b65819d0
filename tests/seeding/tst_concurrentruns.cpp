#include "SeedingFixture.h"
#include "TestDatabase.h"
#include "seeding/SeedingParts.h"
#include "seeding/SetScaffolding.h"

#include <QtTest>

#include <future>

class TestConcurrentRuns : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void twoRunsAtOnceWriteOneSetOfRows()
    {
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(
            QStringLiteral("insert into Users(user01) select g from generate_series(1, 20) g")));
        // The first insert of each run waits, so that both runs pass the
        // existence check before either has written anything.
        QVERIFY2(db.exec(QStringLiteral(
                     "create or replace function slow_first() returns trigger as $$ begin "
                     "if new.userid = 1 then perform pg_sleep(0.5); end if; return new; end $$ "
                     "language plpgsql")),
                 qPrintable(db.lastError()));
        QVERIFY(db.exec(QStringLiteral("create trigger refuse before insert on ObjectTbl for each "
                                       "row execute function slow_first()")));

        const SettingsFolder settings(TestServer::settingsFile());
        auto first =
            std::async(std::launch::async, SeedingFixture::runSeeding, settings.settingsFile(), 0);
        auto second =
            std::async(std::launch::async, SeedingFixture::runSeeding, settings.settingsFile(), 0);
        QStringList outcomes{first.get(), second.get()};

        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 20);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 20);
        QCOMPARE(outcomes.removeAll(QStringLiteral("Completed!")), 1);
        // The other run either saw the first one's rows or was refused by the server.
        const QString other = outcomes.first();
        QVERIFY2(other == QStringLiteral("Update is already!") ||
                     other.contains(QStringLiteral("serializ"), Qt::CaseInsensitive),
                 qPrintable(other));
        QVERIFY(db.reset());
    }
};

QTEST_GUILESS_MAIN(TestConcurrentRuns)
#include "tst_concurrentruns.moc"
