#include "app/CheckReport.h"

#include <cmath>

namespace {

// The tool's time per thousand users on our benchmark (bench/README.md, with
// PostgreSQL on the same machine), rounded up. A real server over a network,
// busy with its own work, takes longer: the text says it is an estimate.
constexpr double secondsPerThousandUsers = 1.5;

} // namespace

std::string missingObjectText(std::size_t users)
{
    return "Scaffolding is missing: " + std::to_string(users) +
           (users == 1 ? " user" : " users") + " would receive it in ObjectTbl and BackObjectTbl.";
}

std::string expectedDurationText(std::size_t users)
{
    const double seconds = double(users) * secondsPerThousandUsers / 1000.0;
    std::string duration;
    if (seconds < 1.0)
        duration = "under a second";
    else if (seconds < 120.0)
        duration = "about " + std::to_string(static_cast<long long>(std::ceil(seconds))) + " s";
    else
        duration =
            "about " + std::to_string(static_cast<long long>(std::ceil(seconds / 60.0))) + " min";
    return "Expected duration: " + duration +
           " (an estimate from our benchmark, 1.5 s per 1,000 users; a slower or busier server "
           "takes longer).";
}
