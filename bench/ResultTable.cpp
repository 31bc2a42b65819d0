#include "ResultTable.h"

#include <algorithm>

namespace {

const QList<SeedingMethod> allMethods{SeedingMethod::Tool, SeedingMethod::Window,
                                      SeedingMethod::ToolBefore, SeedingMethod::LowerBound,
                                      SeedingMethod::Naive};

double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

QString cell(double value, int width, int decimals)
{
    return QString::number(value, 'f', decimals).rightJustified(width);
}

QString ratio(double over, double under)
{
    if (over <= 0 || under <= 0)
        return QStringLiteral("-");
    return QString::number(over / under, 'f', 2) + QStringLiteral(" x");
}

} // namespace

QString methodLabel(SeedingMethod method)
{
    switch (method) {
    case SeedingMethod::Tool:
        return QStringLiteral("tool (--run)");
    case SeedingMethod::Window:
        return QStringLiteral("window");
    case SeedingMethod::ToolBefore:
        return QStringLiteral("tool, before");
    case SeedingMethod::LowerBound:
        return QStringLiteral("lower bound");
    case SeedingMethod::Naive:
        return QStringLiteral("naive");
    }
    return {};
}

ResultTable::ResultTable(qint64 pictureBytesPerRecord) : m_pictureBytes(pictureBytesPerRecord) {}

void ResultTable::add(const BenchCase &benchCase, qint64 users, SeedingMethod method,
                      const ChildCost &cost)
{
    m_runs[benchCase][users][method].append(cost);
}

void ResultTable::setUsersBytes(const BenchCase &benchCase, qint64 users, qint64 bytes)
{
    m_usersBytes[benchCase][users] = bytes;
}

ResultTable::Median ResultTable::median(const QList<ChildCost> &costs)
{
    Median m;
    QList<double> wall, cpu, serverCpu, rss, exchanges;
    for (const ChildCost &cost : costs) {
        ++m.runs;
        if (!cost.ok) {
            ++m.failed;
            continue;
        }
        wall.append(cost.wallSeconds);
        cpu.append(cost.cpuSeconds);
        if (cost.serverCpuSeconds >= 0)
            serverCpu.append(cost.serverCpuSeconds);
        rss.append(cost.peakRssMiB);
        if (cost.exchanges >= 0)
            exchanges.append(double(cost.exchanges));
    }
    m.wall = medianOf(wall);
    if (!wall.isEmpty()) {
        m.fastest = *std::min_element(wall.cbegin(), wall.cend());
        m.slowest = *std::max_element(wall.cbegin(), wall.cend());
    }
    m.cpu = medianOf(cpu);
    if (!serverCpu.isEmpty())
        m.serverCpu = medianOf(serverCpu);
    m.rss = medianOf(rss);
    if (!exchanges.isEmpty())
        m.exchanges = qint64(medianOf(exchanges));
    return m;
}

QString ResultTable::text() const
{
    // The photo's columns only where photos were asked for, so that the
    // usual table stays as it was.
    bool photos = false;
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase)
        photos = photos || byCase.key().photoKb > 0;
    const QString leadHeader = QStringLiteral(" RTT ms   users") +
                               (photos ? QStringLiteral("  photo kB  Users MB") : QString());
    const auto lead = [this, photos](const BenchCase &benchCase, qint64 users) {
        QString text = QString::number(benchCase.rttMs).rightJustified(7) +
                       QString::number(users).rightJustified(8);
        if (photos) {
            const qint64 bytes = m_usersBytes.value(benchCase).value(users, -1);
            text += QString::number(benchCase.photoKb).rightJustified(10) +
                    (bytes >= 0 ? cell(double(bytes) / 1e6, 10, 1)
                                : QStringLiteral("-").rightJustified(10));
        }
        return text;
    };

    QStringList lines;
    lines << leadHeader +
                 QStringLiteral("  method          runs    wall s   fastest-slowest"
                                "    users/s  picture MB/s  round trips  client CPU s  server CPU s"
                                "  peak RSS MiB");
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase) {
        for (auto it = byCase.value().cbegin(); it != byCase.value().cend(); ++it) {
            const qint64 users = it.key();
            for (SeedingMethod method : allMethods) {
                if (!it.value().contains(method))
                    continue;
                const Median m = median(it.value().value(method));
                QString line = lead(byCase.key(), users) + QStringLiteral("  ") +
                               methodLabel(method).leftJustified(14) +
                               QString::number(m.runs).rightJustified(6);
                if (m.failed == m.runs) {
                    lines << line + QStringLiteral("    every run failed");
                    continue;
                }
                // Both tables receive the three pictures for every user.
                const double megabytes = double(users) * 2 * double(m_pictureBytes) / 1e6;
                const QString spread =
                    QString::number(m.fastest, 'f', 3) + u'-' + QString::number(m.slowest, 'f', 3);
                const QString trips =
                    m.exchanges >= 0 ? QString::number(m.exchanges) : QStringLiteral("-");
                const QString server =
                    m.serverCpu >= 0 ? QString::number(m.serverCpu, 'f', 2) : QStringLiteral("-");
                line += cell(m.wall, 10, 3) + spread.rightJustified(18) +
                        cell(double(users) / m.wall, 11, 0) + cell(megabytes / m.wall, 14, 1) +
                        trips.rightJustified(13) + cell(m.cpu, 14, 3) + server.rightJustified(14) +
                        cell(m.rss, 14, 1);
                if (m.failed)
                    line += QStringLiteral("  (%1 failed)").arg(m.failed);
                lines << line;
            }
        }
    }
    lines << QString();
    // Growth is against the previous user count in the same case: linear
    // cost means the time grows as the users do; flat memory means the peak
    // hardly moves.
    lines << leadHeader + QStringLiteral("  tool / lower bound  before / lower bound  naive / tool"
                                         "  window / tool   tool time vs previous"
                                         "   tool peak RSS vs previous");
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase) {
        qint64 previousUsers = 0;
        Median previous;
        for (auto it = byCase.value().cbegin(); it != byCase.value().cend(); ++it) {
            const qint64 users = it.key();
            const Median tool = median(it.value().value(SeedingMethod::Tool));
            const Median before = median(it.value().value(SeedingMethod::ToolBefore));
            const Median lower = median(it.value().value(SeedingMethod::LowerBound));
            const Median naive = median(it.value().value(SeedingMethod::Naive));
            const Median window = median(it.value().value(SeedingMethod::Window));
            QString growth = QStringLiteral("-");
            QString rssGrowth = QStringLiteral("-");
            if (previousUsers > 0 && previous.wall > 0 && tool.wall > 0) {
                growth = ratio(tool.wall, previous.wall) +
                         QStringLiteral(" for %1 x users")
                             .arg(double(users) / double(previousUsers), 0, 'g', 3);
                rssGrowth = QString::asprintf("%+.1f %%", (tool.rss / previous.rss - 1) * 100);
            }
            lines << lead(byCase.key(), users) + ratio(tool.wall, lower.wall).rightJustified(20) +
                         ratio(before.wall, lower.wall).rightJustified(22) +
                         ratio(naive.wall, tool.wall).rightJustified(14) +
                         ratio(window.wall, tool.wall).rightJustified(15) +
                         growth.rightJustified(24) + rssGrowth.rightJustified(28);
            previousUsers = users;
            previous = tool;
        }
    }
    return lines.join(u'\n') + u'\n';
}
