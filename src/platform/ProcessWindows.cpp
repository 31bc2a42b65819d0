#include "platform/Process.h"

#include <windows.h>

#include <io.h>

#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace Process {

void keepSecretsOffDisk()
{
    // The program writes no crash dump of its own, and asks Windows for no
    // box that offers to send one: a crash ends it quietly.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    turnOffFreeTdsDump();
}

void useUtf8CharacterType()
{
    // What the program prints is UTF-8: the console shows it so.
    SetConsoleOutputCP(CP_UTF8);
}

void ignoreBrokenPipes()
{
    // Windows raises no signal for a closed pipe: the write fails, and says so.
}

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

std::filesystem::path currentFolder()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0)
        throw std::runtime_error("the system gave error " + std::to_string(GetLastError()));
    std::wstring folder(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, folder.data());
    if (written == 0 || written >= length)
        throw std::runtime_error("the system gave error " + std::to_string(GetLastError()));
    folder.resize(written);
    return std::filesystem::path(folder);
}

} // namespace Process
