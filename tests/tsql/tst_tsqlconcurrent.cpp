#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "ToolRun.h"
#include "TsqlChecks.h"
#include "TsqlServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TsqlChecks;

// Several administrators start the tool at the same moment: one of the runs
// writes the object, the others find it, and the tables end with one row
// per user each.
class TestTsqlConcurrent : public QObject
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

    // The runs are held at their first look at ObjectTbl by a session that
    // holds the table (TRUNCATE in an open transaction, see tst_tsqlrun) and
    // let go together: each of them finds no object and reads the same users
    // before any has written a row. The server then gives all but one of them
    // up (a deadlock on SQL Server, a serialization failure on Babelfish);
    // each of those rolls back and starts again, says so on stderr, and finds
    // the winner's object.
    void runsStartedTogetherWriteOneSetOfRows_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("two runs") << 2;
        QTest::newRow("three runs") << 3;
    }
    void runsStartedTogetherWriteOneSetOfRows()
    {
        QFETCH(int, runs);
        const int users = 2000;
        FRESH_TSQL_TABLES(db);
        QVERIFY2(addUsers(db, 1, users), qPrintable(db.lastError()));
        TsqlSession gate;
        QVERIFY2(gate.isOpen(), qPrintable(gate.lastError()));
        QVERIFY2(gate.exec(QStringLiteral("BEGIN TRANSACTION")), qPrintable(gate.lastError()));
        QVERIFY2(gate.exec(QStringLiteral("TRUNCATE TABLE ObjectTbl")),
                 qPrintable(gate.lastError()));

        const SettingsFolder folder(TsqlServer::settingsFile());
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < runs; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            ToolRun::start(*processes.back(), folder.path(), {QStringLiteral("--run")});
        }
        // Every run waits at its check. Babelfish has no sys.dm_exec_requests
        // to show the waits; a session of its sys.dm_exec_sessions is 'active'
        // while a statement runs and 'idle' or 'idle in transaction' between
        // statements, so all runs active at two looks in a row are held.
        const QString held = QStringLiteral("SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE "
                                            "program_name = N'set-scaffolding' AND status = "
                                            "'active'");
        int heldLooks = 0;
        const bool allWaiting = QTest::qWaitFor(
            [&] {
                heldLooks = db.scalar(held).toInt() == runs ? heldLooks + 1 : 0;
                QTest::qSleep(300);
                return heldLooks >= 2;
            },
            20000);
        QVERIFY2(gate.exec(QStringLiteral("ROLLBACK TRANSACTION")), qPrintable(gate.lastError()));

        QList<ToolRun::Outcome> outcomes;
        for (const std::unique_ptr<QProcess> &process : processes)
            outcomes.append(ToolRun::finish(*process));
        QVERIFY2(allWaiting, "the runs were not all seen waiting at their check within 20 s");

        QStringList results;
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            const ToolRun::Outcome &run = outcomes[i];
            qInfo("run %lld: exit %d, stdout: %s, stderr: %s", i + 1, run.exitCode,
                  qPrintable(run.out.trimmed()), qPrintable(run.err.trimmed()));
            results.append(run.out);
        }
        for (const QString &table : {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")})
            qInfo("%s: %d rows, %s users with other than one row", qPrintable(table),
                  db.count(table), qPrintable(usersWithoutExactlyOneRow(db, table).toString()));

        for (const ToolRun::Outcome &run : std::as_const(outcomes)) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            if (run.out == QStringLiteral("Update is already!\n"))
                QVERIFY2(run.err.contains(QStringLiteral("again"), Qt::CaseInsensitive),
                         "a run that lost did not say that it started again");
        }
        QCOMPARE(results.count(QStringLiteral("Completed!\n")), 1);
        QCOMPARE(results.count(QStringLiteral("Update is already!\n")), runs - 1);
        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QCOMPARE(db.count(table), users);
            QCOMPARE(usersWithoutExactlyOneRow(db, table), QVariant(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestTsqlConcurrent)
#include "tst_tsqlconcurrent.moc"
