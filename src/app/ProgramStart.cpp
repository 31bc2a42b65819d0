#include "app/ProgramStart.h"

#include "app/WorkDir.h"
#include "platform/Process.h"

void prepareProcess()
{
    Process::keepSecretsOffDisk();
    Process::useUtf8CharacterType();
}

StartedSettings readSettingsInWorkDir()
{
    initWorkDir();
    const std::filesystem::path file = settingsFileInWorkDir();
    return {SettingsFileFacts::inspect(file), SettingsValues::read(file)};
}

std::vector<std::string> programArguments(int argc, char **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

std::string programFileName(int argc, char **argv)
{
    if (argc < 1 || !argv[0])
        return {};
    return std::filesystem::path(argv[0]).filename().string();
}
