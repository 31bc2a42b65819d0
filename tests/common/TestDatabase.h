#pragma once

#include "TestServer.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

// The throwaway PostgreSQL database that scripts/with-testdb starts. The tests
// reach the product through its ODBC data source; they prepare and inspect
// the server here by a path of their own, Qt's PostgreSQL driver (QPSQL) on
// 127.0.0.1, so that what a test checks never passes through the code under
// test.
class TestDatabase
{
  public:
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
    // Whether a session of the tool is running a statement whose text is
    // like `pattern` (ILIKE), and has been for at least `forMs` milliseconds.
    bool toolIsRunning(const QString &pattern, int forMs = 0);

    // A login role with that name and password, made afresh (the test login
    // may create roles); dropLogin() removes it again.
    bool createLogin(const QString &name, const QString &password);
    bool dropLogin(const QString &name);

    // Makes Users a view of its rows in which reading row `row` (by seq,
    // from 1) takes `seconds`; restoreUsers() makes it the table again.
    bool makeUsersSlow(int row, int seconds);
    bool restoreUsers();

    // Makes every commit that wrote ObjectTbl take `seconds` and then be
    // refused (a deferred trigger), so that the server itself never commits.
    bool refuseCommitsAfter(int seconds);

    // Empties Users, ObjectTbl and BackObjectTbl and drops any trigger a test left.
    bool reset();

    QSqlDatabase &db() { return m_db; }

  private:
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_error;
};

// Fails the calling test (QFAIL) when the server's variables are not set: a
// database test never skips.
#define REQUIRE_TEST_DATABASE()                                                                    \
    do {                                                                                           \
        QString why_;                                                                              \
        if (!TestServer::running(&why_))                                                           \
            QFAIL(qPrintable(why_));                                                               \
    } while (false)

// Opens the test database as `name`, with Users, ObjectTbl and BackObjectTbl
// empty; fails the calling test when it cannot.
#define FRESH_TEST_DATABASE(name)                                                                  \
    REQUIRE_TEST_DATABASE();                                                                       \
    TestDatabase name;                                                                             \
    QVERIFY2(name.isOpen() && name.reset(), qPrintable(name.lastError()))

// The same into a std::unique_ptr<TestDatabase> that the test keeps.
#define FRESH_TEST_DATABASE_IN(pointer)                                                            \
    REQUIRE_TEST_DATABASE();                                                                       \
    (pointer) = std::make_unique<TestDatabase>();                                                  \
    QVERIFY2((pointer)->isOpen() && (pointer)->reset(), qPrintable((pointer)->lastError()))
