/*
 * Switches the user id columns of a test database to one PostgreSQL type after another, seeds it,
 * and checks that the values arrive unchanged or that the run is refused with no rows left behind.
 * A data row goes through fixed steps: setUserIdType() retypes the columns, the values go into
 * Users as SQL literals, run() does one whole seeding in this process, and row counts and
 * mismatches() judge the result on the server. Test and run share only the database, so type, rows
 * and time zone must be in place before run() is called. Column types and the role's time zone
 * outlast a connection, which is why cleanup() puts them back.
 */
#include "SeedingFixture.h"
#include "TestDatabase.h"

#include <QtTest>

// Every user's rows carry exactly the user01 value the server holds, whatever
// the column's type. Checked on the server, by comparing each written userid
// with its user's user01 (as a value and as the server's text of it), never
// through the client path that wrote them.
class TestExactUserIds : public QObject
{
    Q_OBJECT
  private:
    // Gives back text in either case: the action's message, such as "Completed!", or the text of a
    // std::exception, which runSeeding() catches. A refusal is therefore checked by comparing
    // strings, not by catching anything here.
    static QString run()
    {
        // A named variable, so that the folder object lives until the run has returned:
        // runSeeding() gets only the path and reads the file from it.
        const SettingsFolder settings(TestServer::settingsFile());
        return SeedingFixture::runSeeding(settings.settingsFile());
    }

    // Retypes the source column and both target columns together, so that no conversion between
    // two column types hides or causes a difference. Stops at the first failure and returns false;
    // columns changed before it keep the new type, and callers report db.lastError().
    static bool setUserIdType(TestDatabase &db, const QString &type)
    {
        // Each entry is table and column in one string: "Users.user01" splits into "Users" and
        // "user01" for the statement below.
        for (const char *column : {"Users.user01", "ObjectTbl.userid", "BackObjectTbl.userid"}) {
            // "using null" sets the column to null in rows already there instead of casting them,
            // so the change also works between types with no cast, such as integer to uuid. Values
            // must therefore be inserted after this call, never before.
            const QStringList parts = QString::fromLatin1(column).split(u'.');
            if (!db.exec(QStringLiteral("alter table %1 alter column %2 type %3 using null")
                             .arg(parts.at(0), parts.at(1), type)))
                return false;
        }
        return true;
    }

    // Rows of `table` whose userid is not exactly their user's user01: the
    // n-th row written belongs to the n-th user in the order the walk saw them.
    static int mismatches(TestDatabase &db, const QString &table)
    {
        // Numbering both sides by row_number() pairs rows by position, so gaps in seq do no harm.
        // The full join keeps rows that have no partner, and "is not distinct from" counts null
        // and null as equal. The comparison as text catches what equality lets through: 1.5 equals
        // 1.50 and -0 equals 0, but their texts differ. A missing row for a null user also looks
        // equal here, so the tests compare the row count of ObjectTbl as well.
        return db
            .scalar(
                QStringLiteral("with u as (select user01, row_number() over (order by seq) n "
                               "from Users), o as (select userid, row_number() over (order by seq) "
                               "n from %1) select count(*) from u full join o using (n) where not "
                               "(o.userid is not distinct from u.user01 and o.userid::text is not "
                               "distinct from u.user01::text)")
                    .arg(table))
            .toInt();
    }

  private Q_SLOTS:
    // Qt Test calls this before each data row, not once per test function, so no row sees the
    // users of the one before.
    void init() { FRESH_TEST_DATABASE(db); }

    void cleanup()
    {
        // A connection of its own, since those of the test function are gone by now. Qt Test also
        // calls cleanup() after a failed check, so an early return from a test still gets the
        // integer columns and the time zone restored. The && chain stops at the first failure,
        // which leaves lastError() describing that step.
        TestDatabase db;
        QVERIFY2(db.reset() && setUserIdType(db, QStringLiteral("integer")) &&
                     db.exec(QStringLiteral("alter role current_user reset timezone")),
                 qPrintable(db.lastError()));
    }

