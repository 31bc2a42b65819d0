#pragma once

#include "CostMedian.h"

#include <QString>

// The pieces both benchmark tables are built of, so that their columns line
// up alike: a row starts with the round-trip time and the user count, then
// the method with its runs and wall times, then each table's own figures.

// `value` with `decimals`, right-aligned in `width` characters.
QString cell(double value, int width, int decimals);
// "1.23 x", or "-" where either side has no figure.
QString ratio(double over, double under);

// The headers of the columns of leadCells() and methodCells().
QString leadHeader();
QString methodHeader();
QString leadCells(double rttMs, qint64 users);
// The method's label, its runs, and the median wall time with the fastest
// and the slowest; "every run failed" in place of the times where none
// succeeded.
QString methodCells(const QString &label, const CostMedian &m);
// "  (2 failed)" at the end of a row where some runs failed.
QString failedNote(const CostMedian &m);
