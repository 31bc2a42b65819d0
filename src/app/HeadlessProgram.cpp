#include "app/HeadlessProgram.h"

#include "app/BoxTexts.h"
#include "app/CheckReport.h"
#include "app/ProgramStart.h"
#include "app/SettingsFacts.h"
#include "base/Text.h"
#include "platform/Process.h"
#include "seeding/SeedingParts.h"
#include "seeding/SetScaffolding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Writes to stdout and stderr, and remembers the first failure on stdout: a
// reader that went away (a closed pipe) or a full disk must not pass for a
// result delivered.
class Output
{
  public:
    bool out(const std::string &text) { return write(stdout, text); }
    void err(const std::string &text) { write(stderr, text); }
    bool failed() const { return !m_outError.empty(); }
    const std::string &outError() const { return m_outError; }

  private:
    bool write(std::FILE *stream, const std::string &text)
    {
        errno = 0;
        const bool written =
            std::fputs(text.c_str(), stream) != EOF && std::fflush(stream) == 0;
        if (!written && stream == stdout && m_outError.empty())
            m_outError = std::strerror(errno ? errno : EIO);
        return written;
    }

    std::string m_outError;
};

} // namespace

int runHeadlessProgram(const CommandLine &line)
{
    Process::ignoreBrokenPipes();
    Output output;
    const bool showProgress = Process::isTerminal(stderr);
    bool progressShown = false;
    std::string result;
    try {
        SeedingParts parts;
        const StartedSettings settings = readSettingsInWorkDir();
        parts.useSettings(settings.values);
        if (line.mode == CommandLine::Mode::Check) {
            // What will be tried, before trying it: a connection that hangs
            // has already told the administrator where it goes.
            if (!output.out(Text::join(checkSettingsLines(settings.facts, settings.values), "\n") +
                            "\n"))
                throw std::runtime_error("nothing was checked");
        }
        if (line.timeoutSeconds)
            parts.setCommandTimeout(*line.timeoutSeconds);
        connectParts(parts, settings.facts);
        if (line.mode == CommandLine::Mode::Check) {
            const SeedingPlan plan = checkScaffolding(parts);
            result = plan.alreadyThere ? seedingResultMessage(SeedingResult::AlreadyThere)
                                       : missingObjectText(plan.users) + "\n" +
                                             expectedDurationText(plan.users);
        } else {
            SeedingEvents events;
            if (showProgress) {
                events.progress = [&output, &progressShown](std::size_t done, std::size_t total) {
                    output.err("\rSeeding users: " + std::to_string(done) + "/" +
                               std::to_string(total));
                    progressShown = true;
                };
            }
            events.restarting = [&output, &progressShown](int attempt, int attempts,
                                                          const std::string &reason) {
                if (progressShown)
                    output.err("\n");
                progressShown = false;
                output.err(seedingRestartText(attempt, attempts, reason) + "\n");
            };
            result = seedingResultMessage(setScaffolding(parts, events));
            if (progressShown)
                output.err("\n");
        }
    } catch (const std::exception &error) {
        if (progressShown)
            output.err("\n");
        if (output.failed())
            output.err("Could not write to standard output (" + output.outError() + "); " +
                       error.what() + ".\n");
        else
            output.err(exceptionBoxText(error.what()) + "\n");
        return 1;
    }
    if (!output.out(result + "\n")) {
        // After --run's commit the database holds the rows all the same; the
        // result goes where it can still be read.
        output.err("Could not write the result to standard output (" + output.outError() +
                   "). The result was:\n" + result + "\n");
        return 1;
    }
    return 0;
}

int runCommandLineProgram(const CommandLine &line, const std::string &programName)
{
    switch (line.mode) {
    case CommandLine::Mode::Run:
    case CommandLine::Mode::Check:
        return runHeadlessProgram(line);
    case CommandLine::Mode::Help:
        std::fputs(usageText(programName).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Version:
        std::fputs(versionText(programName).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Invalid:
        break;
    }
    std::fprintf(stderr, "%s: %s\n\n", programName.c_str(), line.error.c_str());
    std::fputs(usageText(programName).c_str(), stderr);
    return 2;
}
