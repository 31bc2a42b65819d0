#pragma once

#include <QString>

// The way the tool first worked: for every user the three pictures go through
// temporary files in `workDir` (written, read back, deleted), and each insert
// is prepared anew and committed on its own. Throws DbError or
// std::runtime_error.
void runNaiveSeeding(const QString &connectionString, const QString &workDir);
