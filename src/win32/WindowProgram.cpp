// set-scaffolding.exe: the program's window on Windows.
//
// A window-subsystem program: started from Explorer it opens no console.
// The command line's modes belong to the console program beside it
// (set-scaffolding.com, see ConsoleProgram.cpp), which cmd.exe picks for the
// typed name anyway; given such a mode, this program hands its command line
// and its standard handles to that one and ends with its exit code, so that
// "set-scaffolding.exe --run" in a script does what "set-scaffolding --run" does.
#include "app/ApplicationTitle.h"
#include "app/BoxTexts.h"
#include "app/CommandLine.h"
#include "app/ProgramStart.h"
#include "win32/MainWindow.h"
#include "win32/Win32Shared.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The command line after the program's name, as Windows gave it.
std::wstring argumentsText()
{
    const wchar_t *line = GetCommandLineW();
    bool quoted = false;
    for (; *line; ++line) {
        if (*line == L'"')
            quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t'))
            break;
    }
    return line;
}

int handOverToConsoleProgram(const std::wstring &title)
{
    std::filesystem::path console = Win32::thisProgramFile();
    console.replace_extension(L".com");
    std::wstring commandLine = L"\"" + console.wstring() + L"\"" + argumentsText();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(console.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        const std::string text =
            "The command line is served by " + Win32::utf8(console.filename().wstring()) +
            ", which could not be started (Windows error " + std::to_string(GetLastError()) + ").";
        MessageBoxW(nullptr, Win32::wide(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return int(code);
}

std::string kindOf(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : mangled;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Before anything reads the settings and before any thread runs.
    prepareProcess();
    const std::filesystem::path programFile = Win32::thisProgramFile();
    const std::wstring title =
        Win32::wide(applicationTitleFromProgramFile(Win32::utf8(programFile.filename().wstring())));

    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> arguments;
    for (int i = 1; argv && i < argc; ++i)
        arguments.push_back(Win32::utf8(argv[i]));
    LocalFree(argv);
    if (CommandLine::parse(arguments).mode != CommandLine::Mode::Window)
        return handOverToConsoleProgram(title);

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(instance, title);
    } catch (const std::exception &error) {
        const std::string text =
            startupErrorText(kindOf(error), Win32::utf8(programFile.filename().wstring()),
                             reinterpret_cast<std::uintptr_t>(&error), error.what());
        // Also on stderr: a start-up failure on a machine nobody watches
        // still leaves a trace where one is kept.
        std::fputs(text.c_str(), stderr);
        MessageBoxW(nullptr, Win32::wide(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    // An error here is shown, and the window still opens.
    window->formCreate();
    window->show(showCommand);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Enter presses the button, Tab and the arrows move as in a dialog.
        if (window->handle() && IsDialogMessageW(window->handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
