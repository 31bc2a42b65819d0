#include "settings/Settings.h"

#include "settings/IniFile.h"

namespace {

// The profile reader's buffer holds 2,048 UTF-16 code units including the final
// NUL: a character beyond U+FFFF takes two of them.
constexpr std::size_t maxValueUnits = 2047;

// The value is UTF-8 from the reader, so each lead byte tells its length.
std::string cutToReaderLimit(std::string value)
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < value.size();) {
        const auto lead = static_cast<unsigned char>(value[at]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t unitsNeeded = bytes == 4 ? 2 : 1;
        // Never half of a surrogate pair at the end: such a character goes whole.
        if (units + unitsNeeded > maxValueUnits) {
            value.resize(at);
            break;
        }
        units += unitsNeeded;
        at += bytes;
    }
    return value;
}

} // namespace

std::string ReadIniValue(const std::filesystem::path &fileName, const std::string &name)
{
    return cutToReaderLimit(IniFile(fileName).value(name, name).value_or(std::string()));
}
