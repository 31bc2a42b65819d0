#pragma once

#include "CommonOptions.h"
#include "SeedingMethod.h"

#include <QList>
#include <QString>

// What one start of scaffolding-bench is asked to do.
struct BenchOptions
{
    enum class Role { Driver, LowerBoundChild, NaiveChild };

    Role role = Role::Driver;
    CommonOptions common{{100, 1000, 10000}, {0}, 5};
    // Sizes of a photo (a bytea column of random bytes) in every Users row,
    // in KiB; 0 leaves it out. The tool keeps only user01 of each row, so its
    // memory must not grow with these.
    QList<qint64> photoKb{0};
    QList<SeedingMethod> methods{SeedingMethod::Tool, SeedingMethod::LowerBound,
                                 SeedingMethod::Naive};
    // The data source a bench child connects to; empty: the test database's own.
    QString dataSource;

    // Throws std::invalid_argument with a usage text on a bad argument.
    static BenchOptions parse(const QStringList &arguments);
};
