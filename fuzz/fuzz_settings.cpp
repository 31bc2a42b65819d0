// The settings reader (ReadIniValue and the IniFile behind it) over whole
// files of any bytes, and the connection string built from them read back. A
// file is what the user hands the tool, so the input is written to a real
// file and read the way the tool reads it.
//
// Besides the sanitizers, the promises held:
// - a value is UTF-8, whatever the file's bytes;
// - a value is at most 2,047 UTF-16 code units and never ends in half a
//   surrogate pair; it holds no line end and no NUL, since those end its line;
// - the values read, written into a file saved as UTF-16 with a byte-order
//   mark (Notepad's "Unicode"), each in one pair of quotes, read back the
//   same (which encoding a file is read in is held against known answers by
//   the fixtures of tests/settings, not restated here);
// - the connection string built from the file reads back into the values the
//   reader gave, each exactly.

#include "FuzzInput.h"
#include "base/Utf.h"
#include "db/ConnectionTerms.h"
#include "db/DbError.h"
#include "settings/ConnectionString.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace {

const std::string kCatalog = "ZevuvezAdeVI";
const std::array<std::string, 3> kNames{"Password", "UserName", "ServerName"};

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

std::string hexBytes(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// In memory where the system offers it: each input is written to a file
// twice, and a disk-backed folder halves the executions per second. Removed
// with the process.
class ScratchFolder
{
  public:
    ScratchFolder()
    {
        std::error_code error;
        const std::filesystem::path parent = ::access("/dev/shm", W_OK) == 0
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path(error);
        std::string name = (parent / "fuzz-settings-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            fuzz::broken("a scratch folder for the settings files", name);
        m_path = name;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path &path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

std::filesystem::path writeFile(const std::string &name, std::string_view bytes)
{
    static const ScratchFolder scratch;
    const std::filesystem::path path = scratch.path() / name;
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    if (!file)
        fuzz::broken("writing a scratch settings file", path.string());
    return path;
}

// The settings as a person saves them again, each value in one pair of
// quotes, which the reader takes off: blanks and quotes at the ends stay.
std::string quotedSettings(const std::array<std::string, 3> &values)
{
    std::string text;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        text += '[' + kNames[i] + "]\r\n" + kNames[i] + "=\"" + values[i] + "\"\r\n";
    return text;
}

std::string asUtf16LeWithMark(const std::string &text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : Utf::toUtf16(text)) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

bool holdsLineEndOrNul(std::string_view value)
{
    return value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path file =
        writeFile("settings.ini", std::string_view(reinterpret_cast<const char *>(data), size));

    std::array<std::string, 3> values;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const std::string value = ReadIniValue(file, kNames[i]);
        FUZZ_CHECK(Utf::isValidUtf8(value), "a value is UTF-8", hexBytes(value));
        const std::u16string units = Utf::toUtf16(value);
        FUZZ_CHECK(units.size() <= 2047, "a value is at most 2,047 UTF-16 code units");
        FUZZ_CHECK(units.empty() || !isHighSurrogate(units.back()),
                   "a value never ends in half a surrogate pair");
        FUZZ_CHECK(!holdsLineEndOrNul(value), "a value holds no line end and no NUL",
                   fuzz::spelled(value));
        values[i] = value;
    }
    // The reader behind ReadIniValue, with a section and a key that differ.
    const std::optional<std::string> inSection = IniFile(file).value("Password", "UserName");
    FUZZ_CHECK(!inSection || !holdsLineEndOrNul(*inSection), "a value holds no line end and no NUL",
               fuzz::spelled(*inSection));

    const std::filesystem::path unicodeFile =
        writeFile("settings-utf16.ini", asUtf16LeWithMark(quotedSettings(values)));
    for (std::size_t i = 0; i < kNames.size(); ++i)
        FUZZ_CHECK(ReadIniValue(unicodeFile, kNames[i]) == values[i],
                   "the values read, saved again as UTF-16, read the same",
                   kNames[i] + ' ' + fuzz::spelled(values[i]));

    const std::string connectionString = BuildConnectionString(file, kCatalog);
    try {
        const ConnectionTerms parsed = ConnectionTerms::parse(connectionString);
        const std::string detail = fuzz::spelled(connectionString);
        FUZZ_CHECK(parsed.password && parsed.password().text() == values[0],
                   "the password arrives exactly", detail);
        FUZZ_CHECK(parsed.userId == values[1], "the login name arrives exactly", detail);
        FUZZ_CHECK(parsed.dataSource == values[2], "the server name arrives exactly", detail);
        FUZZ_CHECK(parsed.initialCatalog == kCatalog, "the catalog arrives exactly", detail);
    } catch (const DbError &e) {
        fuzz::broken("a connection string built from any settings file reads back",
                     fuzz::spelled(connectionString) + '\n' + e.message());
    }
    return 0;
}
