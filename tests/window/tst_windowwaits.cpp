#include "SilentDataSource.h"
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
#include <optional>

namespace {

const QString StopQuestion = QStringLiteral("Stop and undo? Nothing will be written.");
const QString Caption = QStringLiteral("Set Scaffolding");

enum class Answer { Yes, No, LeftOpen };

} // namespace

Q_DECLARE_METATYPE(Answer)

namespace {

void addAnswerRows()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("yes") << Answer::Yes;
    QTest::newRow("no") << Answer::No;
    QTest::newRow("left open") << Answer::LeftOpen;
}

void setAnswer(Answer answer)
{
    Application::setQuestionAnswer(
        answer == Answer::LeftOpen ? std::nullopt : std::optional<bool>(answer == Answer::Yes));
}

} // namespace

// The real window closed while its run waits on the server: on a login that
// is never answered, on a slow read of Users and on a commit held by the
// server. The window answers the close at once and the run goes on while the
// question is open; a yes ends the wait and leaves nothing on the server.
class TestWindowWaits : public QObject
{
    Q_OBJECT

    const SilentDataSource silent{QStringLiteral("ScaffoldingSilentWindow")};

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TForm1> form;

    using Closing = WindowClosing;

    Closing pressAndClose(int limit, const std::function<bool(qint64)> &closeNow)
    {
        return WindowClosing::openPressAndClose(form, limit, closeNow);
    }

