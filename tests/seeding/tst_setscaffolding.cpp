/*
 * Clicks the button of the program's main window and checks the message box, the window's state
 * and the rows left in ObjectTbl and BackObjectTbl. A test fills Users, then openWindow() writes
 * the settings and creates the window, and press() clicks, waits for the run to end and returns
 * the box. What was stored is read back through the test's own database object, not through the
 * window. init() and cleanup() surround a test with its own database object and fixture; some
 * tests press twice in one window to show that a failed run can be repeated.
 */
#include "CoreValues.h"
#include "SeedingFixture.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"
#include "seeding/ObjectRecord.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// One stored row as the order checks need it; seq only sorts the query's result and is not kept.
struct Row
{
    QString table;
    // Stays a QVariant because the tests tell a Null from a number and also read text ids.
    QVariant userid;
};

} // namespace

// The real window's button against the real test database.
class TestSetScaffolding : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WindowFixture> fixture;
    // Declared after the fixture, so even without cleanup() the window would be destroyed before
    // it.
    std::unique_ptr<TForm1> form;

    // Needs the fixture from init(). The settings file is written first, so it is already in place
    // when the window is made.
    void openWindow(const QByteArray &settings = TestServer::settingsFile())
    {
        fixture->writeSettings(settings);
        form = openMainWindow();
    }

    // Presses the button and returns the one box it showed.
    BoxRequest press()
    {
        // Boxes pile up in the fixture, so a second press in the same test is judged only by what
        // it adds.
        const qsizetype before = fixture->boxes.size();
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        // The run goes on its own thread; the window serves events meanwhile.
        if (!QTest::qWaitFor([this] { return !form->isRunning(); }, 60000))
            return {BoxRequest::Kind::Message, {}, QStringLiteral("<still running>")};
        // Exactly one new box counts. None or several give a placeholder text that no test
        // expects, so the caller's own comparison fails and shows it.
        if (fixture->boxes.size() != before + 1)
            return {BoxRequest::Kind::Message, {}, QStringLiteral("<no box or several>")};
        return fixture->boxes.last();
    }

    // Inserts the ids in list order, which the order checks rely on. Binding the value lets
    // integers, a typed Null and text all go through the same statement.
    void addUsers(const QVariantList &ids)
    {
        for (const QVariant &id : ids)
            QVERIFY2(db->exec(QStringLiteral("insert into Users(user01) values(?)"), {id}),
                     qPrintable(db->lastError()));
    }

    // Every written row, in the order the rows arrived.
    QList<Row> writtenRows()
    {
        QList<Row> rows;
        QSqlQuery q(db->db());
        // The sort by the third column, seq, merges both tables into one sequence. The
        // interleaving the tests expect holds only if seq values are comparable across the two
        // tables.
        q.exec(QStringLiteral("select 'ObjectTbl', userid, seq from ObjectTbl union all "
                              "select 'BackObjectTbl', userid, seq from BackObjectTbl order by 3"));
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1)});
        return rows;
    }

    // Rows in both tables together; a completed run adds two for each row of Users.
    int written()
    {
        return db->count(QStringLiteral("ObjectTbl")) + db->count(QStringLiteral("BackObjectTbl"));
    }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE_IN(db);
        fixture = std::make_unique<WindowFixture>();
    }
    // Takes things down in the reverse order of their making, so the window goes while its fixture
    // and the database object still exist.
    void cleanup()
    {
        form.reset();
        fixture.reset();
        db.reset();
    }

    void emptyUsersCompletesAndWritesNothing()
    {
        openWindow();
        const BoxRequest box = press();
        QCOMPARE(box.kind, BoxRequest::Kind::Message);
        QCOMPARE(box.text, QStringLiteral("Completed!"));
        QCOMPARE(written(), 0);
        // A completed run takes the window away, even with nothing to write; after a failure it
        // stays visible.
        QVERIFY(!form->isVisible());
    }

    void existingObject_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rowsAfter");
        // The row belongs to user 99, who is not in Users, and still stops the run: the count
        // stays at the one row put there beforehand.
        QTest::newRow("in ObjectTbl, another user's") << "ObjectTbl"
                                                      << "Update is already!" << 1;
        // The row put there beforehand plus two users times two tables: 1 + 2 * 2 = 5.
        QTest::newRow("only in BackObjectTbl: does not count") << "BackObjectTbl"
                                                               << "Completed!" << 1 + 2 * 2;
    }
    void existingObject()
    {
        QFETCH(QString, table);
        QFETCH(QString, message);
        QFETCH(int, rowsAfter);
        addUsers({1, 2});
        QVERIFY(db->exec(QStringLiteral("insert into %1(userid, ObjName) values(99, 'Scaffolding')")
                             .arg(table)));
        openWindow();
        const BoxRequest box = press();
        QCOMPARE(box.text, message);
        QCOMPARE(written(), rowsAfter);
        QVERIFY(!form->isVisible());
    }

    void twoUsersGetTheWholeRecordInOrder()
    {
        addUsers({7, 8});
        openWindow();
        QCOMPARE(press().text, QStringLiteral("Completed!"));

        const QList<Row> rows = writtenRows();
        QCOMPARE(rows.size(), 4);
        const QStringList tables{QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl"),
                                 QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")};
        // Both rows of user 7 come before the first of user 8: the run goes user by user, not
        // table by table.
        const QList<int> users{7, 7, 8, 8};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows[i].table, tables[i]);
            QCOMPARE(rows[i].userid.toInt(), users[i]);
        }

        const QByteArray jpg = SeedingFixture::asset(QStringLiteral("Scaffolding.jpg"));
        const QByteArray gray = SeedingFixture::asset(QStringLiteral("ScaffoldingGray.jpg"));
        const QByteArray bmp = SeedingFixture::asset(QStringLiteral("ScaffoldingBmp.bmp"));
        // Fixed sizes pin the pictures themselves, so an empty or changed asset cannot pass merely
        // by matching what was stored.
        QCOMPARE(jpg.size(), 11193);
        QCOMPARE(gray.size(), 9327);
        QCOMPARE(bmp.size(), 6966);
        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QSqlQuery q(db->db());
            QVERIFY(q.exec(QStringLiteral("select ObjName, Caption, BMP, JPG, JPGGray, Enabled, "
                                          "GroupID, ShortKey, ShortKeyPass, IsDesktop from ") +
                           table));
            int seen = 0;
            while (q.next()) {
                ++seen;
                QCOMPARE(q.value(0).toString(), QStringLiteral("Scaffolding"));
                QCOMPARE(q.value(1).toString(), CoreValues::fromUtf16(ObjectRecord::caption));
                QCOMPARE(q.value(1).toString().size(), 13);
                QVERIFY(q.value(2).toByteArray() == bmp);
                QVERIFY(q.value(3).toByteArray() == jpg);
                QVERIFY(q.value(4).toByteArray() == gray);
                QCOMPARE(q.value(5).toBool(), true);
                QCOMPARE(q.value(6).toInt(), 3);
                // A Null would also read back as an empty string in the next check, so only this
                // one tells the two apart.
                QVERIFY(!q.value(7).isNull());
                QCOMPARE(q.value(7).toString(), QString());
                QCOMPARE(q.value(8).toBool(), false);
                QCOMPARE(q.value(9).toBool(), true);
            }
            // Without this count an empty table would pass, as the loop's checks would not run at
            // all.
            QCOMPARE(seen, 2);
        }
        QVERIFY(QDir(fixture->path()).entryList(QDir::Files) ==
                QStringList{QStringLiteral("RerAzeViv.ini")}); // no picture files left behind
    }

    // Three rows in Users give 3 * 2 = 6 written rows: the Null user is not skipped and the
    // repeated 5 is not merged.
    void nullAndRepeatedUserIds()
    {
        addUsers({QVariant(QMetaType::fromType<int>()), 5, 5});
        openWindow();
        QCOMPARE(press().text, QStringLiteral("Completed!"));
        const QList<Row> rows = writtenRows();
        QCOMPARE(rows.size(), 6);
        QVERIFY(rows[0].userid.isNull());
        QVERIFY(rows[1].userid.isNull());
        for (int i = 2; i < 6; ++i)
            QCOMPARE(rows[i].userid.toInt(), 5);
    }

    void textUserIdsArriveAsText()
    {
        // Changes the id column in all three tables. The explicit cast is needed for the way back,
        // since PostgreSQL does not turn varchar into integer by itself.
        const auto retype = [this](const QString &type) {
            return db->exec(QStringLiteral("alter table Users alter column user01 type %1 using "
                                           "user01::%1")
                                .arg(type)) &&
                   db->exec(
                       QStringLiteral("alter table ObjectTbl alter column userid type %1 using "
                                      "userid::%1")
                           .arg(type)) &&
                   db->exec(QStringLiteral("alter table BackObjectTbl alter column userid type %1 "
                                           "using userid::%1")
                                .arg(type));
        };
        QVERIFY2(retype(QStringLiteral("varchar(20)")), qPrintable(db->lastError()));
        addUsers({QStringLiteral("u-007 x")});
        openWindow();
        const QString text = press().text;
        const QList<Row> rows = writtenRows();
        // The integer columns are restored before the results are compared, because a failed
        // comparison returns at once and would skip this. The reset comes first: 'u-007 x' cannot
        // be cast to integer, so such rows must be gone.
        QVERIFY2(db->reset() && retype(QStringLiteral("integer")), qPrintable(db->lastError()));
        QCOMPARE(text, QStringLiteral("Completed!"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].userid.toString(), QStringLiteral("u-007 x"));
        QCOMPARE(rows[1].userid.toString(), QStringLiteral("u-007 x"));
    }

    void aFailureLeavesNothingAndTheNextPressStartsAgain()
    {
        addUsers({1, 2, 3});
        // Refuses only user 2's BackObjectTbl row, so the failure falls in the middle of a user as
        // well as in the middle of the run.
        QVERIFY2(db->exec(QStringLiteral(
                     "create or replace function refuse_second() returns trigger as $$ begin "
                     "if new.userid = 2 then raise exception 'user 2 is refused here'; end if; "
                     "return new; end $$ language plpgsql")),
                 qPrintable(db->lastError()));
        QVERIFY(db->exec(QStringLiteral("create trigger refuse before insert on BackObjectTbl for "
                                        "each row execute function refuse_second()")));
        openWindow();

        const BoxRequest failure = press();
        QCOMPARE(failure.kind, BoxRequest::Kind::Exception);
        QVERIFY2(failure.text.startsWith(QStringLiteral("ADOCommand1: ")),
                 qPrintable(failure.text));
        QVERIFY2(failure.text.contains(QStringLiteral("user 2 is refused here")),
                 qPrintable(failure.text));
        // In writing order user 1's two rows and user 2's ObjectTbl row precede the refused one;
        // zero shows that none of them stayed.
        QCOMPARE(written(), 0);
        QVERIFY(form->isVisible());
        QVERIFY(form->Button2->isEnabled());

        QVERIFY(db->exec(QStringLiteral("drop trigger refuse on BackObjectTbl")));
        // Same window, no reopening: three users then give 3 * 2 = 6 rows.
        QCOMPARE(press().text, QStringLiteral("Completed!"));
        QCOMPARE(written(), 6);
    }

    // A connection cut mid-run (the server ended the session) fails that
    // press; the next press connects afresh and does the whole job.
    void aCutConnectionIsNotKeptForTheNextPress()
    {
        addUsers({1, 2, 3, 4, 5});
        // A trigger runs in the session that does the insert, so pg_backend_pid() names the
        // window's own session and the server ends just that one.
        QVERIFY2(db->exec(QStringLiteral(
                     "create or replace function cut_at_third() returns trigger as $$ begin "
                     "if new.userid = 3 then perform pg_terminate_backend(pg_backend_pid()); "
                     "end if; return new; end $$ language plpgsql")),
                 qPrintable(db->lastError()));
        QVERIFY(db->exec(QStringLiteral("create trigger cut before insert on ObjectTbl for each "
                                        "row execute function cut_at_third()")));
        openWindow();

        const BoxRequest failure = press();
        QCOMPARE(failure.kind, BoxRequest::Kind::Exception);
        QVERIFY2(failure.text.startsWith(QStringLiteral("ADOCommand1: ")),
                 qPrintable(failure.text));
        // The test's own session was not cut, so it can still count. The server rolls back an open
        // transaction when its session ends.
        QCOMPARE(written(), 0);

        QVERIFY(db->exec(QStringLiteral("drop trigger cut on ObjectTbl")));
        const BoxRequest again = press();
        QCOMPARE(again.text, QStringLiteral("Completed!"));
        QCOMPARE(written(), 10);
    }

    // Another session holds the table: the press ends at the time limit with
    // a message that says so, and writes nothing.
    void aLockedTableEndsAtTheTimeLimit()
    {
        addUsers({1, 2});
        TestDatabase holder;
        QVERIFY(holder.db().transaction());
        // This lock mode conflicts even with a plain select, so the run already stalls when it
        // reads ObjectTbl, before any insert; hence the ADOQuery2 prefix expected below.
        QVERIFY2(holder.exec(QStringLiteral("lock table ObjectTbl in access exclusive mode")),
                 qPrintable(holder.lastError()));
        openWindow();
        // Must be set before the press; the same 2 appears in the expected message.
        form->Parts.setCommandTimeout(2);

        QElapsedTimer clock;
        clock.start();
        const BoxRequest box = press();
        const qint64 waited = clock.elapsed();
        // Released before any check: written() reads ObjectTbl and would itself wait for the lock.
        QVERIFY(holder.db().rollback());
        QCOMPARE(box.kind, BoxRequest::Kind::Exception);
        QVERIFY2(box.text.startsWith(QStringLiteral("ADOQuery2: The database did not answer "
                                                    "within 2 s")),
                 qPrintable(box.text));
        QVERIFY2(waited < 60000, qPrintable(QString::number(waited)));
        QCOMPARE(written(), 0);
        // With the lock gone, the same window completes, so the timeout leaves nothing behind that
        // blocks a later run.
        QCOMPARE(press().text, QStringLiteral("Completed!"));
    }

    void errorsReachTheBoxWithoutThePassword_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("usersAway"); // Users renamed for the press
        // The wrong password holds a semicolon, which ends a value in an ODBC connection string,
        // and a quote. "Secret" sits between them, so a piece cut at either sign would still be
        // noticed in the box.
        QTest::newRow("refused login")
            << TestServer::settingsFile(QStringLiteral("Wrong;Secret\"Pass"),
                                        TestServer::dataSource())
            << "ADOQuery2: "
            << "password authentication failed" << false;
        // The login works here, and the run gets past ADOQuery2 to fail at ADOQuery1, which needs
        // Users.
        QTest::newRow("missing table") << TestServer::settingsFile() << "ADOQuery1: "
                                       << "users" << true;
    }
    void errorsReachTheBoxWithoutThePassword()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, prefix);
        QFETCH(QString, says);
        QFETCH(bool, usersAway);
        addUsers({1});
        // Renamed only after addUsers(), which needs the table under its usual name.
        if (usersAway)
            QVERIFY(db->exec(QStringLiteral("alter table Users rename to Users_away")));
        openWindow(settings);
        const BoxRequest box = press();
        // Renamed back before the checks, since a failed check returns at once and would leave the
        // table away.
        if (usersAway)
            QVERIFY(db->exec(QStringLiteral("alter table Users_away rename to Users")));
        QCOMPARE(box.kind, BoxRequest::Kind::Exception);
        QVERIFY2(box.text.startsWith(prefix), qPrintable(box.text));
        QVERIFY2(box.text.contains(says, Qt::CaseInsensitive), qPrintable(box.text));
        // The box may carry neither the wrong password, nor the real one, nor a piece of the
        // connection string.
        QVERIFY(!box.text.contains(QStringLiteral("Secret")));
        QVERIFY(!box.text.contains(TestServer::password()));
        QVERIFY(!box.text.contains(QStringLiteral("Provider=")));
        QCOMPARE(written(), 0);
        QVERIFY(form->isVisible());
    }
};

int main(int argc, char **argv)
{
    // Widgets can be made only while an application object exists, so it comes before the tests
    // and outlives them.
    Application app(argc, argv);
    TestSetScaffolding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setscaffolding.moc"
