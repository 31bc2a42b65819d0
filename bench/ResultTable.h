#pragma once

#include "ChildRun.h"
#include "SeedingMethod.h"

#include <QList>
#include <QMap>
#include <QString>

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
    using Runs = QMap<qint64, QMap<SeedingMethod, QList<ChildCost>>>;

    qint64 m_pictureBytes;
    QMap<BenchCase, Runs> m_runs;
    QMap<BenchCase, QMap<qint64, qint64>> m_usersBytes;
};
