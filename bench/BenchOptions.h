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
    int runs = 5;
    QList<SeedingMethod> methods{SeedingMethod::Tool, SeedingMethod::LowerBound,
                                 SeedingMethod::Naive};
    QString toolProgram;

    // Throws std::invalid_argument with a usage text on a bad argument.
    static BenchOptions parse(const QStringList &arguments);
};
