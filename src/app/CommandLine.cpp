#include "app/CommandLine.h"

#include "app/ProgramVersion.h"

namespace {

const QString timeoutOption = QStringLiteral("--timeout");

bool isWholeNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The seconds of --timeout, or the reason they cannot be taken.
std::optional<int> timeoutFrom(const QString &value, QString *error)
{
    const QString example = QStringLiteral("for example --timeout 120");
    if (value.isEmpty()) {
        *error = QStringLiteral("--timeout needs a number of seconds, %1").arg(example);
        return std::nullopt;
    }
    bool ok = isWholeNumber(value);
    const int seconds = ok ? value.toInt(&ok) : 0;
    if (!ok || seconds < 1) {
        *error = QStringLiteral("--timeout takes a positive whole number of seconds, %1; "
                                "'%2' is not one")
                     .arg(example, value);
        return std::nullopt;
    }
    if (seconds > CommandLine::longestTimeoutSeconds) {
        *error = QStringLiteral("--timeout takes at most %1 seconds (one day); '%2' is more")
                     .arg(CommandLine::longestTimeoutSeconds)
                     .arg(value);
        return std::nullopt;
    }
    return seconds;
}

CommandLine invalid(const QString &error)
{
    CommandLine line;
    line.mode = CommandLine::Mode::Invalid;
    line.error = error;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    bool modeGiven = false;
    bool timeoutGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == timeoutOption || argument.startsWith(timeoutOption + u'=')) {
            if (timeoutGiven)
                return invalid(QStringLiteral("--timeout may be given only once"));
            timeoutGiven = true;
            QString value;
            if (argument != timeoutOption)
                value = argument.mid(timeoutOption.size() + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            QString error;
            line.timeoutSeconds = timeoutFrom(value, &error);
            if (!line.timeoutSeconds)
                return invalid(error);
            continue;
        }

        Mode mode = Mode::Invalid;
        if (argument == QLatin1String("--run"))
            mode = Mode::Run;
        else if (argument == QLatin1String("--check"))
            mode = Mode::Check;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            mode = Mode::Help;
        else if (argument == QLatin1String("--version"))
            mode = Mode::Version;
        else if (argument.startsWith(u'-'))
            return invalid(QStringLiteral("unknown option '%1'").arg(argument));
        else
            return invalid(QStringLiteral("unexpected argument '%1'").arg(argument));
        if (modeGiven)
            return invalid(QStringLiteral("only one of --run, --check, --help and --version may "
                                          "be given"));
        modeGiven = true;
        line.mode = mode;
    }
    if (timeoutGiven && line.mode != Mode::Run && line.mode != Mode::Check)
        return invalid(QStringLiteral("--timeout goes with --run or --check; the window waits "
                                      "the default 30 seconds"));
    return line;
}

QString usageText(const QString &programName)
{
    return QStringLiteral(
               "Usage: %1 [--run | --check] [--timeout SECONDS]\n"
               "       %1 --help | --version\n"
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
               "Exit codes: 0 done, 1 error (the message is on stderr), 2 wrong command line.\n")
        .arg(programName);
}

QString versionText(const QString &programName)
{
    return QStringLiteral("%1 %2\n").arg(programName, programVersion());
}
