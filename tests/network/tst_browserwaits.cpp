#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "ToolRun.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A UDP socket on 127.0.0.1:1434, where a named instance's port is asked
// for; it reads nothing and answers nothing. Closed with the object.
class UdpSocket
{
  public:
    UdpSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(1434);
        m_bound =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~UdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    bool bound() const { return m_bound; }

    // The datagrams that have arrived, read now.
    int arrived() const
    {
        int count = 0;
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ++count;
        return count;
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

// A named instance without a port (ServerName=127.0.0.1\INST): the tool asks
// the SQL Server Browser on UDP port 1434 for the instance's port itself,
// within its limit. A Browser that never answers, or no Browser at all (the
// kernel refuses the datagrams), ends the login at the limit with a message
// that says how to do without the Browser, where FreeTDS would have asked for
// 16 s whatever the limit.
class TestBrowserWaits : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

  private Q_SLOTS:
    void initTestCase()
    {
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void aSilentBrowserEndsAtTheLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("listening");
        for (const int limit : {1, 3, 10}) {
            QTest::addRow("%d s, a silent Browser", limit) << limit << true;
            QTest::addRow("%d s, no Browser", limit) << limit << false;
        }
    }
    void aSilentBrowserEndsAtTheLimit()
    {
        QFETCH(int, limit);
        QFETCH(bool, listening);
        auto browser = std::make_unique<UdpSocket>();
        if (!browser->bound())
            QFAIL("UDP port 1434 on 127.0.0.1 is taken: this test needs it free");
        if (!listening)
            browser.reset();

        const SettingsFolder folder(
            tdsSettingsFile("seeder", "S3cret!", QStringLiteral("127.0.0.1\\INST")));
        QElapsedTimer clock;
        clock.start();
        const ToolRun::Outcome run =
            ToolRun::run(folder.path(), {QStringLiteral("--run"), QStringLiteral("--timeout"),
                                         QString::number(limit)});
        const qint64 elapsed = clock.elapsed();
        qInfo("the run ended after %lld ms: %s", elapsed, qPrintable(run.err.trimmed()));

        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.section(u'\n', 0, 0),
                 QStringLiteral("ADOQuery2: The SQL Server Browser on 127.0.0.1 (UDP port 1434) "
                                "did not answer for the instance INST within %1 s; give the "
                                "instance's port in ServerName instead (127.0.0.1\\INST,port)")
                     .arg(limit));
        QVERIFY2(!run.err.contains(QStringLiteral("S3cret!")), qPrintable(run.err));
        // The Browser is given its whole limit, and not much more.
        QVERIFY2(elapsed >= limit * 1000, "the tool gave up on the Browser before its limit");
        QVERIFY2(elapsed < limit * 4000 + 10000, "the Browser was waited on far past the limit");
        if (browser) {
            const int asked = browser->arrived();
            qInfo("the Browser was asked %d times", asked);
            QVERIFY2(asked >= 1, "the tool never asked the Browser");
        }
    }
};

QTEST_GUILESS_MAIN(TestBrowserWaits)
#include "tst_browserwaits.moc"
