#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The throwaway PostgreSQL database that scripts/with-testdb starts. The tests
// reach the product through its ODBC data source; they prepare and inspect
// the server here by a path of their own, Qt's PostgreSQL driver (QPSQL) on
// 127.0.0.1, so that what a test checks never passes through the code under
// test.
class TestDatabase
{
  public:
    // Whether the server's variables are set; REQUIRE_TEST_DATABASE fails
    // the calling test (QFAIL) when they are not: a database test never skips.
    static bool available(QString *why);

    static QString dsn();
    static QString user();
    static QString password();
    static int port();

    // A "RerAzeViv.ini" naming the test login, with this password and server.
    static QByteArray settingsFile(const QString &password = TestDatabase::password(),
                                   const QString &server = TestDatabase::dsn());

    // "Provider=SQLOLEDB.1;..." naming the test data source, every value
    // quoted by the product's QuoteConnectionValue.
    static QString oleDbConnectionString(const QString &password = TestDatabase::password(),
                                         const QString &dataSource = TestDatabase::dsn(),
                                         const QString &userName = TestDatabase::user());

    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isOpen() const;
    QString lastError() const;

    // Runs one statement; fails the test's QVERIFY if it returns false.
    bool exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    int count(const QString &table);

    // What the tool's sessions ("set-scaffolding") still hold on the server:
    // a session in a transaction, or a lock on Users, ObjectTbl or
    // BackObjectTbl, one line each; empty when they hold nothing.
    QString heldByTheTool();

    // A login role with that name and password, made afresh (the test login
    // may create roles); dropLogin() removes it again.
    bool createLogin(const QString &name, const QString &password);
    bool dropLogin(const QString &name);

    // Empties Users, ObjectTbl and BackObjectTbl and drops any trigger a test left.
    bool reset();

    QSqlDatabase &db() { return m_db; }

  private:
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_error;
};

#define REQUIRE_TEST_DATABASE()                                                                    \
    do {                                                                                           \
        QString why_;                                                                              \
        if (!TestDatabase::available(&why_))                                                       \
            QFAIL(qPrintable(why_));                                                               \
    } while (false)
