#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "ToolRun.h"
#include "TsqlChecks.h"
#include "TsqlServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace TsqlChecks;

namespace {

using Outcome = ToolRun::Outcome;

// The real program as an administrator runs it, in a folder holding a
// settings file for the server's own login.
Outcome runTool(const QStringList &arguments)
{
    const SettingsFolder folder(TsqlServer::settingsFile());
    return ToolRun::run(folder.path(), arguments);
}

void show(const Outcome &run)
{
    qInfo("exit %d, stdout: %s, stderr: %s", run.exitCode, qPrintable(run.out.trimmed()),
          qPrintable(run.err.trimmed()));
}

} // namespace

// `set-scaffolding --run` and `--check` against a real T-SQL server through
// FreeTDS, every effect checked in T-SQL on the server.
class TestTsqlRun : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

  private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_TSQL_SERVER();
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // --check counts and writes nothing; --run writes both rows of every user
    // with every field exact; then both say the object is there, and a second
    // run adds nothing.
    void aWholeRunWritesTheObjectOncePerUser()
    {
        FRESH_TSQL_TABLES(db);
        QVERIFY2(addUsers(db, 1001, 25), qPrintable(db.lastError()));

        const Outcome before = runTool({QStringLiteral("--check")});
        show(before);
        QCOMPARE(before.exitCode, 0);
        QVERIFY2(before.out.contains(QStringLiteral("Scaffolding is missing: 25 users would "
                                                    "receive it in ObjectTbl and BackObjectTbl.")),
                 qPrintable(before.out));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);

        const Outcome run = runTool({QStringLiteral("--run")});
        show(run);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("Completed!\n"));
        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QCOMPARE(db.count(table), 25);
            QCOMPARE(usersWithoutExactlyOneRow(db, table), QVariant(0));
            const QVariant unlike = rowsUnlikeTheObject(db, table);
            QVERIFY2(unlike.isValid(), qPrintable(db.lastError()));
            QVERIFY2(unlike.toInt() == 0,
                     qPrintable(QStringLiteral("%1 rows of %2 are not the object as carried")
                                    .arg(unlike.toInt())
                                    .arg(table)));
        }

        const Outcome after = runTool({QStringLiteral("--check")});
        show(after);
        QCOMPARE(after.exitCode, 0);
        QVERIFY2(after.out.endsWith(QStringLiteral("Update is already!\n")), qPrintable(after.out));

        const Outcome again = runTool({QStringLiteral("--run")});
        show(again);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out, QStringLiteral("Update is already!\n"));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 25);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 25);
    }

    // The server refusing the rows of one user in the middle of a thousand
    // (inside one of the tool's requests of ten users): the run fails with the
    // server's text and nothing stays, not the rows before it in the same
    // request, nor the requests before. A trigger that rolls the transaction
    // back itself and then raises an error leaves the tool's session outside
    // any transaction: what the tool sends after it must not be committed
    // on its own either.
    void aRowRefusedInTheMiddleLeavesNothing_data()
    {
        QTest::addColumn<QString>("refusal"); // T-SQL that makes the server refuse user 505
        QTest::addColumn<QString>("serverText");
        QTest::newRow("CHECK on ObjectTbl")
            << "ALTER TABLE ObjectTbl ADD CONSTRAINT CK_ObjectTbl_userid CHECK (userid <> 505)"
            << "CK_ObjectTbl_userid";
        QTest::newRow("CHECK on BackObjectTbl") << "ALTER TABLE BackObjectTbl ADD CONSTRAINT "
                                                   "CK_BackObjectTbl_userid CHECK (userid <> 505)"
                                                << "CK_BackObjectTbl_userid";
        const QString trigger = QStringLiteral(
            "CREATE TRIGGER refuse_505 ON %1 AFTER INSERT AS BEGIN IF EXISTS (SELECT 1 FROM "
            "inserted WHERE userid = 505) BEGIN ROLLBACK TRANSACTION; RAISERROR('refused user "
            "505', 16, 1); END END");
        QTest::newRow("trigger on BackObjectTbl rolls back")
            << trigger.arg(QStringLiteral("BackObjectTbl")) << "refused user 505";
        QTest::newRow("trigger on ObjectTbl rolls back")
            << trigger.arg(QStringLiteral("ObjectTbl")) << "refused user 505";
    }
    void aRowRefusedInTheMiddleLeavesNothing()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, serverText);
        FRESH_TSQL_TABLES(db);
        QVERIFY2(addUsers(db, 1, 1000), qPrintable(db.lastError()));
        QVERIFY2(db.exec(refusal), qPrintable(db.lastError()));

        const Outcome run = runTool({QStringLiteral("--run")});
        show(run);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(run.err));
        // Babelfish names a constraint in lower case.
        QVERIFY2(run.err.contains(serverText, Qt::CaseInsensitive), qPrintable(run.err));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // Another session holds a table exclusively in an open transaction: the
    // statement that needs it waits, and the run ends at its limit with an
    // error that says so, writing nothing. SQL Server takes
    // `SELECT ... WITH (TABLOCKX, HOLDLOCK)` for such a lock; Babelfish
    // ignores table hints, so the holder empties the table in its open
    // transaction instead (TRUNCATE TABLE: a schema-modification lock on SQL
    // Server, PostgreSQL's ACCESS EXCLUSIVE on Babelfish; both keep even
    // readers out until the holder lets go) and rolls that back.
    void aTableHeldElsewhereEndsTheRunAtItsLimit_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("ObjectTbl: the existence check waits") << "ObjectTbl";
        QTest::newRow("Users: the reading of the users waits") << "Users";
        QTest::newRow("BackObjectTbl: the first request of inserts waits") << "BackObjectTbl";
    }
    void aTableHeldElsewhereEndsTheRunAtItsLimit()
    {
        QFETCH(QString, table);
        FRESH_TSQL_TABLES(db);
        QVERIFY2(addUsers(db, 1, 30), qPrintable(db.lastError()));
        TsqlSession holder;
        QVERIFY2(holder.isOpen(), qPrintable(holder.lastError()));
        QVERIFY2(holder.exec(QStringLiteral("BEGIN TRANSACTION")), qPrintable(holder.lastError()));
        QVERIFY2(holder.exec(QStringLiteral("TRUNCATE TABLE ") + table),
                 qPrintable(holder.lastError()));

        QElapsedTimer clock;
        clock.start();
        const Outcome run =
            runTool({QStringLiteral("--run"), QStringLiteral("--timeout"), QStringLiteral("3")});
        const qint64 elapsed = clock.elapsed();
        show(run);
        qInfo("the run ended after %lld ms", elapsed);
        QVERIFY2(holder.exec(QStringLiteral("ROLLBACK TRANSACTION")),
                 qPrintable(holder.lastError()));

        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("did not answer within 3 s")),
                 qPrintable(run.err));
        QVERIFY2(elapsed < 30000, "the run waited far past its limit");
        QCOMPARE(db.count(QStringLiteral("Users")), 30);
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }
};

QTEST_GUILESS_MAIN(TestTsqlRun)
#include "tst_tsqlrun.moc"
