#pragma once

#include "ResultTable.h"

#include <QList>
#include <QString>

// What one start of scaffolding-bench is asked to do.
struct BenchOptions
{
    enum class Role { Driver, LowerBoundChild, NaiveChild };

    Role role = Role::Driver;
    QList<qint64> users{100, 1000, 10000};
    // Round-trip times to put between the programs and the server; 0 connects
    // directly, anything else through latency-relay.
    QList<double> rttMs{0};
    // Sizes of a photo (a bytea column of random bytes) in every Users row,
    // in KiB; 0 leaves it out. The tool keeps only user01 of each row, so its
    // memory must not grow with these.
    QList<qint64> photoKb{0};
    int runs = 5;
    QList<SeedingMethod> methods{SeedingMethod::Tool, SeedingMethod::LowerBound,
                                 SeedingMethod::Naive};
    QString toolProgram;
    // Another build of the tool (an earlier commit's), measured as "before".
    QString beforeProgram;
    // The data source a bench child connects to; empty: the test database's own.
    QString dataSource;

    // Throws std::invalid_argument with a usage text on a bad argument.
    static BenchOptions parse(const QStringList &arguments);
};
