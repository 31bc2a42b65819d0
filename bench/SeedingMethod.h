#pragma once

#include <QString>

// The ways of seeding that the benchmarks measure against each other; the
// order is the order of their rows.
enum class SeedingMethod { Tool, Window, ToolBefore, LowerBound, Naive };

// The method's name in a table's rows and in the progress lines.
QString methodLabel(SeedingMethod method);