    void userIdsArriveExactly_data()
    {
        QTest::addColumn<QString>("type");
        // Each literal is pasted into the insert statement as it stands, so text needs its own
        // quotes and an expression such as repeat('9', 1000)::numeric is worked out by the server.
        QTest::addColumn<QStringList>("values"); // SQL literals

        const QString longText = QStringLiteral("'%1'").arg(QString(100000, u'x'));
        QTest::newRow("smallint") << "smallint" << QStringList{"-32768", "32767", "0", "null"};
        QTest::newRow("integer") << "integer" << QStringList{"-2147483648", "2147483647", "null"};
        // 100000000000000001 is above 2^53, where a double can no longer hold every integer: it
        // would come back as 100000000000000000.
        QTest::newRow("bigint") << "bigint"
                                << QStringList{"-9223372036854775808", "9223372036854775807",
                                               "100000000000000001", "null"};
        // The first two values differ by 1 and would become the same number if they passed through
        // a double.
        QTest::newRow("numeric(18,0)")
            << "numeric(18,0)"
            << QStringList{"100000000000000001", "100000000000000002", "-999999999999999999"};
        QTest::newRow("numeric(30,10)")
            << "numeric(30,10)"
            << QStringList{"12345678901234567890.0123456789", "-0.0000000001", "0", "null"};
        QTest::newRow("numeric(38,0)") << "numeric(38,0)"
                                       << QStringList{"99999999999999999999999999999999999999",
                                                      "-99999999999999999999999999999999999999"};
        // With no declared scale each value keeps its own: 1.50 must not turn into 1.5. The last
        // one has 1000 digits after the point, "01" 500 times.
        QTest::newRow("numeric") << "numeric"
                                 << QStringList{"0.000000000000000000000000000001",
                                                "123456789012345678901234567890.123456789",
                                                "1.50",
                                                "'NaN'",
                                                "'-0'",
                                                "repeat('9', 1000)::numeric",
                                                "('-0.' || repeat('01', 500))::numeric"};
        QTest::newRow("numeric(1000,500)")
            << "numeric(1000,500)"
            << QStringList{"(repeat('9', 500) || '.' || repeat('9', 500))::numeric"};
        // The largest and the smallest positive values of the type, and -0, which only the
        // comparison as text tells from 0.
        QTest::newRow("real") << "real" << QStringList{"'3.4028235e38'", "'1.4e-45'",  "'0.1'",
                                                       "'-0'",           "'Infinity'", "'NaN'"};
        QTest::newRow("double precision")
            << "double precision" << QStringList{"0.1",         "'1.7976931348623157e308'",
                                                 "'4.9e-324'",  "'2.2250738585072014e-308'",
                                                 "'-Infinity'", "'NaN'",
                                                 "'-0'"};
        // The empty string and null must stay two different values. The characters outside the BMP
        // take two UTF-16 units each, so a count of units is not a count of characters.
        QTest::newRow("text") << "text" << QStringList{longText,       "''",
                                                       "'😀𝄞 non-BMP'", "'فاکتور داربست עברית'",
                                                       "'a''b\\c\"d'", "null"};
        QTest::newRow("varchar(50)") << "varchar(50)" << QStringList{"'x'", "'  blanks  '"};
        QTest::newRow("char(10)") << "char(10)" << QStringList{"'ab'", "''"};
        // A leading U+FEFF or U+FFFE is a character of the value, not a
        // byte-order mark. Fifteen users: ten go as one array, five one by one.
        const QStringList marks{"E'\\uFFFEabc'", "E'\\uFFFEhello'",    "E'\\uFEFFabc'",
                                "E'\\uFEFF'",    "E'\\uFEFF\\uFEFFx'", "E'a\\uFEFFb'"};
        // Six marks, the same six again and the first three make the fifteen. The doubled
        // backslash sends the escape itself, so the server makes the character and no client
        // conversion touches it on the way in.
        const QStringList manyMarks = marks + marks + marks.mid(0, 3);
        QTest::newRow("text, marks") << "text" << manyMarks;
        QTest::newRow("varchar(20), marks") << "varchar(20)" << manyMarks;
        QTest::newRow("char(10), marks") << "char(10)" << manyMarks;
        // A single user, so the value that starts with the mark is the whole result.
        QTest::newRow("text, one mark alone") << "text" << QStringList{"E'\\uFFFEabc'"};
        QTest::newRow("uuid") << "uuid"
                              << QStringList{"'00000000-0000-0000-0000-000000000000'",
                                             "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
                                             "'6ba7b810-9dad-11d1-80b4-00c04fd430c8'", "null"};
        // The first and last day of the years 1 to 9999. The neighbours on both sides, 1 BC and
        // years past 9999, are refused in the test of dates and times below.
        QTest::newRow("date") << "date"
                              << QStringList{"'0001-01-01'", "'9999-12-31'", "'2024-02-29'"};
        QTest::newRow("time") << "time"
                              << QStringList{"'00:00:00'", "'23:59:59.999999'",
                                             "'12:34:56.000001'"};
        // Time stamps BC must arrive exactly, unlike dates BC, which are refused below.
        QTest::newRow("timestamp")
            << "timestamp"
            << QStringList{"'2024-01-01 12:00:00.123456'", "'0001-01-01 00:00:00'",
                           "'9999-12-31 23:59:59.999999'", "'1999-12-31 23:59:59.000001'",
                           "'0044-03-15 10:00:00.5 BC'",   "'4713-01-01 00:00:00 BC'"};
        QTest::newRow("timestamp(0), timestamp(3)")
            << "timestamp(3)"
            << QStringList{"'2024-01-01 12:00:00.123'", "'2024-01-01 12:00:00.1'",
                           "'2024-01-01 12:00:00'"};
        QTest::newRow("time(0)") << "time(0)" << QStringList{"'23:59:59'"};
        // These rows run in the server's own time zone; the cases that depend on a certain zone
        // are in the test below, which sets one.
        QTest::newRow("timestamptz")
            << "timestamptz"
            << QStringList{"'2024-01-01 12:00:00.123456+00'", "'2024-10-27 00:30:00.5+00'",
                           "'2024-10-27 01:30:00.000001+00'", "'1901-12-13 20:45:52+00'"};
        // Zero bytes at the start, inside and at the end show that no length is taken from a
        // terminator. The long value is 1,200,000 hex digits, so 600,000 bytes.
        QTest::newRow("bytea") << "bytea"
                               << QStringList{"'\\x00ff00'::bytea", "''::bytea",
                                              "decode(repeat('00ff', 300000), 'hex')", "null"};
        QTest::newRow("boolean") << "boolean" << QStringList{"true", "false", "null"};
        QTest::newRow("interval") << "interval"
                                  << QStringList{"'1 day 00:00:00.000001'", "'-178000000 years'"};
        QTest::newRow("json") << "json" << QStringList{"'{\"a\": [1, 2.50, \"ü\"]}'"};
        QTest::newRow("int[]") << "int[]" << QStringList{"'{1,2,null}'"};
        QTest::newRow("inet") << "inet" << QStringList{"'::ffff:1.2.3.4/128'"};
        QTest::newRow("xml") << "xml" << QStringList{"'<a b=\"1\">x</a>'"};
    }
    void userIdsArriveExactly()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        TestDatabase db;
        QVERIFY2(setUserIdType(db, type), qPrintable(db.lastError()));
        // One statement per value, in list order, because mismatches() pairs users and written
        // rows by their order.
        for (const QString &value : std::as_const(values)) {
            QVERIFY2(db.exec(QStringLiteral("insert into Users(user01) values (%1)").arg(value)),
                     qPrintable(db.lastError()));
        }

