// bench-tds: the tool's --run through the real FreeTDS driver against the TDS
// test endpoint of tests/tds, directly (RTT 0) or through latency-relay at a
// network's round-trip time. No SQL Server runs here, so this is how far the
// SQL Server path across a network can be measured on this machine.
//
// What it measures: the tool's wall time, CPU and peak memory (bench-measure),
// the requests the endpoint received and the round trips the relay counted,
// and the endpoint's own CPU. What it does not: the endpoint keeps no tables
// and does no server work, so none of a server's cost of the rows is in the
// figures; they show the round trips and the client's and driver's cost.
//
// Every run gets a fresh endpoint with Users 1..N and must leave there 2N
// committed rows, ObjectTbl's then BackObjectTbl's for each user in the order
// of Users; a run that wrote anything else is a failure, not a figure.
#include "ChildRun.h"
#include "FreeTdsSetup.h"
#include "TdsEndpoint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

const char usage[] =
    "usage: bench-tds [--users N,N,...] [--runs R] [--rtt-ms MS,MS,...] [--tool PATH]\n"
    "                 [--before-tool PATH]\n"
    "Runs the tool's --run through FreeTDS against the TDS test endpoint, directly at\n"
    "RTT 0 and through latency-relay otherwise; --before-tool: an earlier build of the\n"
    "tool, measured as 'before'. Defaults: --users 1000 --runs 3 --rtt-ms 0,0.5,1,2.";

struct Options
{
    QList<qint64> users{1000};
    QList<double> rttMs{0, 0.5, 1, 2};
    int runs = 3;
    QString toolProgram = QStringLiteral(SCAFFOLDING_PROGRAM);
    QString beforeProgram;
};

[[noreturn]] void refuse(const QString &why)
{
    throw std::invalid_argument((why + u'\n' + QLatin1String(usage)).toStdString());
}

qint64 positive(const QString &text, const QString &option)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Users' ids are INT on the wire.
    if (!ok || n <= 0 || n > 1000000)
        refuse(option +
               QStringLiteral(" wants whole numbers from 1 to 1000000, not '%1'").arg(text));
    return n;
}

double milliseconds(const QString &text, const QString &option)
{
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || ms < 0 || ms > 10000)
        refuse(option + QStringLiteral(" wants milliseconds from 0 to 10000, not '%1'").arg(text));
    return ms;
}

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == QLatin1String("--help"))
            refuse(QString());
        if (i + 1 >= arguments.size())
            refuse(option + QStringLiteral(" wants a value"));
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--users")) {
            options.users.clear();
            for (const QString &n : value.split(u',', Qt::SkipEmptyParts))
                options.users.append(positive(n, option));
        } else if (option == QLatin1String("--runs")) {
            options.runs = int(positive(value, option));
        } else if (option == QLatin1String("--rtt-ms")) {
            options.rttMs.clear();
            for (const QString &ms : value.split(u',', Qt::SkipEmptyParts))
                options.rttMs.append(milliseconds(ms, option));
        } else if (option == QLatin1String("--tool")) {
            options.toolProgram = value;
        } else if (option == QLatin1String("--before-tool")) {
            options.beforeProgram = value;
        } else {
            refuse(QStringLiteral("unknown option '%1'").arg(option));
        }
    }
    if (options.users.isEmpty() || options.rttMs.isEmpty())
        refuse(QStringLiteral("nothing to measure"));
    return options;
}

