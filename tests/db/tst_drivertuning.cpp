#include "DbCommand.h"
#include "DbConnection.h"
#include "DbError.h"
#include "OdbcConnectText.h"
#include "TestDatabase.h"

#include <QtTest>

namespace {

OleDbConnectionString settingsFor(const QString &dataSource)
{
    OleDbConnectionString s;
    s.provider = QStringLiteral("SQLOLEDB.1");
    s.password = QStringLiteral("pw");
    s.userId = QStringLiteral("sa");
    s.initialCatalog = QStringLiteral("ZevuvezAdeVI");
    s.dataSource = dataSource;
    return s;
}

const QString insertText = QStringLiteral("insert into Users(user01, name) values(:id, :name)");

void insertUser(DbCommand &command, int id)
{
    command.setParameter(QStringLiteral("id"), id);
    command.setParameter(QStringLiteral("name"), QStringLiteral("user %1").arg(id));
    command.execute();
}

} // namespace

// What the database layer adds to a driver's connection text, and what that
// does inside a transaction on the real server.
class TestDriverTuning : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void termsFollowTheDriver_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("expected");
        const QString psqlOdbc = QStringLiteral(";Protocol=7.4-0");
        QTest::newRow("psqlODBC, Unicode") << "PgUnicode" << psqlOdbc;
        QTest::newRow("psqlODBC, ANSI, name in another case") << "pgansi" << psqlOdbc;
        QTest::newRow("psqlODBC named by its file") << "PgFile" << psqlOdbc;
        QTest::newRow("SQLite data source") << "Embedded" << QString();
        QTest::newRow("FreeTDS data source") << "Tds" << QString();
        QTest::newRow("server address, not a data source") << "db01,1433" << QString();
    }
    void termsFollowTheDriver()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, expected);
        const OdbcInventory inventory{{{"PgUnicode", "PostgreSQL Unicode"},
                                       {"PgAnsi", "PostgreSQL ANSI"},
                                       {"PgFile", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"},
                                       {"Embedded", "SQLite3"},
                                       {"Tds", "FreeTDS"}},
                                      {"FreeTDS", "PostgreSQL Unicode", "SQLite3"}};
        QCOMPARE(odbcDriverTerms(settingsFor(dataSource), inventory), expected);
    }

    void init()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY2(db.isOpen(), qPrintable(db.lastError()));
        QVERIFY2(db.reset(), qPrintable(db.lastError()));
    }

    // A savepoint per statement would give every row a subtransaction of its
    // own, and with it an id of its own.
    void statementsInATransactionShareItsId()
    {
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        DbTransaction transaction(command.connection(), IsolationLevel::Serializable);
        command.setCommandText(insertText);
        for (int id = 1; id <= 3; ++id)
            insertUser(command, id);
        transaction.commit();

        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 3);
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct xmin::text) from Users")).toInt(),
                 1);
    }

    // After a failed statement the transaction can only be rolled back:
    // nothing written before or after the error can be committed.
    void afterAFailedStatementNothingCanBeKept()
    {
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        {
            DbTransaction transaction(command.connection(), IsolationLevel::Serializable);
            command.setCommandText(insertText);
            insertUser(command, 1);
            command.setCommandText(QStringLiteral("insert into NoSuchTable(a) values(:a)"));
            command.setParameter(QStringLiteral("a"), 1);
            QVERIFY_THROWS_EXCEPTION(DbError, command.execute());
            command.setCommandText(insertText);
            QVERIFY_THROWS_EXCEPTION(DbError, insertUser(command, 2));
        }
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 0);

        // The connection is usable again once the transaction is gone.
        DbTransaction again(command.connection(), IsolationLevel::Serializable);
        insertUser(command, 3);
        again.commit();
        QCOMPARE(db.count(QStringLiteral("Users")), 1);
    }
};

QTEST_GUILESS_MAIN(TestDriverTuning)
#include "tst_drivertuning.moc"
