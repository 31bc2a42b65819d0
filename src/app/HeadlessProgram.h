#pragma once

#include "app/CommandLine.h"

// The job without a window or a display: --run does what the button does,
// --check only looks. Returns the exit code: 0 done, 1 error, including a
// result that could not be written to standard output.
int runHeadlessProgram(int &argc, char **argv, const CommandLine &line);
