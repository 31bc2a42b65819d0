#include "ConsoleCapture.h"
#include "CoreValues.h"
#include "DriverLogs.h"
#include "OdbcDataSources.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "db/ConnectionTerms.h"
#include "db/DbCommand.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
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
        return CoreValues::fromUtf8(e.message());
    }
    return QStringLiteral("(no error)");
}

// The connection string the program builds from these settings, as the core takes it.
std::string connectionString(const QString &password = TestServer::password(),
                             const QString &dataSource = TestServer::dataSource(),
                             const QString &userName = TestServer::user())
{
    return CoreValues::toUtf8(TestServer::connectionString(password, dataSource, userName));
}

// A connection opened from a connection string, as the program's settings give it.
std::shared_ptr<DbConnection> openConnection(const std::string &connectionString)
{
    return DbConnection::open(ConnectionTerms::parse(connectionString));
}

// The text of a field of the query's current row.
QString textOf(const DbQuery &query, const std::string &field)
{
    return CoreValues::toVariant(query.fieldByName(field)).toString();
}

// A connection to the data source with nothing of the tool's: unixODBC and
// the driver as they are, the login in the ODBC rule's braces. Empty when it
// opened, else the driver's first record.
QString bareConnect(const QString &text)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const QByteArray bytes = text.toUtf8();
    const SQLRETURN r = SQLDriverConnect(
        dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(bytes.data())),
        SQLSMALLINT(bytes.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    QString error;
    if (SQL_SUCCEEDED(r)) {
        SQLDisconnect(dbc);
    } else {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        error = QString::fromUtf8(reinterpret_cast<const char *>(message));
        if (error.isEmpty())
            error = QStringLiteral("the connection failed without a record");
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return error;
}

// The child process of noDriverLogIsWritten(), which connects and nothing else.
bool isLogChild()
{
    return qEnvironmentVariableIsSet("SCAFFOLDING_LOG_CHILD");
}

// The message of a login PostgreSQL refused, as the tool shows it.
QString refusalOf(const QString &userName)
{
    return QStringLiteral("connection to server at \"127.0.0.1\", port %1 failed: FATAL:  "
                          "password authentication failed for user \"%2\" (tried ODBC data "
                          "source %3 (driver PostgreSQL Unicode))")
        .arg(QString::number(TestServer::port()), userName, TestServer::dataSource());
}

} // namespace

// Opening connections from OLE DB strings, refusals, transactions and sharing.
class TestDbConnection : public QObject
{
    Q_OBJECT
  private:
    QTemporaryDir driverFiles;

