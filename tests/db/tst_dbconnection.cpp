#include "DbCommand.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DbQuery.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(IsolationLevel)

namespace {

QStringList capturedMessages;
QtMessageHandler testlibHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages.append(message);
    testlibHandler(type, context, message);
}

// A port on 127.0.0.1 that nothing listens on: taken from the system, then let go.
int closedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

QString messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const DbError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

// Opening connections from OLE DB strings, refusals, transactions and sharing.
class TestDbConnection : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase()
    {
        // Before the database layer puts its own filter in front.
        testlibHandler = qInstallMessageHandler(captureMessages);
    }

    void init()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY2(db.isOpen(), qPrintable(db.lastError()));
        QVERIFY2(db.reset(), qPrintable(db.lastError()));
    }

    void opensThroughTheDataSource_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("as registered") << TestDatabase::dsn();
        QTest::newRow("in another case") << TestDatabase::dsn().toLower();
        QTest::newRow("with blanks around") << "  " + TestDatabase::dsn().toUpper() + " ";
    }
    void opensThroughTheDataSource()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, dataSource);
        const auto connection = DbConnection::open(
            TestDatabase::oleDbConnectionString(TestDatabase::password(), dataSource));
        DbQuery query(QStringLiteral("ADOQuery1"));
        query.useConnection(connection);
        query.setSql(QStringLiteral("select current_user as who, current_database() as db"));
        query.open();
        QCOMPARE(query.fieldByName(QStringLiteral("who")).toString(), TestDatabase::user());
        QCOMPARE(query.fieldByName(QStringLiteral("db")).toString(),
                 QStringLiteral("ZevuvezAdeVI"));
    }

    // The refusal reaches the server whatever the password holds ("Server=" and
    // "Driver=" change how Qt's ODBC driver passes the text on), and the
    // message gives away neither password nor string.
    void refusedLoginKeepsTheSecrets_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("quotes, braces and ';'") << "Wr0ng;Pa}ss\"w{rd'";
        QTest::newRow("holding 'Server='") << "mySERVER=wrong";
        QTest::newRow("holding 'Driver='") << "Driver=wrong;x";
        QTest::newRow("the user's name in it") << TestDatabase::user() + "-wrong";
    }
    void refusedLoginKeepsTheSecrets()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, password);
        const QString connectionString = TestDatabase::oleDbConnectionString(password);
        DbQuery query(QStringLiteral("ADOQuery2"));
        query.setConnectionString(connectionString);
        query.setSql(QStringLiteral("select * from ObjectTbl where objname=:obj"));
        const QString message = messageOf([&] { query.open(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("password authentication failed")),
                 qPrintable(message));
        QVERIFY2(!message.contains(password), qPrintable(message));
        QVERIFY(!message.contains(TestDatabase::password()));
        QVERIFY(!message.contains(QStringLiteral("PWD="), Qt::CaseInsensitive));
        QVERIFY(!message.contains(connectionString));
        for (const QString &line : std::as_const(capturedMessages))
            QVERIFY2(!line.contains(password), qPrintable(line));
    }

    void unusableStringsFailBeforeConnecting_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("expected");
        QTest::newRow("other provider")
            << "Provider=SQLNCLI11;Password=S3cret!;Data Source=" + TestDatabase::dsn()
            << "Provider 'SQLNCLI11' is not supported; this tool reaches SQL Server only "
               "through SQLOLEDB";
        QTest::newRow("unbalanced quote")
            << "Provider=SQLOLEDB.1;Password=\"S3cret!;Data Source=" + TestDatabase::dsn()
            << "The connection string is malformed: a quoted value has no closing quote";
        QTest::newRow("'.dsn' in the password")
            << TestDatabase::oleDbConnectionString(QStringLiteral("my.DSN.S3cret!"))
            << "The connection settings hold the text \".dsn\" (in the server, login, password "
               "or catalog), which Qt's ODBC driver takes for a file data source; it cannot be "
               "passed";
    }
    void unusableStringsFailBeforeConnecting()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, connectionString);
        QFETCH(QString, expected);
        QCOMPARE(messageOf([&] { DbConnection::open(connectionString); }), expected);
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(connectionString);
        command.setCommandText(QStringLiteral("delete from Users"));
        QCOMPARE(messageOf([&] { command.execute(); }), "ADOCommand1: " + expected);
    }

    // Why '.dsn' is refused: Qt's ODBC driver then passes "FILEDSN=" and the
    // text, and the login never reaches the server.
    void qtsDriverTakesDotDsnForAFileDataSource_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachesServer");
        QTest::newRow("plain") << "wrong" << true;
        QTest::newRow("holding '.dsn'") << "wrong.dsn" << false;
    }
    void qtsDriverTakesDotDsnForAFileDataSource()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, password);
        QFETCH(bool, reachesServer);
        QString error;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("raw"));
            db.setDatabaseName(TestDatabase::dsn() + QStringLiteral(";UID=") +
                               TestDatabase::user() + QStringLiteral(";PWD={") + password + u'}');
            QVERIFY(!db.open());
            error = db.lastError().databaseText();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        QCOMPARE(error.contains(QStringLiteral("password authentication failed")), reachesServer);
    }

    // No SQL Server here: the address goes to FreeTDS, which finds nothing listening.
    void serverAddressWithNothingListeningFails()
    {
        REQUIRE_TEST_DATABASE();
        const int port = closedPort();
        QVERIFY(port > 0);
        const QString secret = QStringLiteral("Addr3ss-S3cret");
        const QString connectionString =
            QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;User "
                           "ID=sa;Initial Catalog=ZevuvezAdeVI;Data Source=127.0.0.1,%2")
                .arg(secret)
                .arg(port);
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(connectionString);
        command.setCommandText(QStringLiteral("select 1"));
        const QString message = messageOf([&] { command.execute(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("FreeTDS")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("not found")), qPrintable(message));
        QVERIFY(!message.contains(secret));
    }

    void uncommittedRowsAreRolledBack_data()
    {
        QTest::addColumn<IsolationLevel>("level");
        QTest::addColumn<bool>("commit");
        QTest::newRow("read committed, dropped") << IsolationLevel::ReadCommitted << false;
        QTest::newRow("repeatable read, dropped") << IsolationLevel::RepeatableRead << false;
        QTest::newRow("serializable, dropped") << IsolationLevel::Serializable << false;
        QTest::newRow("serializable, committed") << IsolationLevel::Serializable << true;
    }
    void uncommittedRowsAreRolledBack()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(IsolationLevel, level);
        QFETCH(bool, commit);
        TestDatabase db;
        const auto connection = DbConnection::open(TestDatabase::oleDbConnectionString());
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.useConnection(connection);
        command.setCommandText(QStringLiteral("insert into Users(user01) values(:u)"));
        {
            DbTransaction transaction(connection, level);
            QVERIFY(connection->inTransaction());
            for (int u = 1; u <= 3; ++u) {
                command.setParameter(QStringLiteral("u"), u);
                command.execute();
            }
            DbQuery query(QStringLiteral("ADOQuery1"));
            query.useConnection(connection);
            query.setSql(QStringLiteral("select current_setting('transaction_isolation') as l"));
            query.open();
            const char *names[] = {"read committed", "repeatable read", "serializable"};
            QCOMPARE(query.fieldByName(QStringLiteral("l")).toString(),
                     QString::fromLatin1(names[int(level)]));
            QCOMPARE(db.count(QStringLiteral("Users")), 0);
            if (commit)
                transaction.commit();
        }
        QVERIFY(!connection->inTransaction());
        QCOMPARE(db.count(QStringLiteral("Users")), commit ? 3 : 0);
    }

    void closingRollsBackAnOpenTransaction()
    {
        REQUIRE_TEST_DATABASE();
        {
            DbCommand command(QStringLiteral("ADOCommand1"));
            command.setConnectionString(TestDatabase::oleDbConnectionString());
            command.connection()->begin(IsolationLevel::ReadCommitted);
            command.setCommandText(QStringLiteral("insert into Users(user01) values(1)"));
            command.execute();
        }
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 0);
    }

    void sharedConnectionSeesUncommittedRows()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        DbQuery shared(QStringLiteral("ADOQuery1"));
        shared.useConnection(command.connection());
        DbQuery own(QStringLiteral("ADOQuery2"));
        own.setConnectionString(TestDatabase::oleDbConnectionString());

        DbTransaction transaction(command.connection(), IsolationLevel::ReadCommitted);
        command.setCommandText(QStringLiteral("insert into ObjectTbl(ObjName) values(:n)"));
        command.setParameter(QStringLiteral("n"), QStringLiteral("Scaffolding"));
        command.execute();
        const QString exists = QStringLiteral("select * from ObjectTbl where objname=:obj");
        for (DbQuery *q : {&shared, &own}) {
            q->setSql(exists);
            q->setParameter(QStringLiteral("obj"), QStringLiteral("Scaffolding"));
            q->open();
        }
        QVERIFY(!shared.atEnd());
        QVERIFY(own.atEnd());
    }

    // A new string lets go of the old connection, and nothing opens until used.
    void changingTheStringDropsTheConnection()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        const std::weak_ptr<DbConnection> first = command.connection();
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        QVERIFY(!first.expired());
        command.setConnectionString(TestDatabase::oleDbConnectionString(
            TestDatabase::password(), "  " + TestDatabase::dsn()));
        QVERIFY(first.expired());
        command.setCommandText(QStringLiteral("insert into Users(user01) values(1)"));
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 1);
    }

    // Failures reach the user as exceptions only; other messages still pass.
    void driverWarningsAreKeptOffTheConsole()
    {
        REQUIRE_TEST_DATABASE();
        capturedMessages.clear();
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestDatabase::oleDbConnectionString());
        command.setCommandText(QStringLiteral("insert into NoSuchTable values(1)"));
        QVERIFY(messageOf([&] { command.execute(); }).contains(QStringLiteral("nosuchtable")));
        DbQuery query(QStringLiteral("ADOQuery1"));
        query.setConnectionString(TestDatabase::oleDbConnectionString(QStringLiteral("wrong")));
        query.setSql(QStringLiteral("select 1"));
        QVERIFY(messageOf([&] { query.open(); }).contains(QStringLiteral("authentication")));
        qWarning("a warning of the program's own");
        QCOMPARE(capturedMessages, QStringList{QStringLiteral("a warning of the program's own")});
    }
};

QTEST_GUILESS_MAIN(TestDbConnection)
#include "tst_dbconnection.moc"
