#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The private INI reader behind ReadIniValue. The settings files in use were
// written for the Windows private-profile reader, so this one reads them the
// same way; the rules are listed in IniFile.cpp.
class IniFile
{
  public:
    // Only records the name: the file is opened by each lookup, read only.
    explicit IniFile(std::filesystem::path fileName);

    // The value of `key` in the first section named `section`, as UTF-8;
    // nothing when the file cannot be read as a regular file or holds no such
    // section or key. Names are UTF-8 too.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

  private:
    std::filesystem::path m_fileName;
};