  private Q_SLOTS:
    void initTestCase()
    {
        // Whatever the program prints goes through here as well.
        testlibHandler = qInstallMessageHandler(captureMessages);

        // Debian registers psqlODBC with CommLog=1; whatever this machine has,
        // the driver's entry asks for its communication log here, before
        // unixODBC first reads its files.
        REQUIRE_TEST_DATABASE();
        QVERIFY(driverFiles.isValid());
        QFile original(qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbcinst.ini"));
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.fileName()));
        QByteArray entries;
        for (const QByteArray &line : original.readAll().split('\n')) {
            if (!line.trimmed().toLower().startsWith("commlog"))
                entries += line + '\n';
            if (line.trimmed().startsWith("[PostgreSQL"))
                entries += "CommLog=1\n";
        }
        QFile copy(driverFiles.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(entries);
        copy.close();
        qputenv("ODBCSYSINI", QFile::encodeName(driverFiles.path()));
        const QString error = OdbcDataSources::addSources(
            driverFiles.path(), "[ScaffoldingAnsi]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\n"
                                "Port=" +
                                    QByteArray::number(TestServer::port()) + "\n");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The tool writes no file: the driver's logs stay off unless the data
    // source itself asks for them. A bare connection to the same data source
    // shows that the driver's entry does ask. Each row runs in a child process
    // of its own, as the driver opens its log once per process.
    void noDriverLogIsWritten_data()
    {
        QTest::addColumn<bool>("throughTheTool");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("logsWritten");
        QTest::newRow("through the tool") << true << TestServer::password() << false;
        QTest::newRow("through the tool, login refused") << true << "wrong" << false;
        QTest::newRow("a bare connection to the same data source")
            << false << TestServer::password() << true;
    }
    void noDriverLogIsWritten()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(bool, throughTheTool);
        QFETCH(QString, password);
        QFETCH(bool, logsWritten);
        if (isLogChild()) {
            if (throughTheTool) {
                DbQuery query("ADOQuery1");
                query.setConnectionString(connectionString(password));
                query.setSql("select 1 as one");
                const QString failure = messageOf([&] { query.open(); });
                QCOMPARE(failure.contains(QStringLiteral("authentication failed")),
                         password != TestServer::password());
            } else {
                password.replace(u'}', QStringLiteral("}}"));
                const QString error = bareConnect(
                    QStringLiteral("DSN=") + TestServer::dataSource() + QStringLiteral(";UID=") +
                    TestServer::user() + QStringLiteral(";PWD={") + password +
                    QStringLiteral("};DATABASE=ZevuvezAdeVI"));
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
            return;
        }
        const QStringList folders{QStringLiteral("/tmp")};
        const QHash<QString, qint64> before = DriverLogs::list(folders);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SCAFFOLDING_LOG_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("noDriverLogIsWritten:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        const DriverLogs::OfProcess logs = DriverLogs::ofProcess(pid, folders, before);
        for (const QString &log : logs.made)
            QFile::remove(log);
        // The tool removes the files the driver made for it; one that was
        // there before is not its own to remove.
        if (logsWritten)
            QVERIFY(!logs.made.isEmpty() || !logs.grown.isEmpty());
        else
            QVERIFY2(logs.made.isEmpty(), qPrintable(logs.made.join(u' ')));
    }

    void init()
    {
        REQUIRE_TEST_DATABASE();
        if (isLogChild())
            return;
        TestDatabase db;
        QVERIFY2(db.isOpen(), qPrintable(db.lastError()));
        QVERIFY2(db.reset(), qPrintable(db.lastError()));
    }

    void opensThroughTheDataSource_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("as registered") << TestServer::dataSource();
        QTest::newRow("in another case") << TestServer::dataSource().toLower();
        QTest::newRow("with blanks around") << "  " + TestServer::dataSource().toUpper() + " ";
    }
    void opensThroughTheDataSource()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, dataSource);
        const auto connection =
            openConnection(connectionString(TestServer::password(), dataSource));
        DbQuery query("ADOQuery1");
        query.useConnection(connection);
        query.setSql("select current_user as who, current_database() as db");
        query.open();
        QCOMPARE(textOf(query, "who"), TestServer::user());
        QCOMPARE(textOf(query, "db"), QStringLiteral("ZevuvezAdeVI"));
    }

    // The refusal reaches the server whatever the password holds (terms of
    // its own, "Server=", "Driver=", ".dsn": texts that steered connections
    // once), and the message is the server's whole text and what was tried:
    // it gives away neither password nor string, and it blots out no word of
    // the server's, not even one that equals the password.
    void refusedLoginKeepsTheSecrets_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("quotes, braces and ';'") << "Wr0ng;Pa}ss\"w{rd'";
        QTest::newRow("holding 'Server='") << "mySERVER=wrong";
        QTest::newRow("holding 'Driver='") << "Driver=wrong;x";
        QTest::newRow("holding '.dsn'") << "wrong.dsn";
        QTest::newRow("the user's name in it") << TestServer::user() + "-wrong";
        for (const char *word : {"user", "fail", "failed", "password", "authentication",
                                 "connection", "server", "127.0.0.1"})
            QTest::newRow(qPrintable(QStringLiteral("a word of the message: %1").arg(word)))
                << word;
        QTest::newRow("the login name itself") << TestServer::user();
    }
    void refusedLoginKeepsTheSecrets()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, password);
        DbQuery query("ADOQuery2");
        query.setConnectionString(connectionString(password));
        query.setSql("select * from ObjectTbl where objname=:obj");
        ConsoleCapture console;
        QVERIFY(console.isCapturing());
        const QString message = messageOf([&] { query.open(); });
        const QByteArray printed = console.finish();
        QCOMPARE(message, QStringLiteral("ADOQuery2: ") + refusalOf(TestServer::user()));
        // Nothing the core, the driver manager or the driver wrote holds it either.
        QVERIFY2(!printed.contains(password.toUtf8()), "the console showed the password");
        for (const QString &line : std::as_const(capturedMessages))
            QVERIFY2(!line.contains(password), qPrintable(line));
    }

    // Login names and passwords arrive exactly, whatever they hold: the test
    // makes each login on the server, logs in with it through the tool and
    // asks the server who came. The password is checked by the login itself.
    void hostileLoginsArriveExactly_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "scaff_plain"
                               << "pw";
        QTest::newRow("';' in both") << "u;x"
                                     << "p;w";
        QTest::newRow("braced") << "{braced}"
                                << "{braced}";
        QTest::newRow("'}' inside") << "u}x"
                                    << "Pa;ss}w\"rd=1";
        QTest::newRow("'}}' inside") << "a}}b"
                                     << "a}}b";
        QTest::newRow("a lone '{' first") << "{lead"
                                          << "{";
        QTest::newRow("'};' inside") << "x};y"
                                     << "a};b";
        QTest::newRow("'};' at the end") << "u};"
                                         << "S3cret};";
        QTest::newRow("'}' at the end") << "seeder}"
                                        << "pass}";
        QTest::newRow("'}}' with ';', '{' inside") << "a{b}}c;d"
                                                   << "}};{x}}}";
        QTest::newRow("'=' and a term") << "a=b"
                                        << "x=y;Database=master";
        QTest::newRow("quotes") << "q'\"u"
                                << "it's \"quoted\"";
        QTest::newRow("blanks at the ends") << " lead"
                                            << " trail ";
        QTest::newRow("'.dsn'") << "my.dsn"
                                << "pass.DSN";
        QTest::newRow("'Server=' and 'Driver='") << "Server=evil"
                                                 << "Driver={x};Server=y";
        QTest::newRow("backslashes") << "dom\\user"
                                     << "back\\slash\\";
        QTest::newRow("Persian letters") << "کاربر"
                                         << "رمز123";
        QTest::newRow("Persian with ';' and '}'") << "کاربر;داربست}"
                                                  << "رمز؛عبور};۱۲۳";
        QTest::newRow("percent and plus") << "a+b%41"
                                          << "c+d%42";
    }
    void hostileLoginsArriveExactly()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, login);
        QFETCH(QString, password);
        TestDatabase admin;
        QVERIFY2(admin.createLogin(login, password), qPrintable(admin.lastError()));
        {
            DbQuery query("ADOQuery1");
            query.setConnectionString(connectionString(password, TestServer::dataSource(), login));
            query.setSql("select current_user as who, current_database() as db");
            query.open();
            QCOMPARE(textOf(query, "who"), login);
            QCOMPARE(textOf(query, "db"), QStringLiteral("ZevuvezAdeVI"));
            // Seen from the test's own session: one session of that login, in
            // the catalog, with the tool's name on it.
            QCOMPARE(admin
                         .scalar(QStringLiteral("select string_agg(datname || ' ' || "
                                                "application_name, ',') from pg_stat_activity "
                                                "where usename = ?"),
                                 {login})
                         .toString(),
                     QStringLiteral("ZevuvezAdeVI set-scaffolding"));
        }
        QVERIFY2(admin.dropLogin(login), qPrintable(admin.lastError()));
    }

    void unusableStringsFailBeforeConnecting_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("expected");
        QTest::newRow("other provider")
            << "Provider=SQLNCLI11;Password=S3cret!;Data Source=" + TestServer::dataSource()
            << "Provider 'SQLNCLI11' is not supported; this tool reaches SQL Server only "
               "through SQLOLEDB";
        QTest::newRow("unbalanced quote")
            << "Provider=SQLOLEDB.1;Password=\"S3cret!;Data Source=" + TestServer::dataSource()
            << "The connection string is malformed: a quoted value has no closing quote";
        // Without a login name psqlODBC would log in as the operating-system user.
        QTest::newRow("no login name")
            << TestServer::connectionString(QStringLiteral("S3cret!"), TestServer::dataSource(),
                                            QString())
            << "No login name is given: the setting UserName is missing or empty";
        // It takes no UTF-16 texts and would fail with a message of its own
        // that tells an administrator nothing.
        QTest::newRow("psqlODBC's ANSI driver")
            << TestServer::connectionString(QStringLiteral("S3cret!"),
                                            QStringLiteral("ScaffoldingAnsi"))
            << "The ODBC data source ScaffoldingAnsi uses psqlODBC's ANSI driver (PostgreSQL "
               "ANSI), "
               "which cannot carry the tool's Unicode texts: set its Driver to psqlODBC's Unicode "
               "driver (PostgreSQL Unicode, psqlodbcw.so)";
    }
    void unusableStringsFailBeforeConnecting()
    {
        REQUIRE_TEST_DATABASE();
        QFETCH(QString, connectionString);
        QFETCH(QString, expected);
        // From the string to a connection: its terms refuse it, or the connection does.
        QCOMPARE(messageOf([&] { openConnection(CoreValues::toUtf8(connectionString)); }),
                 expected);
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(connectionString));
        command.setCommandText("delete from Users");
        QCOMPARE(messageOf([&] { command.execute(); }), "ADOCommand1: " + expected);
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
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(connectionString));
        command.setCommandText("select 1");
        const QString message = messageOf([&] { command.execute(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("FreeTDS")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("not found")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unable to connect to data source")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(
                     QStringLiteral(" (tried SQL Server at 127.0.0.1 port %1 through FreeTDS)")
                         .arg(port)),
                 qPrintable(message));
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
        const auto connection = openConnection(connectionString());
        DbCommand command("ADOCommand1");
        command.useConnection(connection);
        command.setCommandText("insert into Users(user01) values(:u)");
        {
            DbTransaction transaction(connection, level);
            QVERIFY(connection->inTransaction());
            for (int u = 1; u <= 3; ++u) {
                command.setParameter("u", u);
                command.execute();
            }
            DbQuery query("ADOQuery1");
            query.useConnection(connection);
            query.setSql("select current_setting('transaction_isolation') as l");
            query.open();
            const char *names[] = {"read committed", "repeatable read", "serializable"};
            QCOMPARE(textOf(query, "l"), QString::fromLatin1(names[int(level)]));
            QCOMPARE(db.count(QStringLiteral("Users")), 0);
            if (commit)
                transaction.commit();
        }
        QVERIFY(!connection->inTransaction());
        QCOMPARE(db.count(QStringLiteral("Users")), commit ? 3 : 0);
    }

    // Errors in starting and committing a transaction name the component, as
    // every other database error does.
    void transactionErrorsNameTheComponent()
    {
        REQUIRE_TEST_DATABASE();
        const auto connection = openConnection(connectionString());
        DbCommand command("ADOCommand1");
        command.useConnection(connection);
        command.setCommandText(
            "create temporary table once(a int unique deferrable initially deferred)");
        command.execute();
        {
            DbTransaction transaction(connection, IsolationLevel::Serializable, "ADOQuery2");
            QCOMPARE(messageOf([&] {
                         DbTransaction(connection, IsolationLevel::Serializable, "ADOQuery2");
                     }),
                     QStringLiteral("ADOQuery2: A transaction is already open on this connection"));
            command.setCommandText("insert into once values(1)");
            command.execute();
            command.execute();
            const QString refused = messageOf([&] { transaction.commit(); });
            QVERIFY2(refused.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(refused));
            QVERIFY2(refused.contains(QStringLiteral("duplicate key value")), qPrintable(refused));
        }
        QVERIFY(!connection->inTransaction());
    }

    void closingRollsBackAnOpenTransaction()
    {
        REQUIRE_TEST_DATABASE();
        {
            DbCommand command("ADOCommand1");
            command.setConnectionString(connectionString());
            command.connection()->begin(IsolationLevel::ReadCommitted);
            command.setCommandText("insert into Users(user01) values(1)");
            command.execute();
        }
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 0);
    }

    void sharedConnectionSeesUncommittedRows()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        DbQuery shared("ADOQuery1");
        shared.useConnection(command.connection());
        DbQuery own("ADOQuery2");
        own.setConnectionString(connectionString());

        DbTransaction transaction(command.connection(), IsolationLevel::ReadCommitted);
        command.setCommandText("insert into ObjectTbl(ObjName) values(:n)");
        command.setParameter("n", DbValue::text("Scaffolding"));
        command.execute();
        const std::string exists = "select * from ObjectTbl where objname=:obj";
        for (DbQuery *q : {&shared, &own}) {
            q->setSql(exists);
            q->setParameter("obj", DbValue::text("Scaffolding"));
            q->open();
        }
        QVERIFY(!shared.atEnd());
        QVERIFY(own.atEnd());
    }

    // A new string lets go of the old connection, and nothing opens until used.
    void changingTheStringDropsTheConnection()
    {
        REQUIRE_TEST_DATABASE();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        const std::weak_ptr<DbConnection> first = command.connection();
        command.setConnectionString(connectionString());
        QVERIFY(!first.expired());
        command.setConnectionString(
            connectionString(TestServer::password(), "  " + TestServer::dataSource()));
        QVERIFY(first.expired());
        command.setCommandText("insert into Users(user01) values(1)");
        command.execute();
        TestDatabase db;
        QCOMPARE(db.count(QStringLiteral("Users")), 1);
    }

    // Failures reach the user as exceptions only: neither a failed statement
    // nor a refused login puts a line on the console, and the program's own
    // messages still pass.
    void driverWarningsAreKeptOffTheConsole()
    {
        REQUIRE_TEST_DATABASE();
        capturedMessages.clear();
        DbCommand command("ADOCommand1");
        command.setConnectionString(connectionString());
        command.setCommandText("insert into NoSuchTable values(1)");
        DbQuery query("ADOQuery1");
        query.setConnectionString(connectionString(QStringLiteral("wrong")));
        query.setSql("select 1");
        ConsoleCapture console;
        QVERIFY(console.isCapturing());
        const QString failed = messageOf([&] { command.execute(); });
        const QString refused = messageOf([&] { query.open(); });
        std::fputs("a line of the program's own\n", stderr);
        const QByteArray printed = console.finish();
        QVERIFY2(failed.contains(QStringLiteral("nosuchtable")), qPrintable(failed));
        QVERIFY2(refused.contains(QStringLiteral("authentication")), qPrintable(refused));
        QCOMPARE(printed, QByteArray("a line of the program's own\n"));
        qWarning("a warning of the program's own");
        QCOMPARE(capturedMessages, QStringList{QStringLiteral("a warning of the program's own")});
    }
};

QTEST_GUILESS_MAIN(TestDbConnection)
#include "tst_dbconnection.moc"
