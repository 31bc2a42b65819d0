#include "CoreValues.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QtTest>

namespace {

const std::string insertText = "insert into Users(user01, name) values(:id, :name)";

void insertUser(DbCommand &command, int id)
{
    command.setParameter("id", id);
    command.setParameter("name", CoreValues::text(QStringLiteral("user %1").arg(id)));
    command.execute();
}

} // namespace

// What the terms the database layer adds for psqlODBC do inside a transaction
// on the real server (the terms themselves: tst_connectiontexts).
class TestDriverTuning : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init() { FRESH_TEST_DATABASE(db); }

    // A savepoint per statement would give every row a subtransaction of its
    // own, and with it an id of its own.
    void statementsInATransactionShareItsId()
    {
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(TestServer::connectionString()));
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
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(TestServer::connectionString()));
        {
            DbTransaction transaction(command.connection(), IsolationLevel::Serializable);
            command.setCommandText(insertText);
            insertUser(command, 1);
            command.setCommandText("insert into NoSuchTable(a) values(:a)");
            command.setParameter("a", 1);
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
