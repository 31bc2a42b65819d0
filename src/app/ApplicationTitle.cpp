#include "app/ApplicationTitle.h"

#include "base/Text.h"

#include <filesystem>

std::string applicationTitleFromProgramFile(const std::string &programFile)
{
    // Both separators: a Windows path is split the same way everywhere.
    std::string name = programFile.substr(programFile.find_last_of("/\\") == std::string::npos
                                              ? 0
                                              : programFile.find_last_of("/\\") + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.empty())
        return name;
    // The first character stays as it is, whatever its length in UTF-8.
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return name.substr(0, first) + Text::asciiLower(std::string_view(name).substr(first));
}
