#include "app/HeadlessProgram.h"

#include "app/BoxTexts.h"
#include "app/CheckReport.h"
#include "app/SettingsFacts.h"
#include "app/WorkDir.h"
#include "seeding/SeedingParts.h"
#include "seeding/SetScaffolding.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

// Writes to stdout and stderr, and remembers the first failure on stdout: a
// reader that went away (a closed pipe) or a full disk must not pass for a
// result delivered.
class Output
{
  public:
    bool out(const QString &text) { return write(stdout, text); }
    void err(const QString &text) { write(stderr, text); }
    bool failed() const { return !m_outError.isEmpty(); }
    const QString &outError() const { return m_outError; }

  private:
    bool write(std::FILE *stream, const QString &text)
    {
        errno = 0;
        const bool written =
            std::fputs(text.toLocal8Bit().constData(), stream) != EOF && std::fflush(stream) == 0;
        if (!written && stream == stdout && m_outError.isEmpty())
            m_outError = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        return written;
    }

    QString m_outError;
};

} // namespace

int runHeadlessProgram(int &argc, char **argv, const CommandLine &line)
{
    // A reader that closes the pipe early must not kill the run, least of all
    // after the commit: the failed write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Output output;
    const bool showProgress = isatty(fileno(stderr)) == 1;
    bool progressShown = false;
    QString result;
    try {
        SeedingParts parts;
        initWorkDir();
        parts.useSettingsFile(settingsFileInWorkDir());
        const SettingsFileFacts settings = SettingsFileFacts::inspect(parts.settingsFile());
        if (line.mode == CommandLine::Mode::Check) {
            // What will be tried, before trying it: a connection that hangs
            // has already told the administrator where it goes.
            if (!output.out(checkSettingsLines(settings).join(u'\n') + u'\n'))
                throw std::runtime_error("nothing was checked");
        }
        if (line.timeoutSeconds)
            parts.setCommandTimeout(*line.timeoutSeconds);
        connectParts(parts, settings);
        if (line.mode == CommandLine::Mode::Check) {
            const SeedingPlan plan = checkScaffolding(parts);
            result = plan.alreadyThere
                         ? seedingResultMessage(SeedingResult::AlreadyThere)
                         : missingObjectText(plan.users) + u'\n' + expectedDurationText(plan.users);
        } else {
            SeedingEvents events;
            if (showProgress) {
                events.progress = [&output, &progressShown](qsizetype done, qsizetype total) {
                    output.err(QStringLiteral("\rSeeding users: %1/%2").arg(done).arg(total));
                    progressShown = true;
                };
            }
            events.restarting = [&output, &progressShown](int attempt, int attempts,
                                                          const QString &reason) {
                if (progressShown)
                    output.err(QStringLiteral("\n"));
                progressShown = false;
                output.err(seedingRestartText(attempt, attempts, reason) + u'\n');
            };
            result = seedingResultMessage(setScaffolding(parts, events));
            if (progressShown)
                output.err(QStringLiteral("\n"));
        }
    } catch (const std::exception &error) {
        if (progressShown)
            output.err(QStringLiteral("\n"));
        if (output.failed()) {
            output.err(QStringLiteral("Could not write to standard output (%1); %2.\n")
                           .arg(output.outError(), QString::fromUtf8(error.what())));
        } else {
            output.err(exceptionBoxText(QString::fromUtf8(error.what())) + u'\n');
        }
        return 1;
    }
    if (!output.out(result + u'\n')) {
        // After --run's commit the database holds the rows all the same; the
        // result goes where it can still be read.
        output.err(QStringLiteral("Could not write the result to standard output (%1). The "
                                  "result was:\n%2\n")
                       .arg(output.outError(), result));
        return 1;
    }
    return 0;
}
