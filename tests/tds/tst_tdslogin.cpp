#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "SilentServer.h"
#include "TdsCases.h"
#include "TdsEndpoint.h"
#include "base/Utf.h"
#include "db/ConnectionTerms.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/FreeTdsBraces.h"
#include "settings/ConnectionString.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SilentServer::Handshake)

namespace {

using TdsCases::printable;

const std::string catalog = "ZevuvezAdeVI";

// The core's UTF-8 as Qt's text. Through UTF-16: QString::fromStdString
// drops a U+FEFF at the start.
QString qt(const std::string &text)
{
    return QStringView(Utf::toUtf16(text)).toString();
}

// The connection string the tool builds from the settings file in `folder`.
std::string connectionStringOf(const SettingsFolder &folder)
{
    return BuildConnectionString(std::filesystem::path(folder.settingsFile().toStdU16String()),
                                 catalog);
}

// The tool's way in: the settings file, the OLE DB string built from it, the
// database layer's connection through unixODBC and FreeTDS.
class ToolLogin
{
  public:
    ToolLogin(const QByteArray &userName, const QByteArray &password, const QString &server)
        : m_folder(tdsSettingsFile(userName, password, server)),
          m_connectionString(connectionStringOf(m_folder))
    {}

    // The database layer's error, or nothing when the connection opened.
    std::optional<QString> open()
    {
        try {
            m_connection = DbConnection::open(ConnectionTerms::parse(m_connectionString));
        } catch (const DbError &e) {
            return qt(e.message());
        }
        return std::nullopt;
    }

  private:
    SettingsFolder m_folder;
    std::string m_connectionString;
    std::shared_ptr<DbConnection> m_connection;
};

// A listener of the test's own on 127.0.0.1. A connection whose first bytes
// are "hello" is echoed from then on; any other (a driver's login) is read
// and never answered, as by a hung server.
class EchoListener
{
  public:
    EchoListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, SOMAXCONN) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~EchoListener()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (const int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread &t : m_threads)
            t.join();
        for (const int fd : m_connections)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    EchoListener(const EchoListener &) = delete;
    EchoListener &operator=(const EchoListener &) = delete;

    // 0 when it could not listen.
    int port() const { return m_port; }

  private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const std::lock_guard lock(m_mutex);
            m_connections.push_back(fd);
            m_threads.emplace_back([fd] { serve(fd); });
        }
    }
    static void serve(int fd)
    {
        char buffer[4096];
        bool echoing = false;
        bool first = true;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            if (first)
                echoing = n >= 5 && std::memcmp(buffer, "hello", 5) == 0;
            first = false;
            if (echoing && ::send(fd, buffer, size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
};

// A TCP connection of the test's own to 127.0.0.1 at `port`; -1 when it failed.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends `text` on `fd` and reads it back from the echo within 5 s.
bool echoes(int fd, const QByteArray &text)
{
    if (::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL) != text.size())
        return false;
    QByteArray back;
    QElapsedTimer clock;
    clock.start();
    while (back.size() < text.size() && clock.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        back.append(buffer, n);
    }
    return back == text;
}

} // namespace

