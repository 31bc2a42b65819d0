#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Anything it does not know is refused before
// anything connects, so a mistyped flag never runs the job.
struct CommandLine
{
    enum class Mode { Window, Run, Check, Help, Version, Invalid };

    Mode mode = Mode::Window;
    // --timeout SECONDS, for --run and --check; none: the database layer's
    // default, the same the window uses.
    std::optional<int> timeoutSeconds;
    std::string error; // for Invalid: what was wrong and how to put it right

    // The longest --timeout taken: a day is already "for ever" for this job,
    // and larger counts overflow some drivers' millisecond limits.
    static constexpr int longestTimeoutSeconds = 86400;

    static CommandLine parse(const std::vector<std::string> &arguments); // without the program name
};

std::string usageText(const std::string &programName);
// "<program> <version>\n", as --version prints it.
std::string versionText(const std::string &programName);
