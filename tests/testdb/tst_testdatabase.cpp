/*
 * Checks that a fresh database on the throwaway PostgreSQL server has the expected name and an
 * empty ObjectTbl, and that the server really verifies passwords, refusing a wrong one.
 */
#include "TestDatabase.h"
#include "TestServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QtTest>

// The throwaway server itself: the other database tests lean on these facts.
class TestTestDatabase : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void serverAnswersThroughTheDataSource()
    {
        FRESH_TEST_DATABASE(db);
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.scalar(QStringLiteral("select current_database()")).toString(),
                 QStringLiteral("ZevuvezAdeVI"));
    }

    void wrongPasswordIsRefused()
    {
        REQUIRE_TEST_DATABASE();
        // A connection name of its own keeps this login apart from Qt's default connection.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("wrong"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(TestServer::port());
        db.setUserName(TestServer::user());
        db.setPassword(QStringLiteral("not-the-password"));
        db.setDatabaseName(QStringLiteral("ZevuvezAdeVI"));
        QVERIFY(!db.open());
        // Refused for the password, not for anything else about the login.
        QVERIFY2(db.lastError().text().contains(
                     QStringLiteral("password authentication failed for user \"%1\"")
                         .arg(TestServer::user())),
                 qPrintable(db.lastError().text()));
        // Only the password changes between the two attempts, so success here shows that host,
        // port, user and database were right all along.
        db.setPassword(TestServer::password());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        db.close();
        // Qt warns that a connection is still in use if removeDatabase runs while a handle refers
        // to it, so db lets go first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("wrong"));
    }
};

QTEST_GUILESS_MAIN(TestTestDatabase)
#include "tst_testdatabase.moc"
