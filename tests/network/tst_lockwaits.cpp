#include "SettingsFolder.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

// Another session holds a lock that the run needs, in a transaction it keeps
// open for as long as it likes. The server, told the limit, stops the run's
// wait itself: the run ends at its limit with the error that names a lock,
// and it leaves nothing behind on the server while the other session still
// holds its lock: no session, no transaction, no lock request waiting in the
// queue, where the next session of the live application would queue behind it.
class TestLockWaits : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

  private Q_SLOTS:
    void init() { FRESH_TEST_DATABASE_IN(db); }
    void cleanup() { db.reset(); }

    void aLockHeldElsewhereEndsTheRunCleanly_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("component");
        QTest::newRow("insert, BackObjectTbl in SHARE mode")
            << "lock table BackObjectTbl in share mode"
            << "ADOCommand1";
        QTest::newRow("existence check, ObjectTbl in ACCESS EXCLUSIVE mode")
            << "lock table ObjectTbl in access exclusive mode"
            << "ADOQuery2";
        QTest::newRow("read of Users, Users in ACCESS EXCLUSIVE mode")
            << "lock table Users in access exclusive mode"
            << "ADOQuery1";
    }
    void aLockHeldElsewhereEndsTheRunCleanly()
    {
        QFETCH(QString, lock);
        QFETCH(QString, component);
        const int limit = 3;
        QVERIFY(db->exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        TestDatabase holder;
        QVERIFY2(holder.isOpen(), qPrintable(holder.lastError()));
        QVERIFY(holder.db().transaction());
        QVERIFY2(holder.exec(lock), qPrintable(holder.lastError()));

        const SettingsFolder settings(TestServer::settingsFile());
        QElapsedTimer clock;
        clock.start();
        const ToolRun::Outcome run =
            ToolRun::run(settings.path(), {QStringLiteral("--run"), QStringLiteral("--timeout"),
                                           QString::number(limit)});
        const qint64 elapsed = clock.elapsed();
        // Asked at once, while the lock is still held: the run's rollback
        // has been answered before the program ended.
        const QString heldAtTheEnd = db->heldByTheTool();
        const int requestsAtTheEnd =
            db->scalar(QStringLiteral("select count(*) from pg_locks l join pg_stat_activity a "
                                      "on a.pid = l.pid where a.application_name = "
                                      "'set-scaffolding'"))
                .toInt();
        qInfo("the run ended after %lld ms: %s", elapsed, qPrintable(run.err.trimmed()));

        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.section(u'\n', 0, 0),
                 QStringLiteral("%1: The database did not answer within %2 s (another session "
                                "may be holding a lock on the table); the statement was stopped.")
                     .arg(component)
                     .arg(limit));
        QVERIFY2(elapsed < limit * 4000 + 10000, "the run waited far past its limit");
        QCOMPARE(heldAtTheEnd, QString());
        QCOMPARE(requestsAtTheEnd, 0);
        // The session itself goes as soon as the server has read the goodbye.
        QTRY_COMPARE_WITH_TIMEOUT(
            db->scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                      "application_name = 'set-scaffolding'"))
                .toInt(),
            0, 5000);
        QVERIFY2(holder.exec(QStringLiteral("select 1")), "the lock's session was disturbed");
        QVERIFY(holder.db().rollback());
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
    }
};

QTEST_GUILESS_MAIN(TestLockWaits)
#include "tst_lockwaits.moc"
