#include "app/CommandLine.h"

#include "app/ProgramVersion.h"
#include "base/Text.h"

#include <limits>

namespace {

const std::string timeoutOption = "--timeout";

bool isWholeNumber(const std::string &text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The seconds of --timeout, or the reason they cannot be taken.
std::optional<int> timeoutFrom(const std::string &value, std::string *error)
{
    const std::string example = "for example --timeout 120";
    if (value.empty()) {
        *error = "--timeout needs a number of seconds, " + example;
        return std::nullopt;
    }
    // A count past what an int holds is no number of seconds at all.
    bool whole = isWholeNumber(value);
    long long seconds = 0;
    for (std::size_t i = 0; whole && i < value.size(); ++i) {
        seconds = seconds * 10 + (value[i] - '0');
        whole = seconds <= std::numeric_limits<int>::max();
    }
    if (!whole || seconds < 1) {
        *error = "--timeout takes a positive whole number of seconds, " + example + "; '" + value +
                 "' is not one";
        return std::nullopt;
    }
    if (seconds > CommandLine::longestTimeoutSeconds) {
        *error = "--timeout takes at most " + std::to_string(CommandLine::longestTimeoutSeconds) +
                 " seconds (one day); '" + value + "' is more";
        return std::nullopt;
    }
    return int(seconds);
}

CommandLine invalid(const std::string &error)
{
    CommandLine line;
    line.mode = CommandLine::Mode::Invalid;
    line.error = error;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const std::vector<std::string> &arguments)
{
    CommandLine line;
    bool modeGiven = false;
    bool timeoutGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == timeoutOption || argument.rfind(timeoutOption + "=", 0) == 0) {
            if (timeoutGiven)
                return invalid("--timeout may be given only once");
            timeoutGiven = true;
            std::string value;
            if (argument != timeoutOption)
                value = argument.substr(timeoutOption.size() + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            std::string error;
            line.timeoutSeconds = timeoutFrom(value, &error);
            if (!line.timeoutSeconds)
                return invalid(error);
            continue;
        }

        Mode mode = Mode::Invalid;
        if (argument == "--run")
            mode = Mode::Run;
        else if (argument == "--check")
            mode = Mode::Check;
        else if (argument == "--help" || argument == "-h")
            mode = Mode::Help;
        else if (argument == "--version")
            mode = Mode::Version;
        else if (!argument.empty() && argument.front() == '-')
            return invalid("unknown option '" + argument + "'");
        else
            return invalid("unexpected argument '" + argument + "'");
        if (modeGiven)
            return invalid("only one of --run, --check, --help and --version may be given");
        modeGiven = true;
        line.mode = mode;
    }
    if (timeoutGiven && line.mode != Mode::Run && line.mode != Mode::Check)
        return invalid(
            "--timeout goes with --run or --check; the window waits the default 30 seconds");
    return line;
}

std::string usageText(const std::string &programName)
{
    return "Usage: " + programName +
           " [--run | --check] [--timeout SECONDS]\n"
           "       " +
           programName +
           " --help | --version\n"
           "\n"
           "Gives every user of the database named in RerAzeViv.ini (read from the\n"
           "current directory) the desktop object \"Scaffolding\", unless some user\n"
           "has it already. All or nothing: an error leaves the database unchanged.\n"
           "\n"
           "  (no option)        open the window; its button does the job\n"
           "  --run              do the job without a window; prints \"Completed!\" or\n"
           "                     \"Update is already!\"\n"
           "  --check            dry run: show the settings used, connect, check and\n"
           "                     count the users, estimate the time; writes nothing\n"
           "  --timeout SECONDS  with --run or --check: how long the login, each\n"
           "                     statement and the commit may wait for the server\n"
           "                     (default 30); past it the run stops within 2 s more\n"
           "                     and rolls back, but a commit the server did not\n"
           "                     confirm in time may have been written: the message\n"
           "                     says so, and --check tells\n"
           "  -h, --help         show this text\n"
           "  --version          show the version\n"
           "\n"
           "Exit codes: 0 done, 1 error (the message is on stderr), 2 wrong command line.\n";
}

std::string versionText(const std::string &programName)
{
    return programName + " " + programVersion() + "\n";
}
