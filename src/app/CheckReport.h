#pragma once

#include <cstddef>
#include <string>

// "Scaffolding is missing: 500 users would receive it in ObjectTbl and BackObjectTbl."
std::string missingObjectText(std::size_t users);

// How long --run would take for `users`, as an estimate from the benchmark:
// "Expected duration: about <n> s (an estimate: ...)."
std::string expectedDurationText(std::size_t users);
