#pragma once

#include "ChildRun.h"

#include <QList>
#include <QMap>
#include <QString>

enum class SeedingMethod { Tool, Window, ToolBefore, LowerBound, Naive };

QString methodLabel(SeedingMethod method);

// What the runs of one row of the table had around them: the network's
// round-trip time and the size of each Users row's photo.
struct BenchCase
{
    double rttMs = 0;
    qint64 photoKb = 0;
    auto operator<=>(const BenchCase &) const = default;
};

// The runs of every method in every case and at every user count, printed
// as medians.
class ResultTable
{
  public:
    explicit ResultTable(qint64 pictureBytesPerRecord);

    void add(const BenchCase &benchCase, qint64 users, SeedingMethod method, const ChildCost &cost);
    // Users' size on disk in that case; shown where photos were asked for.
    void setUsersBytes(const BenchCase &benchCase, qint64 users, qint64 bytes);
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
        double serverCpu = -1;
        double rss = 0;
        qint64 exchanges = -1;
    };
    using Runs = QMap<qint64, QMap<SeedingMethod, QList<ChildCost>>>;
    static Median median(const QList<ChildCost> &costs);

    qint64 m_pictureBytes;
    QMap<BenchCase, Runs> m_runs;
    QMap<BenchCase, QMap<qint64, qint64>> m_usersBytes;
};
