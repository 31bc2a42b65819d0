/*
 * Builds the fixed-width pieces of a table row; header texts and cell widths must change together,
 * and since padding never truncates, an overlong value shifts the rest of its row.
 */
#include "TableCells.h"

QString cell(double value, int width, int decimals)
{
    return QString::number(value, 'f', decimals).rightJustified(width);
}

QString ratio(double over, double under)
{
    // Also keeps a zero out of the divisor.
    if (over <= 0 || under <= 0)
        return QStringLiteral("-");
    return QString::number(over / under, 'f', 2) + QStringLiteral(" x");
}

QString leadHeader()
{
    return QStringLiteral(" RTT ms   users");
}

QString methodHeader()
{
    return QStringLiteral("  method          runs    wall s   fastest-slowest");
}

QString leadCells(double rttMs, qint64 users)
{
    // 7 + 8 characters, the length of leadHeader().
    return QString::number(rttMs).rightJustified(7) + QString::number(users).rightJustified(8);
}

QString methodCells(const QString &label, const CostMedian &m)
{
    // 2 + 14 + 6 = 22 characters, where "runs" ends in methodHeader(); the times add 10 and 18.
    const QString start =
        QStringLiteral("  ") + label.leftJustified(14) + QString::number(m.runs).rightJustified(6);
    if (m.allFailed())
        return start + QStringLiteral("    every run failed");
    const QString spread =
        QString::number(m.fastest, 'f', 3) + u'-' + QString::number(m.slowest, 'f', 3);
    return start + cell(m.wall, 10, 3) + spread.rightJustified(18);
}

QString failedNote(const CostMedian &m)
{
    return m.failed ? QStringLiteral("  (%1 failed)").arg(m.failed) : QString();
}
