// set-scaffolding.com: the program's command line on Windows.
//
// A program built for the window subsystem (set-scaffolding.exe) has no
// console: started from cmd.exe its output goes nowhere, and cmd.exe does not
// wait for it, so neither --run's result nor its exit code would reach the
// administrator. Attaching to the parent's console afterwards is unreliable
// (the prompt comes back at once and the output lands across it; under Wine
// it fails outright). This companion is a console program instead, named
// .com: cmd.exe, given "set-scaffolding", tries .COM before .EXE (PATHEXT),
// so the name typed at a prompt reaches the console program, while a
// double-click in Explorer opens the .exe and its window.
//
// It shares everything with the Linux program's command line
// (runCommandLineProgram); only the start differs: the arguments come as
// UTF-16 from Windows and are handed on as UTF-8, as the core takes all text.
// Without arguments it starts the window program beside it and returns.
#include "app/CommandLine.h"
#include "app/HeadlessProgram.h"
#include "app/ProgramStart.h"
#include "win32/Win32Shared.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The window is set-scaffolding.exe in this program's folder, started on its
// own: this console returns at once, as it would for any window program.
int startWindowProgram(const std::string &programName)
{
    std::filesystem::path window = Win32::thisProgramFile();
    window.replace_extension(L".exe");
    std::wstring commandLine = L"\"" + window.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(window.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    std::fprintf(stderr,
                 "%s: the window program %s could not be started (Windows error %lu); "
                 "without a window use --run or --check.\n\n",
                 programName.c_str(), Win32::utf8(window.filename().c_str()).c_str(),
                 static_cast<unsigned long>(GetLastError()));
    std::fputs(usageText(programName).c_str(), stderr);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Before anything reads the settings and before any thread runs.
    prepareProcess();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Win32::utf8(argv[i]));
    // The name the usage shows is the one typed: "set-scaffolding", which
    // reaches this program whichever extension it has.
    const std::string programName =
        argc > 0 ? Win32::utf8(std::filesystem::path(argv[0]).stem().c_str()) : "set-scaffolding";
    const CommandLine line = CommandLine::parse(arguments);
    if (line.mode == CommandLine::Mode::Window)
        return startWindowProgram(programName);
    return runCommandLineProgram(line, programName);
}
