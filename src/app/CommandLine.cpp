#include "CommandLine.h"

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    if (arguments.isEmpty())
        return line;
    if (arguments.size() > 1) {
        line.mode = Mode::Invalid;
        line.error = QStringLiteral("only one option may be given");
        return line;
    }
    const QString &argument = arguments.first();
    if (argument == QLatin1String("--run"))
        line.mode = Mode::Run;
    else if (argument == QLatin1String("--check"))
        line.mode = Mode::Check;
    else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
        line.mode = Mode::Help;
    else if (argument == QLatin1String("--version"))
        line.mode = Mode::Version;
    else {
        line.mode = Mode::Invalid;
        line.error = argument.startsWith(u'-')
                         ? QStringLiteral("unknown option '%1'").arg(argument)
                         : QStringLiteral("unexpected argument '%1'").arg(argument);
    }
    return line;
}

QString UsageText(const QString &programName)
{
    return QStringLiteral(
               "Usage: %1 [--run | --check | --help | --version]\n"
               "\n"
               "Gives every user of the database named in RerAzeViv.ini (read from the\n"
               "current directory) the desktop object \"Scaffolding\", unless some user\n"
               "has it already. All or nothing: an error leaves the database unchanged.\n"
               "\n"
               "  (no option)  open the window; its button does the job\n"
               "  --run        do the job without a window; prints \"Completed!\" or\n"
               "               \"Update is already!\"\n"
               "  --check      dry run: connect, check and count the users; writes nothing\n"
               "  --help       show this text\n"
               "  --version    show the version\n"
               "\n"
               "Exit codes: 0 done, 1 error (the message is on stderr), 2 wrong command line.\n")
        .arg(programName);
}
