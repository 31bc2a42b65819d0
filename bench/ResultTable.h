#pragma once

#include "ChildRun.h"

#include <QList>
#include <QMap>
#include <QString>

enum class SeedingMethod { Tool, LowerBound, Naive };

QString methodLabel(SeedingMethod method);

// The runs of every method at every user count, printed as medians.
class ResultTable
{
  public:
    explicit ResultTable(qint64 pictureBytesPerRecord);

    void add(qint64 users, SeedingMethod method, const ChildCost &cost);
    QString text() const;

  private:
    struct Median
    {
        int runs = 0;
        int failed = 0;
        double wall = 0;
        // The spread shows how much the machine's other work moved the figures.
        double fastest = 0;
        double slowest = 0;
        double cpu = 0;
        double rss = 0;
    };
    Median median(qint64 users, SeedingMethod method) const;

    qint64 m_pictureBytes;
    QMap<qint64, QMap<SeedingMethod, QList<ChildCost>>> m_runs;
};
