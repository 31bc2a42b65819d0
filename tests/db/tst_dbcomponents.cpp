/*
 * Qt Test cases that drive DbCommand and DbQuery against a PostgreSQL server and check what ends
 * up stored or reported. init() runs before each test function and each data row, so the row
 * counts in the tests start from zero. Tests that write usually do so through a component and read
 * back through TestDatabase, a separate path, so that an error made the same way in both
 * directions of the component code still shows. Tests of failures run an action through
 * messageOf(), which turns a DbError into text to compare. The functions ending in _data fill the
 * tables from which their namesakes fetch one row per run.
 */
#include "CoreValues.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "db/DbError.h"
#include "db/DbQuery.h"

#include <QtTest>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

// Registers DbValue with Qt's meta-type system, through which the "value" column of a data table
// stores it and QFETCH takes it out again.
Q_DECLARE_METATYPE(DbValue)

// Commands and queries against the test database: every kind of value through
// an insert and back, parameters by name, and the errors the user sees.
class TestDbComponents : public QObject
{
    Q_OBJECT
  private:
    // Text outside Latin script, so a conversion through a narrow code page on the way in or out
    // would change it and fail the comparison.
    static QString caption() { return QStringLiteral("فاکتور داربست"); }

    static Bytes pictureLikeBlock()
    {
        // The size is no multiple of 256: 43 full runs of 256 bytes and 185 more, so a block cut
        // or padded to a round size would not compare equal.
        Bytes block(11193);
        // Since 7 is odd, i * 7 passes through all 256 values in each run of 256. Adding i / 256
        // shifts every run by one, so neighbouring runs differ and a lost or swapped piece is
        // noticed: byte 0 is 0, byte 1 is 7, byte 256 is (1792 + 1) % 256 = 1.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::uint8_t((i * 7 + i / 256) % 256); // every byte value, zeros included
        return block;
    }

    static std::string connectionString()
    {
        return CoreValues::toUtf8(TestServer::connectionString());
    }

    // Widens the three integer kinds to 64 bits so that they compare by number, not by kind. Other
    // kinds, bool among them, give nullopt.
    static std::optional<std::int64_t> integerOf(const DbValue &value)
    {
        if (value.is<std::int16_t>())
            return value.as<std::int16_t>();
        if (value.is<std::int32_t>())
            return value.as<std::int32_t>();
        if (value.is<std::int64_t>())
            return value.as<std::int64_t>();
        return std::nullopt;
    }

    // Whether `back`, as a query read it, is the value `sent` was. Integers
    // come back in 64 bits whatever the column's width (the core reads every
    // integer column so), and psqlODBC hands out a boolean as its text "1" or
    // "0"; every other kind comes back as it went, unit for unit and byte for byte.
    static bool sameValue(const DbValue &back, const DbValue &sent)
    {
        // If back is not an integer, integerOf(back) is nullopt and the comparison is false, so a
        // sent 3 that returns as the text "3" counts as a mismatch.
        if (const auto sentInteger = integerOf(sent))
            return integerOf(back) == sentInteger;
        // Applies just when the boolean did come back as text; one that comes back as a bool falls
        // through to the plain comparison.
        if (sent.is<bool>() && back.is<std::u16string>())
            return back.as<std::u16string>() == (sent.as<bool>() ? u"1" : u"0");
        return back == sent;
    }

