#include "WindowProgram.h"
#include "app/CharacterType.h"
#include "app/CommandLine.h"
#include "app/HeadlessProgram.h"
#include "app/SecretsOffDisk.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything reads the settings, and before any thread runs.
    keepSecretsOffDisk();
    // Before Qt looks at the locale: see useUtf8CharacterType().
    useUtf8CharacterType();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString programName =
        argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();

    const CommandLine line = CommandLine::parse(arguments);
    switch (line.mode) {
    case CommandLine::Mode::Window:
        return runWindowProgram(argc, argv);
    case CommandLine::Mode::Run:
    case CommandLine::Mode::Check:
        return runHeadlessProgram(argc, argv, line);
    case CommandLine::Mode::Help:
        std::fputs(usageText(programName).toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Version:
        std::fputs(versionText(programName).toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Invalid:
        break;
    }
    std::fprintf(stderr, "%s: %s\n\n", programName.toLocal8Bit().constData(),
                 line.error.toLocal8Bit().constData());
    std::fputs(usageText(programName).toLocal8Bit().constData(), stderr);
    return 2;
}
