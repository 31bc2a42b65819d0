#pragma once

#include "BenchTexts.h"

#include <QString>

// The least any client can do: one set-based insert per table (those of
// `texts`), the record's values bound once and copied to every user by the
// server, in one serializable transaction. Throws DbError or std::runtime_error.
void runLowerBoundSeeding(const QString &connectionString, const BenchDialect &texts);
