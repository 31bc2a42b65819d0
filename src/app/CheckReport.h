#pragma once

#include <QString>

// "Scaffolding is missing: 500 users would receive it in ObjectTbl and BackObjectTbl."
QString missingObjectText(qsizetype users);

// How long --run would take for `users`, as an estimate from the benchmark:
// "Expected duration: about <n> s (an estimate: ...)."
QString expectedDurationText(qsizetype users);
