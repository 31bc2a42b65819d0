/*
 * Turns a seeding method into the fixed label that the tables and progress lines print.
 */
#include "SeedingMethod.h"

QString methodLabel(SeedingMethod method)
{
    switch (method) {
    case SeedingMethod::Tool:
        return QStringLiteral("tool (--run)");
    case SeedingMethod::Window:
        return QStringLiteral("window");
    case SeedingMethod::ToolBefore:
        return QStringLiteral("tool, before");
    case SeedingMethod::LowerBound:
        return QStringLiteral("lower bound");
    case SeedingMethod::Naive:
        return QStringLiteral("naive");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}
