#pragma once

#include <QString>

#include <functional>

class SeedingParts;

enum class SeedingResult { AlreadyThere, Completed };

// Called after each run of at most DbCommand::mostSetsPerRoundTrip users, once
// their rows are written: users done so far, users in all.
using SeedingProgress = std::function<void(qsizetype done, qsizetype total)>;

// Gives every user the "Scaffolding" object unless some user has it already.
// All or nothing: the check, the walk over Users and every insert run in one
// serializable transaction on one connection, so an error leaves nothing
// behind and two runs at once cannot both write. Throws on any error.
SeedingResult setScaffolding(SeedingParts &parts, const SeedingProgress &progress = {});

// What a dry run finds: whether the object is there, and how many users would receive it.
struct SeedingPlan
{
    bool alreadyThere = false;
    qsizetype users = 0;
};
// Runs the same check and reads the same users, and writes nothing.
SeedingPlan checkScaffolding(SeedingParts &parts);

// "Completed!" or "Update is already!"
QString seedingResultMessage(SeedingResult result);
