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
#include "CommonOptions.h"
#include "CostMedian.h"
#include "FreeTdsSetup.h"
#include "RelayProcess.h"
#include "SeedingMethod.h"
#include "SettingsFolder.h"
#include "TableCells.h"
#include "TdsEndpoint.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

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

CommonOptions parse(const QStringList &arguments)
{
    CommonOptions options{{1000}, {0, 0.5, 1, 2}, 3};
    // Users' ids are INT on the wire.
    OptionReader(usage, 1000000).read(arguments, options);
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

// The endpoint's CPU goes in as the server's.
struct Run
{
    ChildCost cost;
    qint64 requests = 0;
    int connections = 0;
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

    const SettingsFolder folder(tdsSettingsFile(
        "seeder", "S3cret!",
        QStringLiteral("127.0.0.1,%1").arg(relay ? relay->port() : endpoint->port())));

    // The endpoint runs in this process's threads; this process does
    // nothing else meanwhile.
    const double cpuBefore = processCpuSeconds();
    run.cost = runMeasured(program, {QStringLiteral("--run")}, folder.path());
    if (relay)
        run.cost.exchanges = relay->takeTraffic().exchanges;
    run.cost.serverCpuSeconds = processCpuSeconds() - cpuBefore;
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

struct RowMedian
{
    CostMedian cost;
    double requests = 0;
};

RowMedian rowMedian(const QList<Run> &runs)
{
    QList<ChildCost> costs;
    QList<double> requests;
    for (const Run &run : runs) {
        costs.append(run.cost);
        if (run.cost.ok)
            requests.append(double(run.requests));
    }
    return {CostMedian::of(costs), medianOf(requests)};
}

// Runs by round-trip time, then users, then method.
using Results = QMap<double, QMap<qint64, QMap<SeedingMethod, QList<Run>>>>;

QString table(const Results &results)
{
    QStringList lines;
    lines << leadHeader() + methodHeader() +
                 QStringLiteral("  requests  relay trips  client CPU s  endpoint CPU s"
                                "  peak RSS MiB");
    for (auto byRtt = results.cbegin(); byRtt != results.cend(); ++byRtt) {
        for (auto byUsers = byRtt->cbegin(); byUsers != byRtt->cend(); ++byUsers) {
            for (auto byMethod = byUsers->cbegin(); byMethod != byUsers->cend(); ++byMethod) {
                const RowMedian row = rowMedian(byMethod.value());
                const CostMedian &m = row.cost;
                QString line = leadCells(byRtt.key(), byUsers.key()) +
                               methodCells(methodLabel(byMethod.key()), m);
                if (!m.allFailed())
                    line += cell(row.requests, 10, 0) +
                            (m.exchanges >= 0 ? cell(m.exchanges, 13, 0)
                                              : QStringLiteral("-").rightJustified(13)) +
                            cell(m.cpu, 14, 3) + cell(m.serverCpu, 16, 3) + cell(m.rss, 14, 1) +
                            failedNote(m);
                lines << line;
            }
        }
    }
    lines << QString() << leadHeader() + QStringLiteral("  tool / before");
    for (auto byRtt = results.cbegin(); byRtt != results.cend(); ++byRtt) {
        for (auto byUsers = byRtt->cbegin(); byUsers != byRtt->cend(); ++byUsers) {
            const double tool = rowMedian(byUsers->value(SeedingMethod::Tool)).cost.wall;
            const double before = rowMedian(byUsers->value(SeedingMethod::ToolBefore)).cost.wall;
            lines << leadCells(byRtt.key(), byUsers.key()) + ratio(tool, before).rightJustified(15);
        }
    }
    return lines.join(u'\n') + u'\n';
}

int drive(const CommonOptions &options)
{
    QTemporaryDir odbcFolder;
    const QString why = ensureFreeTdsRegistered(odbcFolder.path());
    if (!why.isEmpty()) {
        say(stderr, why + u'\n');
        return 1;
    }
    QList<SeedingMethod> methods{SeedingMethod::Tool};
    if (!options.beforeProgram.isEmpty())
        methods.append(SeedingMethod::ToolBefore);
    Results results;
    for (const double rtt : options.rttMs) {
        for (const qint64 users : options.users) {
            for (int r = 1; r <= options.runs; ++r) {
                // The methods take turns, so that a slow spell of the machine
                // falls on both alike.
                for (const SeedingMethod method : methods) {
                    const Run run = measureRun(
                        method == SeedingMethod::Tool ? options.toolProgram : options.beforeProgram,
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
                                        .arg(methodLabel(method)) +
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