        QCOMPARE(run(), QStringLiteral("Completed!"));

        // Null users count too: a user whose user01 is null still gets a row.
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), values.size());
        QCOMPARE(mismatches(db, QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(mismatches(db, QStringLiteral("BackObjectTbl")), 0);
    }

    // Dates and time stamps that psqlODBC hands out changed (an era dropped, an
    // infinity made a date, a year cut, a local time that names two instants)
    // stop the run before anything is written, naming the field, its type and
    // the value as the server shows it; the others of their kind arrive exactly.
    void datesAndTimesArriveExactlyOrAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("timeZone"); // the session's; empty: the server's
        QTest::addColumn<QStringList>("values");
        // Chooses which of the two outcomes the test expects, and is searched for as a part of the
        // message, so it may be cut short.
        QTest::addColumn<QString>("shown"); // in the refusal; empty: arrives exactly

        QTest::newRow("date BC") << "date"
                                 << "" << QStringList{"'2024-01-01'", "'0044-03-15 BC'"}
                                 << "'0044-03-15 BC'";
        QTest::newRow("date 1 BC") << "date"
                                   << "" << QStringList{"'0001-01-01 BC'"} << "'0001-01-01 BC'";
        QTest::newRow("date infinity") << "date"
                                       << "" << QStringList{"'infinity'"} << "'infinity'";
        QTest::newRow("date -infinity") << "date"
                                        << "" << QStringList{"'-infinity'"} << "'-infinity'";
        QTest::newRow("date past 9999")
            << "date"
            << "" << QStringList{"'5874897-12-31'"} << "'5874897-12-31'";
        // The date BC comes twelfth, after more users than go as one array, and still none of the
        // eleven good dates before it may be written.
        QTest::newRow("date BC among twelve")
            << "date"
            << "" << QStringList{"'2001-01-01'", "'2002-01-01'", "'2003-01-01'", "'2004-01-01'",
                                 "'2005-01-01'", "'2006-01-01'", "'2007-01-01'", "'2008-01-01'",
                                 "'2009-01-01'", "'2010-01-01'", "'2011-01-01'", "'0010-01-01 BC'"}
            << "'0010-01-01 BC'";
        QTest::newRow("timestamp infinity") << "timestamp"
                                            << "" << QStringList{"'infinity'"} << "'infinity'";
        QTest::newRow("timestamp -infinity") << "timestamp"
                                             << "" << QStringList{"'-infinity'"} << "'-infinity'";
        QTest::newRow("timestamp past 9999")
            << "timestamp"
            << "" << QStringList{"'10000-01-01 00:00:00'"} << "'10000-01-01 00:00:00'";
        QTest::newRow("timestamptz infinity") << "timestamptz"
                                              << "" << QStringList{"'infinity'"} << "'infinity'";
        QTest::newRow("timestamptz BC, UTC")
            << "timestamptz"
            << "UTC" << QStringList{"'0044-03-15 10:00:00.25+00 BC'"} << "";
        QTest::newRow("timestamptz, Tehran")
            << "timestamptz"
            << "Asia/Tehran"
            << QStringList{"'2024-01-01 12:00:00.123456+00'", "'1900-01-01 00:00:00+00'"} << "";
        // In 1800 Berlin was 53 minutes and 28 seconds ahead of UTC, so the first instant reads
        // 00:53:28 there; an offset cut to whole minutes would move it. The second falls in summer
        // time, two hours ahead.
        QTest::newRow("timestamptz, Berlin, offsets in seconds")
            << "timestamptz"
            << "Europe/Berlin"
            << QStringList{"'1800-01-01 00:00:00+00'", "'2024-07-01 12:00:00.5+00'"} << "";
        // 02:30 on that night in Berlin is both 00:30 and 01:30 UTC.
        QTest::newRow("timestamptz, Berlin, the hour twice")
            << "timestamptz"
            << "Europe/Berlin"
            << QStringList{"'2024-10-27 00:30:00+00'", "'2024-10-27 01:30:00+00'"}
            << "'2024-10-27 02:30:00+0";
        // 24:00:00 is a value of its own in PostgreSQL and must not wrap round to 00:00:00.
        QTest::newRow("time 24:00") << "time"
                                    << "" << QStringList{"'24:00:00'", "'00:00:00.000001'"} << "";
        QTest::newRow("timetz") << "timetz"
                                << "" << QStringList{"'10:00:00.5+05:30'", "'23:59:59-15:59'"}
                                << "";
    }
    void datesAndTimesArriveExactlyOrAreRefused()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, type);
        QFETCH(QString, timeZone);
        QFETCH(QStringList, values);
        QFETCH(QString, shown);
        TestDatabase db;
        QVERIFY2(setUserIdType(db, type), qPrintable(db.lastError()));
        for (const QString &value : std::as_const(values)) {
            QVERIFY2(db.exec(QStringLiteral("insert into Users(user01) values (%1)").arg(value)),
                     qPrintable(db.lastError()));
        }
        // A role's setting applies only to sessions that begin after it, so it has to be made
        // before run(). The connection in db, already open, keeps the zone it had.
        if (!timeZone.isEmpty()) {
            QVERIFY2(
                db.exec(
                    QStringLiteral("alter role current_user set timezone to '%1'").arg(timeZone)),
                qPrintable(db.lastError()));
        }
        const QString message = run();
        // Taken back before the checks, as a failed check returns from the function at once.
        if (!timeZone.isEmpty())
            QVERIFY(db.exec(QStringLiteral("alter role current_user reset timezone")));

        if (shown.isEmpty()) {
            QCOMPARE(message, QStringLiteral("Completed!"));
            QCOMPARE(db.count(QStringLiteral("ObjectTbl")), values.size());
            QCOMPARE(mismatches(db, QStringLiteral("ObjectTbl")), 0);
            QCOMPARE(mismatches(db, QStringLiteral("BackObjectTbl")), 0);
            return;
        }
        // The message names the type after this prefix, and the next two checks look for the type
        // and the value anywhere in it. For the hour that comes twice, the expected text ends at
        // "+0": 00:30 UTC shows as 02:30:00+02 and 01:30 UTC as 02:30:00+01, and either may be the
        // one named.
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery1: Field 'user01' of the type '")),
                 qPrintable(message));
        QVERIFY2(message.contains(type), qPrintable(message));
        QVERIFY2(message.contains(shown), qPrintable(message));
        // The values that could have made the trip must not be there either: one refused value
        // stops the whole run.
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // A type whose values cannot make the trip unchanged stops the run before
    // anything is written, with the type's name in the message.
    void typesThatCannotMakeTheTripAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        // psqlODBC reports money as a double, which would round large amounts.
        QTest::newRow("money") << "money"
                               << "'92233720368547758.07'";
    }
    // Near 92233720368547758.07 doubles lie 16 apart, so the amount would come back as
    // 92233720368547760. The run has to refuse by the type, and the message is checked for its
    // name but not for the value.
    void typesThatCannotMakeTheTripAreRefused()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, type);
        QFETCH(QString, value);
        TestDatabase db;
        QVERIFY2(setUserIdType(db, type), qPrintable(db.lastError()));
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (%1)").arg(value)));

        const QString message = run();
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery1: ")), qPrintable(message));
        QVERIFY2(message.contains(type), qPrintable(message));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }
};

// No GUI application is needed: the run is a plain function call in this process.
QTEST_GUILESS_MAIN(TestExactUserIds)
#include "tst_exactuserids.moc"
