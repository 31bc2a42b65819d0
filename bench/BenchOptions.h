#pragma once

#include "BenchTarget.h"
#include "CommonOptions.h"
#include "SeedingMethod.h"

#include <QList>
#include <QString>

// What one start of scaffolding-bench is asked to do.
struct BenchOptions
{
    enum class Role { Driver, LowerBoundChild, NaiveChild };

    Role role = Role::Driver;
    BenchTarget target = BenchTarget::PostgreSql;
    CommonOptions common{{100, 1000, 10000}, {0}, 5};
    // Sizes of a photo (a bytea column of random bytes) in every Users row,
    // in KiB; 0 leaves it out. The tool keeps only user01 of each row, so its
    // memory must not grow with these.
    QList<qint64> photoKb{0};
    // On a T-SQL server the naive way is left out unless asked for.
    QList<SeedingMethod> methods{SeedingMethod::Tool, SeedingMethod::LowerBound,
                                 SeedingMethod::Naive};

    // Throws std::invalid_argument with a usage text on a bad argument.
    static BenchOptions parse(const QStringList &arguments);
};
