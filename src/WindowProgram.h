#pragma once

#include <memory>

class TForm1;

// Opens the program's window the one way it is opened: builds it (its
// pictures load), makes it Form1 and the application's main window, runs
// FormCreate (an exception there is shown, and the window still opens), then
// shows and activates it. Needs the Application object; throws when the
// window cannot be built.
std::unique_ptr<TForm1> openMainWindow();

// Builds the application and the window, runs the event loop until the window
// closes, and returns the exit code: 0 after a normal run, 1 when the window
// could not be built. Without a display it builds nothing: it says so on
// stderr and returns 1.
int runWindowProgram(int &argc, char **argv);
