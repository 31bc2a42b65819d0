#include "ResultTable.h"

#include "CostMedian.h"
#include "TableCells.h"

namespace {

const QList<SeedingMethod> allMethods{SeedingMethod::Tool, SeedingMethod::Window,
                                      SeedingMethod::ToolBefore, SeedingMethod::LowerBound,
                                      SeedingMethod::Naive};

} // namespace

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

QString ResultTable::text() const
{
    // The photo's columns only where photos were asked for, so that the
    // usual table stays as it was.
    bool photos = false;
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase)
        photos = photos || byCase.key().photoKb > 0;
    const QString header =
        leadHeader() + (photos ? QStringLiteral("  photo kB  Users MB") : QString());
    const auto lead = [this, photos](const BenchCase &benchCase, qint64 users) {
        QString text = leadCells(benchCase.rttMs, users);
        if (photos) {
            const qint64 bytes = m_usersBytes.value(benchCase).value(users, -1);
            text += QString::number(benchCase.photoKb).rightJustified(10) +
                    (bytes >= 0 ? cell(double(bytes) / 1e6, 10, 1)
                                : QStringLiteral("-").rightJustified(10));
        }
        return text;
    };

    QStringList lines;
    lines << header + methodHeader() +
                 QStringLiteral("    users/s  picture MB/s  round trips  client CPU s  server CPU s"
                                "  peak RSS MiB");
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase) {
        for (auto it = byCase.value().cbegin(); it != byCase.value().cend(); ++it) {
            const qint64 users = it.key();
            for (SeedingMethod method : allMethods) {
                if (!it.value().contains(method))
                    continue;
                const CostMedian m = CostMedian::of(it.value().value(method));
                QString line = lead(byCase.key(), users) + methodCells(methodLabel(method), m);
                if (!m.allFailed()) {
                    // Both tables receive the three pictures for every user.
                    const double megabytes = double(users) * 2 * double(m_pictureBytes) / 1e6;
                    const QString trips = m.exchanges >= 0 ? QString::number(qint64(m.exchanges))
                                                           : QStringLiteral("-");
                    const QString server = m.serverCpu >= 0 ? QString::number(m.serverCpu, 'f', 2)
                                                            : QStringLiteral("-");
                    line += cell(double(users) / m.wall, 11, 0) + cell(megabytes / m.wall, 14, 1) +
                            trips.rightJustified(13) + cell(m.cpu, 14, 3) +
                            server.rightJustified(14) + cell(m.rss, 14, 1) + failedNote(m);
                }
                lines << line;
            }
        }
    }
    lines << QString();
    // Growth is against the previous user count in the same case: linear
    // cost means the time grows as the users do; flat memory means the peak
    // hardly moves.
    lines << header + QStringLiteral("  tool / lower bound  before / lower bound  naive / tool"
                                     "  window / tool   tool time vs previous"
                                     "   tool peak RSS vs previous");
    for (auto byCase = m_runs.cbegin(); byCase != m_runs.cend(); ++byCase) {
        qint64 previousUsers = 0;
        CostMedian previous;
        for (auto it = byCase.value().cbegin(); it != byCase.value().cend(); ++it) {
            const qint64 users = it.key();
            const auto median = [&](SeedingMethod method) {
                return CostMedian::of(it.value().value(method));
            };
            const CostMedian tool = median(SeedingMethod::Tool);
            const CostMedian before = median(SeedingMethod::ToolBefore);
            const CostMedian lower = median(SeedingMethod::LowerBound);
            const CostMedian naive = median(SeedingMethod::Naive);
            const CostMedian window = median(SeedingMethod::Window);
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
