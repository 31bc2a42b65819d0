#include "NetworkLoss.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WindowClosing.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString StopQuestion = QStringLiteral("Stop and undo? Nothing will be written.");
const QString Caption = QStringLiteral("Set Scaffolding");

} // namespace

// The real window, offscreen, whose run waits on the server when the window
// is closed and the question "Stop and undo?" answered yes: on a later block
// of Users that the server is slow to read, and on a commit whose network
// went away. The window stays live all the while; a stop before the commit
// ends the run at once and leaves nothing on the server; a commit that was
// sent cannot be stopped, and ends at its limit with the truth about it.
class TestWindowNetwork : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TForm1> form;

    using Closing = WindowClosing;

    Closing pressAndClose(int limit, const std::function<bool(qint64)> &closeNow)
    {
        return WindowClosing::openPressAndClose(form, limit, closeNow);
    }

    // At most every 50 ms: asking the server takes the window's thread.
    static std::function<bool(qint64)> everyFiftyMs(const std::function<bool()> &ask)
    {
        return [ask, asked = qint64(-1000)](qint64 now) mutable {
            if (now - asked < 50)
                return false;
            asked = now;
            return ask();
        };
    }

    int toolSessions()
    {
        return db
            ->scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                    "application_name = 'set-scaffolding'"))
            .toInt();
    }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE_IN(db);
        fixture = std::make_unique<WindowFixture>();
        fixture->writeSettings(TestServer::settingsFile());
        Application::setQuestionAnswer(true);
    }
    void cleanup()
    {
        form.reset();
        fixture.reset();
        Application::setQuestionAnswer(false);
        if (db) {
            QVERIFY2(db->restoreUsers(), qPrintable(db->lastError()));
            QVERIFY2(db->exec(QStringLiteral("drop trigger if exists refused_commit on ObjectTbl")),
                     qPrintable(db->lastError()));
            QVERIFY2(db->exec(QStringLiteral("drop function if exists refused_commit()")),
                     qPrintable(db->lastError()));
        }
        db.reset();
    }

    // Row 150 of 300 users takes 20 s: the run waits on its second block of
    // Users, which psqlODBC's cancel does not reach. The yes ends the wait
    // within a second or two all the same, rolls back and closes the
    // window; the server, which sees its client gone, ends the session
    // rather than sleep on in the read.
    void yesDuringASlowReadPastTheFirstBlock()
    {
        QVERIFY(db->exec(
            QStringLiteral("insert into Users(user01) select g from generate_series(1, 300) g")));
        QVERIFY2(db->makeUsersSlow(150, 20), qPrintable(db->lastError()));

        const Closing run = pressAndClose(
            30, everyFiftyMs([this] { return db->toolIsRunning(QStringLiteral("fetch%"), 300); }));

        QVERIFY2(run.closedAt >= 0, "the fetch of a later block was not seen on the server");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.openAtEnd);
        QCOMPARE(fixture->boxes.size(), 1);
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Question);
        QCOMPARE(fixture->boxes[0].text, StopQuestion);
        QVERIFY2(run.longestPause < 1500, "the window stood still while Users was read");
        // A generous bound: the figure is in bench/README.md.
        QVERIFY2(run.endedAt - run.closedAt < 5000, "the yes did not end the read soon");
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(toolSessions(), 0, 5000);
    }

    // The network goes away while the commit is under way, and the window
    // is closed with a yes: a commit that was sent cannot be taken back, so
    // the run waits on to its limit and says that the outcome is not known;
    // the window stays, live, for another press. (The server here refuses
    // the commit, after a few seconds: nothing was written.)
    void yesDuringACommitWhoseNetworkWentAway()
    {
        const int limit = 3;
        NetworkLoss loss;
        QVERIFY2(loss.error().isEmpty(), qPrintable(loss.error()));
        QVERIFY(db->exec(QStringLiteral("insert into Users(user01) values (1)")));
        QVERIFY2(db->refuseCommitsAfter(2), qPrintable(db->lastError()));

        // The run's connection is made in the group whose packets are
        // dropped; this test's own, opened before, is not, and nor are
        // those this process opens after the run has connected.
        NetworkLoss::InGroup inGroup(loss);
        QVERIFY2(inGroup.entered(), "could not take the network's group");
        const Closing run = pressAndClose(limit, everyFiftyMs([&] {
                                              if (inGroup.entered() && toolSessions() > 0)
                                                  inGroup.leave();
                                              if (!db->toolIsRunning(QStringLiteral("commit%")))
                                                  return false;
                                              loss.drop();
                                              return true;
                                          }));
        inGroup.leave();
        qInfo("the run ended %lld ms after the network went away", run.endedAt - run.closedAt);

        QVERIFY2(loss.dropped(), qPrintable(loss.error()));
        QVERIFY2(run.closedAt >= 0, "the commit was not seen on the server");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.openAtEnd);
        QCOMPARE(fixture->boxes.size(), 2);
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Question);
        QCOMPARE(fixture->boxes[1].kind, BoxRequest::Kind::Exception);
        QCOMPARE(fixture->boxes[1].text.section(u'\n', 0, 0),
                 QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 (ODBC data source "
                                "%2) did not confirm the commit within %3 s; whether the rows "
                                "were written is not known. Run set-scaffolding --check to see "
                                "whether the object is there.")
                     .arg(TestServer::port())
                     .arg(TestServer::dataSource())
                     .arg(limit));
        QVERIFY2(!fixture->boxes[1].text.contains(TestServer::password()),
                 qPrintable(fixture->boxes[1].text));
        QVERIFY2(run.endedAt - run.closedAt < limit * 4000 + 10000,
                 "the commit was waited on far past its limit");
        // Live all through, and ready for another press.
        QVERIFY2(run.longestPause < 1500, "the window stood still during the commit");
        QCOMPARE(form->Button2->text(), Caption);
        QVERIFY(form->Button2->isEnabled());
        QVERIFY(!form->isRunning());

        QTRY_COMPARE_WITH_TIMEOUT(db->heldByTheTool(), QString(), (limit + 2) * 1000 + 10000);
        QVERIFY2(loss.restore(), qPrintable(loss.error()));
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestWindowNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windownetwork.moc"
