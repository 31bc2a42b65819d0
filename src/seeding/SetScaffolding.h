#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class SeedingParts;

enum class SeedingResult { AlreadyThere, Completed };

// Called after each run of at most DbCommand::mostSetsPerRoundTrip users, once
// their rows are written: users done so far, users in all.
using SeedingProgress = std::function<void(std::size_t done, std::size_t total)>;

// What a run tells while it goes, beside its progress.
struct SeedingEvents
{
    SeedingProgress progress;
    // The server gave the run up for another's sake and it starts again:
    // the attempt that comes (2 or more), the most there are, and the
    // server's reason.
    std::function<void(int attempt, int attempts, const std::string &reason)> restarting;
    // Waits the short, random pause before the run starts again; it may
    // throw to end the run instead. Without one the thread sleeps.
    std::function<void(std::chrono::milliseconds pause)> wait;
};

// How often a run starts at most: once, and again after each of up to three
// losses to another session.
inline constexpr int mostSeedingAttempts = 4;

// Gives every user the "Scaffolding" object unless some user has it already.
// All or nothing: the check, the walk over Users and every insert run in one
// serializable transaction on one connection, so an error leaves nothing
// behind and two runs at once cannot both write. A run that the server gives
// up for another's sake (a deadlock victim, a serialization failure) is
// rolled back and starts again from the check, up to mostSeedingAttempts in
// all; one whose commit was sent starts again only when the server refused
// the commit itself for that reason. Throws on any other error.
SeedingResult setScaffolding(SeedingParts &parts, const SeedingEvents &events);
SeedingResult setScaffolding(SeedingParts &parts, const SeedingProgress &progress = {});

// What a dry run finds: whether the object is there, and how many users would receive it.
struct SeedingPlan
{
    bool alreadyThere = false;
    std::size_t users = 0;
};
// Runs the same check and reads the same users, and writes nothing.
SeedingPlan checkScaffolding(SeedingParts &parts);

// "Completed!" or "Update is already!"
const std::string &seedingResultMessage(SeedingResult result);

// What is said when a run starts again (see SeedingEvents::restarting).
std::string seedingRestartText(int attempt, int attempts, const std::string &reason);
