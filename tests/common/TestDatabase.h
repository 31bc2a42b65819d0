#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The throwaway PostgreSQL database that scripts/with-testdb starts, reached
// through its ODBC data source with plain Qt SQL, so that tests can prepare
// and inspect tables independently of the code under test.
class TestDatabase
{
  public:
    // Fails the calling test (QFAIL) when the server's variables are missing:
    // a database test never skips.
    static bool available(QString *why);

    static QString dsn();
    static QString user();
    static QString password();
    static int port();

    // "Provider=SQLOLEDB.1;..." naming the test data source, with every value
    // quoted where the OLE DB syntax needs it.
    // A "RerAzeViv.ini" naming the test login, with this password and server.
    static QByteArray settingsFile(const QString &password = TestDatabase::password(),
                                   const QString &server = TestDatabase::dsn());

    static QString oleDbConnectionString(const QString &password = TestDatabase::password(),
                                         const QString &dataSource = TestDatabase::dsn());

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

    // Empties Users, ObjectTbl and BackObjectTbl and drops any trigger a test left.
    bool reset();

    QSqlDatabase &db() { return m_db; }

  private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};

#define REQUIRE_TEST_DATABASE()                                                                    \
    do {                                                                                           \
        QString why_;                                                                              \
        if (!TestDatabase::available(&why_))                                                       \
            QFAIL(qPrintable(why_));                                                               \
    } while (false)
