#include "app/WorkDir.h"

#include "platform/Process.h"

#include <stdexcept>
#include <string>

std::filesystem::path WorkDir;

namespace {

const std::string settingsFileName = "RerAzeViv.ini";

} // namespace

void initWorkDir()
{
    if (!WorkDir.empty())
        return;
    try {
        // Asked of the system itself: an empty answer would put the settings
        // file at the root.
        WorkDir = Process::currentFolder();
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(std::string("The current folder cannot be found (") +
                                 error.what() +
                                 "); it may have been deleted. Start the tool again from the "
                                 "folder that holds " +
                                 settingsFileName);
    }
}

std::filesystem::path settingsFileInWorkDir()
{
    return WorkDir / settingsFileName;
}
