#pragma once

#include <filesystem>
#include <string>

// Reads the value whose section and key are both `name`, as UTF-8; the empty
// text when the file, the section or the key is missing. At most 2,047
// characters, counted in UTF-16 code units as the Windows reader counts them.
std::string ReadIniValue(const std::filesystem::path &fileName, const std::string &name);
