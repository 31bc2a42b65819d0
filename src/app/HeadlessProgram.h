#pragma once

#include "CommandLine.h"

// The job without a window or a display: --run does what the button does,
// --check only looks. Returns the exit code: 0 done, 1 error.
int RunHeadlessProgram(int &argc, char **argv, CommandLine::Mode mode);
