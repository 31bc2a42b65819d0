#pragma once

#include "app/CommandLine.h"

// The job without a window or a display: --run does what the button does,
// --check only looks. Returns the exit code: 0 done, 1 error, including a
// result that could not be written to standard output.
int runHeadlessProgram(const CommandLine &line);

// What the program does for a command line that opens no window (--run,
// --check, --help, --version, a wrong one): the exit code. The window's
// shell calls it for every mode but Window.
int runCommandLineProgram(const CommandLine &line, const std::string &programName);
