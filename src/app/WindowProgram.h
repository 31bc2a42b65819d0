#pragma once

// Builds the window, runs the event loop until the window closes, and returns
// the exit code: 0 after a normal run, 1 when the window could not be built.
int RunWindowProgram(int &argc, char **argv);