// Logins through the real FreeTDS driver to a TDS endpoint of our own, which
// records what arrives. The driver is whichever unixODBC knows as "FreeTDS"
// (Debian's 1.3.17, or 1.5 from Debian 13's backports): each reads braces in
// a connection text its own way, and the tool finds out which before it
// connects.
class TestTdsLogin : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;
    FreeTdsBraces braces = FreeTdsBraces::Unknown;

  private:
    // `query` logs in as "seeder" at `silent`, through a settings file.
    static void pointAtSilentServer(DbQuery &query, const SilentServer &silent)
    {
        pointAtPort(query, silent.port());
    }
    static void pointAtPort(DbQuery &query, int port)
    {
        const SettingsFolder folder(
            tdsSettingsFile("seeder", "S3cret!", QStringLiteral("127.0.0.1,%1").arg(port)));
        query.setConnectionString(connectionStringOf(folder));
    }

  private Q_SLOTS:
    // The driver's rule is found without a word to any server: an endpoint on
    // the default port, where a driver would go first, hears nothing.
    void initTestCase()
    {
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        if (!endpoint.listen(1433))
            QFAIL(qPrintable(endpoint.errorString() +
                             QStringLiteral(": this test needs that port free")));
        braces = freeTdsBracesOf("FreeTDS");
        qInfo("FreeTDS reads braces %s",
              braces == FreeTdsBraces::Doubled       ? "with '}}' for '}' (1.3.21 and later)"
              : braces == FreeTdsBraces::AsTheyStand ? "as they stand (before 1.3.21)"
                                                     : "by a rule that could not be told");
        QCOMPARE(endpoint.connections(), 0);
        QVERIFY2(braces != FreeTdsBraces::Unknown,
                 "the tool could not tell how this FreeTDS reads braces");
    }

    // The values as they stand in the settings file, and what must arrive.
    // FreeTDS before 1.3.21 cannot carry a value holding "};" (a braced
    // value ends there, and its rest would be read as further terms): that
    // login is refused with nothing sent, not even a PRELOGIN. Later releases
    // carry it.
    void credentialsArriveExactly_data() { TdsCases::addHostileLoginRows(braces); }
    void credentialsArriveExactly()
    {
        QFETCH(QByteArray, userInFile);
        QFETCH(QByteArray, passwordInFile);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, refusedSetting);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        ToolLogin login(userInFile, passwordInFile,
                        QStringLiteral("127.0.0.1,%1").arg(endpoint.port()));

        const std::optional<QString> error = login.open();
        if (!refusedSetting.isEmpty()) {
            QVERIFY2(error, "the connection opened");
            QVERIFY2(error->contains(refusedSetting), qPrintable(*error));
            QVERIFY2(error->contains(QStringLiteral("FreeTDS")), qPrintable(*error));
            QVERIFY2(!error->contains(password), qPrintable(*error));
            QVERIFY2(!error->contains(QStringLiteral("PWD="), Qt::CaseInsensitive),
                     qPrintable(*error));
            QCOMPARE(endpoint.connections(), 0); // nothing was sent, not even a PRELOGIN
            return;
        }
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        const QList<TdsLogin> logins = endpoint.logins();
        QCOMPARE(logins.size(), 1);
        QCOMPARE(printable(logins[0].userName), printable(user));
        QCOMPARE(printable(logins[0].password), printable(password));
        QCOMPARE(logins[0].database, qt(catalog));
    }

    // An administrator looking at the server's sessions can tell the tool's.
    void theLoginNamesTheToolAndItsHost()
    {
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        ToolLogin login("seeder", "S3cret!", QStringLiteral("127.0.0.1,%1").arg(endpoint.port()));
        const std::optional<QString> error = login.open();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        const QList<TdsLogin> logins = endpoint.logins();
        QCOMPARE(logins.size(), 1);
        qInfo("FreeTDS sent: TDS %s, host '%s', application '%s', server '%s', library '%s', "
              "language '%s', packet size %u",
              qPrintable(logins[0].tdsVersionText()), qPrintable(logins[0].hostName),
              qPrintable(logins[0].appName), qPrintable(logins[0].serverName),
              qPrintable(logins[0].clientLibrary), qPrintable(logins[0].language),
              logins[0].packetSize);
        QCOMPARE(logins[0].appName, QStringLiteral("set-scaffolding"));
        QCOMPARE(logins[0].hostName, QSysInfo::machineHostName());
        QCOMPARE(logins[0].tdsVersionText(), QStringLiteral("7.4"));
    }

    // The README says FreeTDS keeps its own default ("request": encrypt when the
    // server can). A server that cannot gets the login in clear, not a refusal.
    void encryptionIsTheDriversDefault()
    {
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        ToolLogin login("seeder", "S3cret!", QStringLiteral("127.0.0.1,%1").arg(endpoint.port()));
        const std::optional<QString> error = login.open();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        const QList<TdsLogin> logins = endpoint.logins();
        QCOMPARE(logins.size(), 1);
        qInfo("FreeTDS's PRELOGIN encryption byte: 0x%02x", logins[0].clientEncryption);
        // 0x00: encryption available on the client, off unless the server wants it.
        QCOMPARE(logins[0].clientEncryption, std::uint8_t(0x00));
        QCOMPARE(logins[0].password, QStringLiteral("S3cret!")); // read in clear
    }

    void everyAddressFormReachesItsPort_data()
    {
        QTest::addColumn<QString>("server");           // "%1" stands for the endpoint's port
        QTest::addColumn<int>("fixedPort");            // 0: any free port
        QTest::addColumn<QString>("instance");         // known to the SQL Browser answer
        QTest::addColumn<QStringList>("browserAsked"); // the instances FreeTDS asked for
        QTest::newRow("host: port 1433") << "127.0.0.1" << 1433 << "" << QStringList();
        QTest::newRow("host,port") << "127.0.0.1,%1" << 0 << "" << QStringList();
        QTest::newRow("tcp:host,port") << "tcp:127.0.0.1,%1" << 0 << "" << QStringList();
        QTest::newRow("(local),port") << "(local),%1" << 0 << "" << QStringList();
        QTest::newRow("host\\INSTANCE")
            << "127.0.0.1\\OFFICE" << 0 << "OFFICE" << QStringList{"OFFICE"};
        QTest::newRow(".\\instance in another case")
            << ".\\office" << 0 << "OFFICE" << QStringList{"office"};
        // A port given with the instance is used as it is, as SQLOLEDB does.
        QTest::newRow("host\\INSTANCE,port") << "127.0.0.1\\OFFICE,%1" << 0 << "" << QStringList();
    }
    void everyAddressFormReachesItsPort()
    {
        QFETCH(QString, server);
        QFETCH(int, fixedPort);
        QFETCH(QString, instance);
        QFETCH(QStringList, browserAsked);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        if (!endpoint.listen(std::uint16_t(fixedPort)))
            QFAIL(qPrintable(endpoint.errorString() +
                             QStringLiteral(": this test needs that port free")));
        SqlBrowserAnswer browser;
        const bool needsBrowser = server.contains(u'\\');
        if (needsBrowser) {
            if (!instance.isEmpty())
                browser.addInstance(instance, endpoint.port());
            if (!browser.listen())
                QFAIL(qPrintable(browser.errorString() +
                                 QStringLiteral(": this test needs that port free")));
        }
        ToolLogin login(
            "seeder", "S3cret!",
            QString(server).replace(QStringLiteral("%1"), QString::number(endpoint.port())));

        const std::optional<QString> error = login.open();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QCOMPARE(endpoint.logins().size(), 1);
        QCOMPARE(endpoint.logins()[0].userName, QStringLiteral("seeder"));
        if (needsBrowser)
            QCOMPARE(browser.requests(), browserAsked);
    }

    // A server that takes the connection and never says a word: FreeTDS
    // would wait on it for ever, whatever its login time limit. The login
    // ends a little after the component's limit, naming the server.
    void aLoginNeverAnsweredEndsAtTheLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<SilentServer::Handshake>("handshake");
        QTest::newRow("2 s") << 2 << SilentServer::Handshake::Completed;
        QTest::newRow("4 s") << 4 << SilentServer::Handshake::Completed;
        // FreeTDS gives up a connect at its login limit and tries once more.
        QTest::newRow("8 s, the handshake dropped") << 8 << SilentServer::Handshake::Dropped;
    }
    void aLoginNeverAnsweredEndsAtTheLimit()
    {
        QFETCH(int, limit);
        QFETCH(SilentServer::Handshake, handshake);
        const SilentServer silent(handshake);
        QVERIFY2(silent.port() != 0, "could not listen on 127.0.0.1");
        DbQuery query("ADOQuery2");
        pointAtSilentServer(query, silent);
        query.setCommandTimeout(limit);

        QElapsedTimer clock;
        clock.start();
        QString error;
        try {
            query.connection();
        } catch (const DbError &e) {
            error = qt(e.message());
        }
        const qint64 elapsed = clock.elapsed();
        qInfo("the login ended after %lld ms", elapsed);
        QCOMPARE(error, QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 did not answer "
                                       "the login within %2 s")
                            .arg(silent.port())
                            .arg(limit));
        QVERIFY(!error.contains(QStringLiteral("S3cret!")));
        // The promise is the limit plus 2 s; a second try of the login would
        // take twice the limit.
        QVERIFY2(elapsed < qint64(limit) * 1000 + 5000, "the login waited far past its limit");
    }

    // A stop asked while the login waits (the window's "Stop and undo?")
    // cuts it off long before its limit.
    void aCancelCutsALoginUnderWay_data()
    {
        QTest::addColumn<SilentServer::Handshake>("handshake");
        QTest::newRow("the login unanswered") << SilentServer::Handshake::Completed;
        QTest::newRow("the handshake dropped") << SilentServer::Handshake::Dropped;
    }
    void aCancelCutsALoginUnderWay()
    {
        QFETCH(SilentServer::Handshake, handshake);
        const SilentServer silent(handshake);
        QVERIFY2(silent.port() != 0, "could not listen on 127.0.0.1");
        DbQuery query("ADOQuery2");
        pointAtSilentServer(query, silent);
        query.setCommandTimeout(120);

        QElapsedTimer clock;
        clock.start();
        auto outcome = std::async(std::launch::async, [&query] {
            try {
                query.connection();
            } catch (const DbError &e) {
                return qt(e.message());
            }
            return QString();
        });
        // Until the login is seen under way, a cancel has nothing to cut.
        while (outcome.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready &&
               clock.elapsed() < 60000)
            query.cancel();
        QVERIFY2(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                 "the cancel did not end the login");
        const QString error = outcome.get();
        qInfo("the login ended %lld ms after it began", clock.elapsed());
        QVERIFY2(error.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("(tried SQL Server at 127.0.0.1 port %1 through "
                                               "FreeTDS)")
                                    .arg(silent.port())),
                 qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("S3cret!")));
    }
    // The cut that ends a hung login takes the login's own sockets and no
    // other: a connection that another thread of this process holds, to
    // another server, or to the same server when made before the login
    // began, still carries data both ways after it.
    void theCutTakesOnlyTheLoginsSockets_data()
    {
        QTest::addColumn<bool>("sameServer");
        QTest::newRow("another server, connected during the login") << false;
        QTest::newRow("the same server, connected before the login") << true;
    }
    void theCutTakesOnlyTheLoginsSockets()
    {
        QFETCH(bool, sameServer);
        const int limit = 2;
        const EchoListener own;
        QVERIFY2(own.port() != 0, "could not listen on 127.0.0.1");
        const SilentServer silent;
        QVERIFY2(silent.port() != 0, "could not listen on 127.0.0.1");
        const int server = sameServer ? own.port() : silent.port();
        DbQuery query("ADOQuery2");
        pointAtPort(query, server);
        query.setCommandTimeout(limit);

        int mine = sameServer ? connectTo(own.port()) : -1;
        auto outcome = std::async(std::launch::async, [&query] {
            try {
                query.connection();
            } catch (const DbError &e) {
                return qt(e.message());
            }
            return QString();
        });
        if (!sameServer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            mine = connectTo(own.port());
        }
        const std::unique_ptr<int, void (*)(int *)> closing(new int(mine), [](int *fd) {
            if (*fd >= 0)
                ::close(*fd);
            delete fd;
        });
        QVERIFY2(mine >= 0, "the test's own connection failed");
        QVERIFY2(echoes(mine, "hello before the cut"), "the test's own connection is no echo");
        QVERIFY2(outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready,
                 "the login did not end");
        QCOMPARE(outcome.get(), QStringLiteral("ADOQuery2: The server at 127.0.0.1 port %1 did "
                                               "not answer the login within %2 s")
                                    .arg(server)
                                    .arg(limit));
        QVERIFY2(echoes(mine, "hello after the cut"),
                 "the test's own connection was cut with the login's");
    }
};

QTEST_GUILESS_MAIN(TestTdsLogin)
#include "tst_tdslogin.moc"
