#pragma once

#include "ChildRun.h"

#include <QList>

// The middle value, or the mean of the middle two; 0 for none.
double medianOf(QList<double> values);

// The medians over a table row's runs that succeeded.
struct CostMedian
{
    int runs = 0;
    int failed = 0;
    double wall = 0;
    // The spread shows how much the machine's other work moved the figures.
    double fastest = 0;
    double slowest = 0;
    double cpu = 0;
    // -1 where no run could read the server's CPU time.
    double serverCpu = -1;
    double rss = 0;
    // -1 where no relay counted the round trips.
    double exchanges = -1;

    bool allFailed() const { return failed == runs; }
    static CostMedian of(const QList<ChildCost> &costs);
};