void say(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// latency-relay in front of one endpoint. Bench's Relay serves PostgreSQL
// through a data source of its own; FreeTDS needs only the relay's port.
class RelayProcess
{
  public:
    RelayProcess(std::uint16_t to, double rttMs)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/latency-relay"));
        m_process.setArguments({QStringLiteral("--to"), QStringLiteral("127.0.0.1:%1").arg(to),
                                QStringLiteral("--rtt-ms"), QString::number(rttMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray first;
        while (!first.endsWith('\n') && m_process.waitForReadyRead(10000))
            first += m_process.readAll();
        const QList<QByteArray> words = first.trimmed().split(' ');
        bool ok = false;
        if (words.size() == 2 && words.at(0) == "listening")
            m_port = words.at(1).toUShort(&ok);
        if (!ok)
            throw std::runtime_error("latency-relay did not start: " + first.toStdString());
    }
    ~RelayProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    std::uint16_t port() const { return m_port; }

    // The round trips in which the client waited, over every connection,
    // once all have ended; -1 when they did not end within a few seconds.
    qint64 exchanges()
    {
        // "closed <id> up <n> down <n> exchanges <n> open <n> ...", one line
        // per connection that ended.
        qint64 exchanges = 0;
        const QDeadlineTimer deadline(5000);
        for (;;) {
            m_output += m_process.readAll();
            bool allClosed = false;
            qsizetype end;
            while ((end = m_output.indexOf('\n')) >= 0) {
                const QList<QByteArray> words = m_output.left(end).trimmed().split(' ');
                m_output.remove(0, end + 1);
                if (words.size() >= 10 && words.at(0) == "closed") {
                    exchanges += words.at(7).toLongLong();
                    allClosed = words.at(9) == "0";
                }
            }
            if (allClosed)
                return exchanges;
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return -1;
        }
    }

  private:
    QProcess m_process;
    QByteArray m_output;
    std::uint16_t m_port = 0;
};

// Empty when the endpoint holds exactly what the tool must write for `ids`:
// per user ObjectTbl's row then BackObjectTbl's, in that order, all committed.
QString wrongRows(const TdsEndpoint &endpoint, const QList<qint32> &ids)
{
    const QList<TdsInsert> rows = endpoint.inserts();
    if (rows.size() != 2 * ids.size())
        return QStringLiteral("%1 rows written, expected %2").arg(rows.size()).arg(2 * ids.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TdsInsert &row = rows.at(i);
        const QString table =
            i % 2 == 0 ? QStringLiteral("ObjectTbl") : QStringLiteral("BackObjectTbl");
        const QVariant userid = row.value(QStringLiteral("userid"));
        if (row.table != table || userid.isNull() || userid.toLongLong() != ids.at(i / 2))
            return QStringLiteral("row %1 went to %2 for user %3, expected %4 for user %5")
                .arg(i)
                .arg(row.table, userid.toString(), table)
                .arg(ids.at(i / 2));
        if (row.fate != TdsInsert::Fate::Committed)
            return QStringLiteral("row %1 (%2 for user %3) was not committed")
                .arg(i)
                .arg(row.table, userid.toString());
    }
    return {};
}

// Requests that carried statements: every round trip after the login.
qint64 requestsAfterLogin(const TdsEndpoint &endpoint)
{
    QSet<int> requests;
    for (const TdsStatement &s : endpoint.statements())
        requests.insert(s.request);
    return requests.size();
}

struct Run
{
    ChildCost cost;
    qint64 requests = 0;
    int connections = 0;
    double endpointCpuSeconds = 0;
};

Run measureRun(const QString &program, qint64 users, double rttMs)
{
    QList<qint32> ids;
    for (qint64 id = 1; id <= users; ++id)
        ids.append(qint32(id));
    Run run;
    auto endpoint = std::make_unique<TdsEndpoint>(TdsEndpoint::Logins::Accept);
    if (!endpoint->listen())
        throw std::runtime_error("the TDS endpoint cannot listen: " +
                                 endpoint->errorString().toStdString());
    endpoint->setUsers(ids);
    std::unique_ptr<RelayProcess> relay;
    if (rttMs > 0)
        relay = std::make_unique<RelayProcess>(endpoint->port(), rttMs);

    QTemporaryDir folder;
    QFile settings(folder.filePath(QStringLiteral("RerAzeViv.ini")));
    if (!folder.isValid() || !settings.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the tool's settings file");
    settings.write(tdsSettingsFile(
        "seeder", "S3cret!",
        QStringLiteral("127.0.0.1,%1").arg(relay ? relay->port() : endpoint->port())));
    settings.close();

    // The endpoint runs in this process's threads; this process does
    // nothing else meanwhile.
    const double cpuBefore = processCpuSeconds();
    run.cost = runMeasured(program, {QStringLiteral("--run")}, folder.path());
    if (relay)
        run.cost.exchanges = relay->exchanges();
    run.endpointCpuSeconds = processCpuSeconds() - cpuBefore;
    run.requests = requestsAfterLogin(*endpoint);
    run.connections = endpoint->connections();
    if (run.cost.ok) {
        const QString wrong = wrongRows(*endpoint, ids);
        if (!wrong.isEmpty()) {
            run.cost.ok = false;
            run.cost.failure = wrong;
        }
    }
    return run;
}

double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

struct Median
{
    int runs = 0;
    int failed = 0;
    double wall = 0;
    double fastest = 0;
    double slowest = 0;
    double requests = 0;
    double exchanges = -1;
    double cpu = 0;
    double endpointCpu = 0;
    double rss = 0;
};

Median median(const QList<Run> &runs)
{
    Median m;
    QList<double> wall, requests, exchanges, cpu, endpointCpu, rss;
    for (const Run &run : runs) {
        ++m.runs;
        if (!run.cost.ok) {
            ++m.failed;
            continue;
        }
        wall.append(run.cost.wallSeconds);
        requests.append(double(run.requests));
        if (run.cost.exchanges >= 0)
            exchanges.append(double(run.cost.exchanges));
        cpu.append(run.cost.cpuSeconds);
        endpointCpu.append(run.endpointCpuSeconds);
        rss.append(run.cost.peakRssMiB);
    }
    if (wall.isEmpty())
        return m;
    m.wall = medianOf(wall);
    m.fastest = *std::min_element(wall.cbegin(), wall.cend());
    m.slowest = *std::max_element(wall.cbegin(), wall.cend());
    m.requests = medianOf(requests);
    if (!exchanges.isEmpty())
        m.exchanges = medianOf(exchanges);
    m.cpu = medianOf(cpu);
    m.endpointCpu = medianOf(endpointCpu);
    m.rss = medianOf(rss);
    return m;
}

QString cell(double value, int width, int decimals)
{
    return QString::number(value, 'f', decimals).rightJustified(width);
}

enum class Method { Tool, Before };

QString label(Method method)
{
    return method == Method::Tool ? QStringLiteral("tool (--run)") : QStringLiteral("tool, before");
}

// Runs by round-trip time, then users, then method.
using Results = QMap<double, QMap<qint64, QMap<Method, QList<Run>>>>;

QString table(const Results &results)
{
    const auto lead = [](double rtt, qint64 users) {
        return QString::number(rtt).rightJustified(7) + QString::number(users).rightJustified(8);
    };
    QStringList lines;
    lines << QStringLiteral(" RTT ms   users  method          runs    wall s   fastest-slowest"
                            "  requests  relay trips  client CPU s  endpoint CPU s  peak RSS MiB");
    for (auto byRtt = results.cbegin(); byRtt != results.cend(); ++byRtt) {
        for (auto byUsers = byRtt->cbegin(); byUsers != byRtt->cend(); ++byUsers) {
            for (auto byMethod = byUsers->cbegin(); byMethod != byUsers->cend(); ++byMethod) {
                const Median m = median(byMethod.value());
                QString line = lead(byRtt.key(), byUsers.key()) + QStringLiteral("  ") +
                               label(byMethod.key()).leftJustified(14) +
                               QString::number(m.runs).rightJustified(6);
                if (m.failed == m.runs) {
                    lines << line + QStringLiteral("    every run failed");
                    continue;
                }
                const QString spread =
                    QString::number(m.fastest, 'f', 3) + u'-' + QString::number(m.slowest, 'f', 3);
                line += cell(m.wall, 10, 3) + spread.rightJustified(18) + cell(m.requests, 10, 0) +
                        (m.exchanges >= 0 ? cell(m.exchanges, 13, 0)
                                          : QStringLiteral("-").rightJustified(13)) +
                        cell(m.cpu, 14, 3) + cell(m.endpointCpu, 16, 3) + cell(m.rss, 14, 1);
                if (m.failed)
                    line += QStringLiteral("  (%1 failed)").arg(m.failed);
                lines << line;
            }
        }
    }
    lines << QString() << QStringLiteral(" RTT ms   users  tool / before");
    for (auto byRtt = results.cbegin(); byRtt != results.cend(); ++byRtt) {
        for (auto byUsers = byRtt->cbegin(); byUsers != byRtt->cend(); ++byUsers) {
            const Median tool = median(byUsers->value(Method::Tool));
            const Median before = median(byUsers->value(Method::Before));
            lines << lead(byRtt.key(), byUsers.key()) +
                         (tool.wall > 0 && before.wall > 0
                              ? QString::number(tool.wall / before.wall, 'f', 2) +
                                    QStringLiteral(" x")
                              : QStringLiteral("-"))
                             .rightJustified(15);
        }
    }
    return lines.join(u'\n') + u'\n';
}

int drive(const Options &options)
{
    QTemporaryDir odbcFolder;
    const QString why = ensureFreeTdsRegistered(odbcFolder.path());
    if (!why.isEmpty()) {
        say(stderr, why + u'\n');
        return 1;
    }
    QList<Method> methods{Method::Tool};
    if (!options.beforeProgram.isEmpty())
        methods.append(Method::Before);
    Results results;
    for (const double rtt : options.rttMs) {
        for (const qint64 users : options.users) {
            for (int r = 1; r <= options.runs; ++r) {
                // The methods take turns, so that a slow spell of the machine
                // falls on both alike.
                for (const Method method : methods) {
                    const Run run = measureRun(method == Method::Tool ? options.toolProgram
                                                                      : options.beforeProgram,
                                               users, rtt);
                    results[rtt][users][method].append(run);
                    const QString outcome =
                        run.cost.ok ? QStringLiteral("%1 s, %2 requests after %3 login(s)")
                                              .arg(run.cost.wallSeconds, 0, 'f', 3)
                                              .arg(run.requests)
                                              .arg(run.connections) +
                                          (run.cost.exchanges >= 0
                                               ? QStringLiteral(", %1 round trips at the relay")
                                                     .arg(run.cost.exchanges)
                                               : QString())
                                    : QStringLiteral("FAILED: ") + run.cost.failure;
                    say(stderr, QStringLiteral("RTT %1 ms, %2 users, run %3/%4, %5: ")
                                        .arg(rtt)
                                        .arg(users)
                                        .arg(r)
                                        .arg(options.runs)
                                        .arg(label(method)) +
                                    outcome + u'\n');
                }
            }
        }
    }
    say(stdout,
        QStringLiteral("Set Scaffolding through FreeTDS to the TDS test endpoint, %1 cores; "
                       "Qt %2; median of %3 runs\n\n")
            .arg(QThread::idealThreadCount())
            .arg(QString::fromLatin1(qVersion()))
            .arg(options.runs));
    say(stdout, table(results));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return drive(parse(app.arguments()));
    } catch (const std::exception &e) {
        say(stderr, QString::fromLocal8Bit(e.what()) + u'\n');
    }
    return 1;
}
