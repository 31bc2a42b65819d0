#pragma once

#include <QString>
#include <QStringList>

// What one run of a program cost, measured by bench-measure.
struct ChildCost
{
    bool ok = false;
    QString failure; // why not ok: the exit code and the program's own output
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system
    double peakRssMiB = 0;
};

// Runs `program` with `arguments` in `workDir` (its output kept in a file
// there) and waits for it.
ChildCost runMeasured(const QString &program, const QStringList &arguments, const QString &workDir);
