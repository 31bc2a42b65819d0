#include "WindowProgram.h"
#include "app/CommandLine.h"
#include "app/HeadlessProgram.h"
#include "app/ProgramStart.h"

int main(int argc, char **argv)
{
    // Before anything reads the settings, before any thread runs and before
    // the window's toolkit looks at the locale.
    prepareProcess();
    const CommandLine line = CommandLine::parse(programArguments(argc, argv));
    if (line.mode == CommandLine::Mode::Window)
        return runWindowProgram(argc, argv);
    return runCommandLineProgram(line, programFileName(argc, argv));
}
