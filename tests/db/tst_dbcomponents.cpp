#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "db/DbError.h"
#include "db/DbQuery.h"

#include <QtTest>

// Commands and queries against the test database: every kind of value through
// an insert and back, parameters by name, and the errors the user sees.
class TestDbComponents : public QObject
{
    Q_OBJECT
  private:
    static QString caption() { return QStringLiteral("فاکتور داربست"); }

    static QByteArray pictureLikeBlock()
    {
        QByteArray block(11193, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 7 + i / 256) % 256); // every byte value, zeros included
        return block;
    }

    static QString messageOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const DbError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE(db);
        QVERIFY2(db.exec(QStringLiteral("drop table if exists Kinds")), qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("create table Kinds (t varchar(100), s smallint, "
                                        "b boolean, bin bytea, i integer)")),
                 qPrintable(db.lastError()));
    }

    void cleanupTestCase()
    {
        TestDatabase db;
        db.exec(QStringLiteral("drop table if exists Kinds"));
    }

    void everyKindComesBackUnchanged_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("text") << "t" << QVariant(QStringLiteral("Scaffolding"));
        QTest::newRow("Persian caption") << "t" << QVariant(caption());
        QTest::newRow("empty text") << "t" << QVariant(QString());
        QTest::newRow("16-bit integer") << "s" << QVariant(qint16(3));
        QTest::newRow("true") << "b" << QVariant(true);
        QTest::newRow("false") << "b" << QVariant(false);
        QTest::newRow("blob with zero bytes") << "bin" << QVariant(pictureLikeBlock());
        QTest::newRow("integer field value") << "i" << QVariant(int(-7));
        QTest::newRow("Null") << "t" << QVariant();
        QTest::newRow("typed Null of a field") << "i" << QVariant(QMetaType::fromType<int>());
    }
    void everyKindComesBackUnchanged()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, column);
        QFETCH(QVariant, value);

        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("insert into Kinds(%1) values(:v)").arg(column));
        if (value.metaType() == QMetaType::fromType<QByteArray>())
            command.loadParameterFromBlock(QStringLiteral("v"), value.toByteArray());
        else
            command.setParameter(QStringLiteral("v"), value);
        command.execute();

        DbQuery query(QStringLiteral("ADOQuery1"));
        query.setConnectionString(TestServer::connectionString());
        query.setSql(QStringLiteral("select * from Kinds"));
        query.open();
        QCOMPARE(query.rowCount(), 1);
        const QVariant back = query.fieldByName(column);
        if (value.isNull()) {
            QVERIFY2(back.isNull(), qPrintable(back.toString()));
        } else {
            QVERIFY(!back.isNull());
            switch (value.typeId()) {
            case QMetaType::QByteArray:
                QCOMPARE(back.toByteArray(), value.toByteArray());
                break;
            case QMetaType::Bool:
                QCOMPARE(back.toBool(), value.toBool());
                break;
            case QMetaType::Short:
            case QMetaType::Int:
                QCOMPARE(back.toInt(), value.toInt());
                break;
            default:
                QCOMPARE(back.toString(), value.toString());
            }
        }
    }

    void emptyTextIsNotNull()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("insert into Kinds(t) values(:ShortKey)"));
        command.setParameter(QStringLiteral("ShortKey"), QString());
        command.execute();
        command.setParameter(QStringLiteral("ShortKey"), QStringLiteral(""));
        command.execute();
        TestDatabase db;
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from Kinds where t = ''")).toInt(), 2);
    }

    // The users' ids go back into the insert as the query gave them, Null included.
    void fieldValuesBindAsTheyCame()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01, name) values (5, 'a'), "
                                       "(null, 'b'), (5, 'c')")));
        DbQuery users(QStringLiteral("ADOQuery1"));
        users.setConnectionString(TestServer::connectionString());
        users.setSql(QStringLiteral("select * from Users order by seq"));
        DbCommand insert(QStringLiteral("ADOCommand1"));
        insert.setConnectionString(TestServer::connectionString());
        insert.setCommandText(QStringLiteral("insert into ObjectTbl(userid) values(:userid)"));
        users.open();
        while (!users.atEnd()) {
            insert.setParameter(QStringLiteral("userid"),
                                users.fieldByName(QStringLiteral("User01")));
            insert.execute();
            users.next();
        }
        QCOMPARE(db.scalar(QStringLiteral("select string_agg(coalesce(userid::text, 'null'), ',' "
                                          "order by seq) from ObjectTbl"))
                     .toString(),
                 QStringLiteral("5,null,5"));
    }

    void namesMatchIgnoringCaseAndRepeat()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(
            QStringLiteral("insert into ObjectTbl(ObjName, Caption, ShortKey) values(:ObjName, "
                           "':not'||:Caption, :OBJNAME)"));
        QCOMPARE(command.parameterNames(), (QStringList{"ObjName", "Caption"}));
        command.setParameter(QStringLiteral("objname"), QStringLiteral("Scaffolding"));
        command.setParameter(QStringLiteral("caption"), caption());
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
        const QString intoObjects =
            QStringLiteral("insert into ObjectTbl(userid, ObjName, JPG) values(:userid, :ObjName, "
                           ":JPG)");
        const QString intoBackObjects =
            QStringLiteral("insert into BackObjectTbl(userid, ObjName, JPG) values(:userid, "
                           ":ObjName, :JPG)");
        const QByteArray block = pictureLikeBlock();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(intoObjects);
        command.setParameter(QStringLiteral("ObjName"), QStringLiteral("Scaffolding"));
        DbQuery prepared(QStringLiteral("ADOQuery1"));
        prepared.useConnection(command.connection());
        prepared.setSql(QStringLiteral("select string_agg(name || prepare_time, ',' order by "
                                       "name) as plans from pg_prepared_statements where "
                                       "statement like 'insert%'"));
        QString plansAfterFirstUser;
        for (int user = 1; user <= 20; ++user) {
            command.setCommandText(intoObjects);
            command.setParameter(QStringLiteral("userid"), user);
            command.loadParameterFromBlock(QStringLiteral("JPG"), block);
            command.execute();
            command.setCommandText(intoBackObjects);
            command.execute();
            if (user == 1) {
                prepared.open();
                plansAfterFirstUser = prepared.fieldByName(QStringLiteral("plans")).toString();
                prepared.close();
            }
        }
        // Each text was prepared once on the connection, not once per user.
        QCOMPARE(plansAfterFirstUser.count(u','), 1);
        prepared.open();
        QCOMPARE(prepared.fieldByName(QStringLiteral("plans")).toString(), plansAfterFirstUser);

        TestDatabase db;
        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QCOMPARE(db.scalar("select count(*) from " + table +
                                   " where ObjName = 'Scaffolding' and JPG = ?",
                               {block})
                         .toInt(),
                     20);
            QCOMPARE(db.scalar("select sum(userid) from " + table).toInt(), 210);
        }
    }

    void queryWalksRowsToTheEnd()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        DbQuery query(QStringLiteral("ADOQuery1"));
        query.setConnectionString(TestServer::connectionString());
        query.setSql(QStringLiteral("select * from Users where user01 > :min order by seq"));
        query.setParameter(QStringLiteral("min"), 0);
        query.open();
        QVERIFY(!query.atEnd());
        QCOMPARE(query.fieldByName(QStringLiteral("user01")).toInt(), 1);
        query.next();
        QVERIFY(!query.atEnd());
        QCOMPARE(query.fieldByName(QStringLiteral("user01")).toInt(), 2);
        query.next();
        QVERIFY(query.atEnd());
        query.next();
        QVERIFY(query.atEnd());

        // Same text: still open on the same rows. New text: closed, values of shared names kept.
        query.setSql(query.sql());
        QVERIFY(query.isOpen());
        query.setSql(QStringLiteral("select * from Users where user01 > :MIN"));
        QVERIFY(!query.isOpen());
        QCOMPARE(query.parameter(QStringLiteral("min")).toInt(), 0);
        query.setParameter(QStringLiteral("min"), 5);
        query.open();
        QVERIFY(query.atEnd());
        QCOMPARE(query.rowCount(), 0);
        QVERIFY(query.fieldByName(QStringLiteral("user01")).isNull());
    }

    void errorsNameTheComponent_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<std::function<void()>>("action");

        const QString cs = TestServer::connectionString();
        QTest::newRow("missing parameter")
            << "ADOCommand1: Parameter 'nope' not found" << std::function<void()>([] {
                   DbCommand c(QStringLiteral("ADOCommand1"));
                   c.setCommandText(QStringLiteral("insert into Users(user01) values(:u)"));
                   c.setParameter(QStringLiteral("nope"), 1);
               });
        QTest::newRow("missing field")
            << "ADOQuery1: Field 'nope' not found" << std::function<void()>([cs] {
                   DbQuery q(QStringLiteral("ADOQuery1"));
                   q.setConnectionString(cs);
                   q.setSql(QStringLiteral("select * from Users"));
                   q.open();
                   q.fieldByName(QStringLiteral("nope"));
               });
        QTest::newRow("no result set")
            << "ADOQuery2: CommandText does not return a result set" << std::function<void()>([cs] {
                   DbQuery q(QStringLiteral("ADOQuery2"));
                   q.setConnectionString(cs);
                   q.setSql(QStringLiteral("insert into Users(user01) values(1)"));
                   q.open();
               });
        QTest::newRow("closed query") << "ADOQuery1: Cannot perform this operation on a closed "
                                         "dataset"
                                      << std::function<void()>([] {
                                             DbQuery q(QStringLiteral("ADOQuery1"));
                                             q.next();
                                         });
        QTest::newRow("no connection string")
            << "ADOCommand1: No connection string is set" << std::function<void()>([] {
                   DbCommand c(QStringLiteral("ADOCommand1"));
                   c.setCommandText(QStringLiteral("select 1"));
                   c.execute();
               });
    }
    void errorsNameTheComponent()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, expected);
        QFETCH(std::function<void()>, action);
        QCOMPARE(messageOf(action), expected);
    }

    // The server's own words, trimmed of the final full stop; the row the
    // failing statement would have written is not there.
    void driverFailuresCarryTheDriversText()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("insert into NoSuchTable(a) values(:a)"));
        command.setParameter(QStringLiteral("a"), 1);
        const QString message = messageOf([&] { command.execute(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("nosuchtable")), qPrintable(message));
        QVERIFY2(!message.endsWith(u'.') && !message.endsWith(u' '), qPrintable(message));

        // The component stays usable after the failure.
        command.setCommandText(QStringLiteral("insert into Users(user01) values(:a)"));
        command.setParameter(QStringLiteral("a"), 1);
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 1);
    }

    // Setting the string and the text connects nothing: a string that cannot
    // connect fails only when the statement runs.
    void connectingWaitsForTheStatement()
    {
        REQUIRE_TEST_DATABASE();
        DbQuery query(QStringLiteral("ADOQuery2"));
        query.setConnectionString(QStringLiteral("Provider=MSDASQL;Data Source=x"));
        query.setSql(QStringLiteral("select * from ObjectTbl where objname=:obj"));
        query.setParameter(QStringLiteral("obj"), QStringLiteral("Scaffolding"));
        QCOMPARE(messageOf([&] { query.open(); }),
                 QStringLiteral("ADOQuery2: Provider 'MSDASQL' is not supported; this tool "
                                "reaches SQL Server only through SQLOLEDB"));
        query.setConnectionString(TestServer::connectionString());
        query.open();
        QVERIFY(query.atEnd());
    }

    void cancelWithNothingRunningDoesNothing()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.cancel();
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("insert into Users(user01) values(1)"));
        command.execute();
        command.cancel();
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 2);
    }

    void cancelStopsARunningStatement()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("select pg_sleep(600)"));
        command.connection();
        std::atomic<bool> finished{false};
        std::thread canceller([&] {
            while (!finished.load()) {
                command.cancel();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const QString message = messageOf([&] { command.execute(); });
        finished.store(true);
        canceller.join();
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("cancel"), Qt::CaseInsensitive),
                 qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestDbComponents)
#include "tst_dbcomponents.moc"
