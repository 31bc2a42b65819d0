#include "TestDatabase.h"
#include "TestServer.h"

#include <QSqlDatabase>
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
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("wrong"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(TestServer::port());
        db.setUserName(TestServer::user());
        db.setPassword(QStringLiteral("not-the-password"));
        db.setDatabaseName(QStringLiteral("ZevuvezAdeVI"));
        QVERIFY(!db.open());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("wrong"));
    }
};

QTEST_GUILESS_MAIN(TestTestDatabase)
#include "tst_testdatabase.moc"
