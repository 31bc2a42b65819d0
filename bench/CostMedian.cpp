#include "CostMedian.h"

#include <algorithm>

double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

CostMedian CostMedian::of(const QList<ChildCost> &costs)
{
    CostMedian m;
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
        m.exchanges = medianOf(exchanges);
    return m;
}