    static QString messageOf(const std::function<void()> &action)
    {
        // Catches DbError alone. Any other exception passes through to the calling test.
        try {
            action();
        } catch (const DbError &e) {
            return CoreValues::fromUtf8(e.message());
        }
        // A marker rather than an empty text, so that an action that wrongly succeeds shows up
        // readably in the failed comparison.
        return QStringLiteral("(no error)");
    }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE(db);
        // The table is dropped and created again rather than emptied, so leftovers of an earlier
        // run, even with other columns, do not matter.
        QVERIFY2(db.exec(QStringLiteral("drop table if exists Kinds")), qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("create table Kinds (t varchar(100), s smallint, "
                                        "b boolean, bin bytea, i integer)")),
                 qPrintable(db.lastError()));
    }

    // Runs once after the last test and removes the table that the last init() left behind.
    void cleanupTestCase()
    {
        TestDatabase db;
        db.exec(QStringLiteral("drop table if exists Kinds"));
    }

    void everyKindComesBackUnchanged_data()
    {
        // Column names and types must match the QFETCH lines of the test below. Each row names the
        // column of Kinds to fill and the value to send; the other columns stay null.
        QTest::addColumn<QString>("column");
        QTest::addColumn<DbValue>("value");

        QTest::newRow("text") << "t" << DbValue::text("Scaffolding");
        QTest::newRow("Persian caption") << "t" << CoreValues::text(caption());
        QTest::newRow("empty text") << "t" << DbValue(std::u16string());
        // The server keeps it; a conversion on the way that takes it for a
        // byte-order mark would drop it.
        QTest::newRow("text starting with U+FEFF")
            << "t" << DbValue(std::u16string(u"\uFEFFScaffolding"));
        QTest::newRow("16-bit integer") << "s" << DbValue(std::int16_t(3));
        QTest::newRow("true") << "b" << DbValue(true);
        QTest::newRow("false") << "b" << DbValue(false);
        QTest::newRow("blob with zero bytes") << "bin" << DbValue(pictureLikeBlock());
        QTest::newRow("integer field value") << "i" << DbValue(std::int32_t(-7));
        // A Null without a kind and one that carries the kind Int32: both must bind and be stored
        // as null.
        QTest::newRow("Null") << "t" << DbValue();
        QTest::newRow("typed Null of a field") << "i" << DbValue::null(DbValue::Kind::Int32);
    }
    void everyKindComesBackUnchanged()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, column);
        QFETCH(DbValue, value);

        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        // The column name is joined into the text because SQL parameters can stand for values but
        // not for identifiers. The names come from the fixed rows above.
        command.setCommandText("insert into Kinds(" + CoreValues::toUtf8(column) + ") values(:v)");
        // Blobs take the call that accepts raw bytes; everything else, Nulls included, goes
        // through setParameter.
        if (value.is<Bytes>() && !value.isNull())
            command.loadParameterFromBlock("v", value.as<Bytes>());
        else
            command.setParameter("v", value);
        command.execute();

        // What the server holds, read by the test's own path.
        TestDatabase db;
        // "is not distinct from" treats two nulls as equal, so one check serves values and Nulls
        // alike. With "=" the comparison would yield null and the Null rows would count 0.
        QCOMPARE(db.scalar("select count(*) from Kinds where " + column + " is not distinct from ?",
                           {CoreValues::toVariant(value)})
                     .toInt(),
                 1);

        DbQuery query("ADOQuery1");
        query.setConnectionString(connectionString());
        query.setSql("select * from Kinds");
        query.open();
        QCOMPARE(query.rowCount(), std::size_t(1));
        const DbValue back = query.fieldByName(CoreValues::toUtf8(column));
        // For a Null only the nullness is compared, so the kind it comes back with is free to
        // differ from the one sent.
        if (value.isNull()) {
            QVERIFY2(back.isNull(), qPrintable(CoreValues::describe(back)));
        } else {
            QVERIFY(!back.isNull());
            QVERIFY2(sameValue(back, value), qPrintable(CoreValues::describe(back) + " for " +
                                                        CoreValues::describe(value)));
        }
    }

    void emptyTextIsNotNull()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText("insert into Kinds(t) values(:ShortKey)");
        // An empty text is a value, whether made as one or read from UTF-8.
        command.setParameter("ShortKey", DbValue(std::u16string()));
        command.execute();
        command.setParameter("ShortKey", DbValue::text(""));
        command.execute();
        TestDatabase db;
        // A stored null would not match t = '', so a count of 2 shows that both inserts wrote an
        // empty text.
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Kinds where t = ''")).toInt(), 2);
    }

    // The users' ids go back into the insert as the query gave them, Null included.
    void fieldValuesBindAsTheyCame()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01, name) values (5, 'a'), "
                                       "(null, 'b'), (5, 'c')")));
        DbQuery users("ADOQuery1");
        users.setConnectionString(connectionString());
        users.setSql("select * from Users order by seq");
        DbCommand insert("ADOCommand1");
        insert.setConnectionString(connectionString());
        insert.setCommandText("insert into ObjectTbl(userid) values(:userid)");
        users.open();
        while (!users.atEnd()) {
            // The parameter is set anew on each pass, so the Null of the second user must replace
            // the 5 of the first, and the third 5 must replace the Null.
            insert.setParameter("userid", users.fieldByName("User01"));
            insert.execute();
            users.next();
        }
        // string_agg skips nulls, so without coalesce the result would read 5,5 and hide the
        // middle row. Ordering by seq ties the list to the order of the inserts.
        QCOMPARE(db.scalar(QStringLiteral("select string_agg(coalesce(userid::text, 'null'), ',' "
                                          "order by seq) from ObjectTbl"))
                     .toString(),
                 QStringLiteral("5,null,5"));
    }

    void namesMatchIgnoringCaseAndRepeat()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText("insert into ObjectTbl(ObjName, Caption, ShortKey) values(:ObjName, "
                               "':not'||:Caption, :OBJNAME)");
        // Each name is listed once, spelled as at its first use: :OBJNAME counts as ObjName again,
        // and ':not' inside the quotes is plain text, not a parameter.
        QCOMPARE(CoreValues::fromUtf8(command.parameterNames()),
                 (QStringList{"ObjName", "Caption"}));
        // One value set in yet another spelling must fill both :ObjName and :OBJNAME, hence
        // "Scaffolding" at both ends of the expected text.
        command.setParameter("objname", DbValue::text("Scaffolding"));
        command.setParameter("caption", CoreValues::text(caption()));
        command.execute();
        TestDatabase db;
        QCOMPARE(db.scalar(QStringLiteral("select ObjName||'|'||Caption||'|'||ShortKey from "
                                          "ObjectTbl"))
                     .toString(),
                 QStringLiteral("Scaffolding|:not") + caption() + QStringLiteral("|Scaffolding"));
    }

    // The action alternates two inserts for every user: values set once stay,
    // and a new text keeps the values of the names it shares with the old one.
    void alternatingTextsKeepTheirValues()
    {
        REQUIRE_TEST_DATABASE();
        const std::string intoObjects =
            "insert into ObjectTbl(userid, ObjName, JPG) values(:userid, :ObjName, :JPG)";
        const std::string intoBackObjects =
            "insert into BackObjectTbl(userid, ObjName, JPG) values(:userid, :ObjName, :JPG)";
        const Bytes block = pictureLikeBlock();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText(intoObjects);
        command.setParameter("ObjName", DbValue::text("Scaffolding"));
        DbQuery prepared("ADOQuery1");
        // pg_prepared_statements lists just the statements of the session that asks, so this query
        // has to share the command's connection.
        prepared.useConnection(command.connection());
        // Name joined with prepare time identifies one preparation: preparing again changes at
        // least the time. The filter on 'insert%' keeps this query itself out of the list.
        prepared.setSql("select string_agg(name || prepare_time, ',' order by name) as plans from "
                        "pg_prepared_statements where statement like 'insert%'");
        QString plansAfterFirstUser;
        for (int user = 1; user <= 20; ++user) {
            command.setCommandText(intoObjects);
            command.setParameter("userid", user);
            command.loadParameterFromBlock("JPG", block);
            command.execute();
            // No parameter is set after this switch; the second insert relies on userid, ObjName
            // and JPG carrying over from the first text.
            command.setCommandText(intoBackObjects);
            command.execute();
            // After the first user both texts have run once, so the list taken here is the one
            // that the remaining 19 rounds must leave unchanged.
            if (user == 1) {
                prepared.open();
                plansAfterFirstUser =
                    CoreValues::toVariant(prepared.fieldByName("plans")).toString();
                prepared.close();
            }
        }
        // Each text was prepared once on the connection, not once per user.
        QCOMPARE(plansAfterFirstUser.count(u','), 1);
        prepared.open();
        QCOMPARE(CoreValues::toVariant(prepared.fieldByName("plans")).toString(),
                 plansAfterFirstUser);

        TestDatabase db;
        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QCOMPARE(db.scalar("select count(*) from " + table +
                                   " where ObjName = 'Scaffolding' and JPG = ?",
                               {CoreValues::fromBytes(block)})
                         .toInt(),
                     20);
            // 1 + 2 + ... + 20 = 210. Had the second insert held on to the first user's id,
            // BackObjectTbl would sum to 20.
            QCOMPARE(db.scalar("select sum(userid) from " + table).toInt(), 210);
        }
    }

    void queryWalksRowsToTheEnd()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        DbQuery query("ADOQuery1");
        query.setConnectionString(connectionString());
        query.setSql("select * from Users where user01 > :min order by seq");
        query.setParameter("min", 0);
        query.open();
        QVERIFY(!query.atEnd());
        QCOMPARE(integerOf(query.fieldByName("user01")), 1);
        query.next();
        QVERIFY(!query.atEnd());
        QCOMPARE(integerOf(query.fieldByName("user01")), 2);
        query.next();
        QVERIFY(query.atEnd());
        // Stepping on at the end is allowed: it raises no error and the query stays at the end.
        query.next();
        QVERIFY(query.atEnd());

        // Same text: still open on the same rows. New text: closed, values of shared names kept.
        query.setSql(query.sql());
        QVERIFY(query.isOpen());
        query.setSql("select * from Users where user01 > :MIN");
        QVERIFY(!query.isOpen());
        // The value was set as "min" while the new text says :MIN, so it must survive both the
        // change of text and the change of case.
        QCOMPARE(query.parameter("min"), DbValue(0));
        query.setParameter("min", 5);
        query.open();
        // No user01 is above 5, so the query stands at the end as soon as it opens. Asking for an
        // existing column then gives Null, unlike an unknown name, which raises an error.
        QVERIFY(query.atEnd());
        QCOMPARE(query.rowCount(), std::size_t(0));
        QVERIFY(query.fieldByName("user01").isNull());
    }

    void errorsNameTheComponent_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<std::function<void()>>("action");

        // Captured by value in the actions below, because they run after this function has
        // returned.
        const std::string cs = connectionString();
        QTest::newRow("missing parameter")
            << "ADOCommand1: Parameter 'nope' not found" << std::function<void()>([] {
                   // Neither a connection nor execute() is involved: setParameter itself must
                   // refuse a name that the text does not contain.
                   DbCommand c("ADOCommand1");
                   c.setCommandText("insert into Users(user01) values(:u)");
                   c.setParameter("nope", 1);
               });
        QTest::newRow("missing field")
            << "ADOQuery1: Field 'nope' not found" << std::function<void()>([cs] {
                   DbQuery q("ADOQuery1");
                   q.setConnectionString(cs);
                   q.setSql("select * from Users");
                   q.open();
                   q.fieldByName("nope");
               });
        QTest::newRow("no result set")
            << "ADOQuery2: CommandText does not return a result set" << std::function<void()>([cs] {
                   DbQuery q("ADOQuery2");
                   q.setConnectionString(cs);
                   q.setSql("insert into Users(user01) values(1)");
                   q.open();
               });
        QTest::newRow("closed query") << "ADOQuery1: Cannot perform this operation on a closed "
                                         "dataset"
                                      << std::function<void()>([] {
                                             // Never opened, so next() has no rows to move through
                                             // and must raise the error itself.
                                             DbQuery q("ADOQuery1");
                                             q.next();
                                         });
        QTest::newRow("no connection string")
            << "ADOCommand1: No connection string is set" << std::function<void()>([] {
                   DbCommand c("ADOCommand1");
                   c.setCommandText("select 1");
                   c.execute();
               });
    }
    void errorsNameTheComponent()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, expected);
        QFETCH(std::function<void()>, action);
        // Compares the whole message, including the component name given to the constructor, so
        // the user can tell which component failed.
        QCOMPARE(messageOf(action), expected);
    }

    // The server's own words, trimmed of the final full stop; the row the
    // failing statement would have written is not there.
    void driverFailuresCarryTheDriversText()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText("insert into NoSuchTable(a) values(:a)");
        command.setParameter("a", 1);
        const QString message = messageOf([&] { command.execute(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        // Lower case because PostgreSQL folds unquoted identifiers, so the server reports
        // NoSuchTable as nosuchtable.
        QVERIFY2(message.contains(QStringLiteral("nosuchtable")), qPrintable(message));
        QVERIFY2(!message.endsWith(u'.') && !message.endsWith(u' '), qPrintable(message));

        // The component stays usable after the failure.
        command.setCommandText("insert into Users(user01) values(:a)");
        command.setParameter("a", 1);
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 1);
    }

    // Setting the string and the text connects nothing: a string that cannot
    // connect fails only when the statement runs.
    void connectingWaitsForTheStatement()
    {
        REQUIRE_TEST_DATABASE();
        DbQuery query("ADOQuery2");
        // This call and the two after it stand outside messageOf(), so a DbError thrown by any of
        // them would fail the test. The refusal has to come from open().
        query.setConnectionString("Provider=MSDASQL;Data Source=x");
        query.setSql("select * from ObjectTbl where objname=:obj");
        query.setParameter("obj", DbValue::text("Scaffolding"));
        QCOMPARE(messageOf([&] { query.open(); }),
                 QStringLiteral("ADOQuery2: Provider 'MSDASQL' is not supported; this tool "
                                "reaches SQL Server only through SQLOLEDB"));
        // Only the connection string is replaced; the text and the parameter set before the failed
        // open() are used as they are.
        query.setConnectionString(connectionString());
        query.open();
        QVERIFY(query.atEnd());
    }

    void cancelWithNothingRunningDoesNothing()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        // Called at two idle moments: before a connection string is set, and after a statement has
        // finished. The second must not linger and stop the next execute(), so both inserts have
        // to arrive and the count is 2.
        command.cancel();
        command.setConnectionString(connectionString());
        command.setCommandText("insert into Users(user01) values(1)");
        command.execute();
        command.cancel();
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 2);
    }

    void cancelStopsARunningStatement()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText("select pg_sleep(600)");
        // The result is dropped on purpose: the connection is asked for on this thread before the
        // canceller exists, not for the first time while cancel() is being called from the other
        // thread.
        command.connection();
        std::atomic<bool> finished{false};
        // Cancelling repeats every 50 ms because a cancel that comes before the statement is
        // running has no effect, as the test above shows. A single early one would leave execute()
        // waiting out the 600 seconds of sleep.
        std::thread canceller([&] {
            while (!finished.load()) {
                command.cancel();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const QString message = messageOf([&] { command.execute(); });
        // Stop and join come before the checks, since a failing QVERIFY2 returns from the function
        // at once. The thread uses command and finished by reference, and destroying a std::thread
        // that is still joinable ends the program.
        finished.store(true);
        canceller.join();
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        // Looks for the bare word in any case, so the test does not depend on the full wording of
        // the message.
        QVERIFY2(message.contains(QStringLiteral("cancel"), Qt::CaseInsensitive),
                 qPrintable(message));
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The .moc include that follows
// is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDbComponents)
#include "tst_dbcomponents.moc"