    // Whether the tool's session is running a statement on `what` (a part of
    // its text), asked of the server at most every 50 ms.
    std::function<bool(qint64)> whenTheServerRuns(const QString &what)
    {
        return [this, what, asked = qint64(-1000)](qint64 now) mutable {
            if (now - asked < 50)
                return false;
            asked = now;
            return db->scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                             "application_name = 'set-scaffolding' and state = "
                                             "'active' and query ilike ?"),
                              {u'%' + what + u'%'})
                       .toInt() > 0;
        };
    }

    void checkTheQuestionCameFirst()
    {
        QVERIFY(!fixture->boxes.isEmpty());
        QCOMPARE(fixture->boxes[0].kind, BoxRequest::Kind::Question);
        QCOMPARE(fixture->boxes[0].text, StopQuestion);
    }

    // The window after a run that ended with the window open: as before the press.
    void checkReadyForAnotherPress(const Closing &run)
    {
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.openAtEnd);
        QCOMPARE(form->Button2->text(), Caption);
        QVERIFY(form->Button2->isEnabled());
        QVERIFY(!form->isRunning());
    }

  private Q_SLOTS:
    // unixODBC reads the data sources at its first use in the process.
    void initTestCase()
    {
        const QString error = silent.add();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        FRESH_TEST_DATABASE_IN(db);
        fixture = std::make_unique<WindowFixture>();
    }
    void cleanup()
    {
        form.reset();
        fixture.reset();
        Application::setQuestionAnswer(false);
        if (db) {
            QVERIFY2(db->restoreUsers(), qPrintable(db->lastError()));
            QVERIFY2(db->exec(QStringLiteral("drop trigger if exists slow_commit on ObjectTbl")),
                     qPrintable(db->lastError()));
        }
        db.reset();
    }

    // The login waits on a server that never answers. A yes cuts it off at
    // once; otherwise the login ends at the limit with its error, and the
    // window stays for another press.
    void closeDuringTheConnect_data() { addAnswerRows(); }
    void closeDuringTheConnect()
    {
        QFETCH(Answer, answer);
        setAnswer(answer);
        const int limit = 5;
        fixture->writeSettings(TestServer::settingsFile(TestServer::password(), silent.name()));

        const Closing run = pressAndClose(limit, [](qint64 now) { return now >= 300; });

        QVERIFY(run.closedAt >= 0);
        checkTheQuestionCameFirst();
        // The window was served all through the login.
        QVERIFY2(run.longestPause < limit * 1000 / 2, "the window stood still while connecting");
        if (answer == Answer::Yes) {
            QCOMPARE(run.exitCode, 0);
            QVERIFY(!run.openAtEnd);
            QCOMPARE(fixture->boxes.size(), 1);
            QVERIFY2(run.endedAt - run.closedAt < limit * 1000 / 2,
                     "the yes did not end the login: it ran to its limit");
            return;
        }
        checkReadyForAnotherPress(run);
        QCOMPARE(fixture->boxes.size(), 2);
        QCOMPARE(fixture->boxes[1].kind, BoxRequest::Kind::Exception);
        QCOMPARE(fixture->boxes[1].text,
                 QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 (ODBC data source "
                                "%2) did not answer the login within %3 s\nSettings file: "
                                "%4/RerAzeViv.ini (read)")
                     .arg(silent.port())
                     .arg(silent.name())
                     .arg(limit)
                     .arg(fixture->path()));
    }

    // Users is a view whose first row takes 6 s. A yes cancels the read
    // and rolls back at once; otherwise the run completes.
    void closeDuringTheReadOfUsers_data() { addAnswerRows(); }
    void closeDuringTheReadOfUsers()
    {
        QFETCH(Answer, answer);
        setAnswer(answer);
        QVERIFY(db->exec(QStringLiteral("insert into Users(user01) values (1), (2), (3)")));
        QVERIFY2(db->makeUsersSlow(1, 6), qPrintable(db->lastError()));
        fixture->writeSettings(TestServer::settingsFile());

        const Closing run = pressAndClose(30, whenTheServerRuns(QStringLiteral("from Users")));

        QVERIFY2(run.closedAt >= 0, "the read of Users was not seen on the server");
        checkTheQuestionCameFirst();
        QVERIFY2(run.longestPause < 3000, "the window stood still while Users was read");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.openAtEnd);
        if (answer == Answer::Yes) {
            QCOMPARE(fixture->boxes.size(), 1);
            QVERIFY2(run.endedAt - run.closedAt < 5000, "the yes did not cancel the read");
            QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
            QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
            QCOMPARE(db->heldByTheTool(), QString());
            return;
        }
        QCOMPARE(fixture->boxes.size(), 2);
        QCOMPARE(fixture->boxes[1].text, QStringLiteral("Completed!"));
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 3);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 3);
    }

    // A deferred trigger holds the commit for 3 s. The commit cannot be
    // undone once sent: whatever the answer, the run completes and says so,
    // rather than claim that nothing was written.
    void closeDuringTheCommit_data() { addAnswerRows(); }
    void closeDuringTheCommit()
    {
        QFETCH(Answer, answer);
        setAnswer(answer);
        QVERIFY(db->exec(QStringLiteral("insert into Users(user01) values (1)")));
        QVERIFY2(db->exec(QStringLiteral("create or replace function slow_commit() returns "
                                         "trigger as $$ begin perform pg_sleep(3); return null; "
                                         "end $$ language plpgsql")),
                 qPrintable(db->lastError()));
        QVERIFY2(db->exec(QStringLiteral("create constraint trigger slow_commit after insert on "
                                         "ObjectTbl deferrable initially deferred for each row "
                                         "execute function slow_commit()")),
                 qPrintable(db->lastError()));
        fixture->writeSettings(TestServer::settingsFile());

        const Closing run = pressAndClose(30, whenTheServerRuns(QStringLiteral("commit")));

        QVERIFY2(run.closedAt >= 0, "the commit was not seen on the server");
        checkTheQuestionCameFirst();
        QVERIFY2(run.longestPause < 1500, "the window stood still during the commit");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.openAtEnd);
        QCOMPARE(fixture->boxes.size(), 2);
        QCOMPARE(fixture->boxes[1].kind, BoxRequest::Kind::Message);
        QCOMPARE(fixture->boxes[1].text, QStringLiteral("Completed!"));
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 1);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 1);
        QCOMPARE(db->heldByTheTool(), QString());
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestWindowWaits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowwaits.moc"
