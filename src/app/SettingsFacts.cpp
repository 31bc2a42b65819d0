#include "app/SettingsFacts.h"

#include "seeding/SeedingParts.h"
#include "seeding/SettingsValues.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace {

// At the root the name may hold two separators in a row; shown as one.
std::string shown(const std::filesystem::path &path)
{
    return path.lexically_normal().make_preferred().string();
}

} // namespace

SettingsFileFacts SettingsFileFacts::inspect(const std::filesystem::path &path)
{
    SettingsFileFacts facts;
    facts.path = path;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        facts.state = State::NotFound;
        return facts;
    }
    if (!std::filesystem::is_regular_file(status)) {
        facts.state = State::NotAFile;
        return facts;
    }
    // Opened rather than asked about: the permission bits do not tell what
    // root, access lists or a file system mounted without them allow.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        facts.state = State::NotReadable;
        facts.reason = std::strerror(errno ? errno : EACCES);
        return facts;
    }
    facts.state = std::filesystem::file_size(path, error) == 0 ? State::Empty : State::Read;
    return facts;
}

std::string SettingsFileFacts::text() const
{
    std::string what;
    switch (state) {
    case State::NotFound:
        what = "not found";
        break;
    case State::NotAFile:
        what = "found, but it is not a file";
        break;
    case State::NotReadable:
        what = "found, but not readable: " + reason;
        break;
    case State::Empty:
        what = "found, but empty";
        break;
    case State::Read:
        what = "read";
        break;
    }
    return "Settings file: " + shown(path) + " (" + what + ")";
}

std::string SettingsFileFacts::problem() const
{
    const std::string file = shown(path);
    switch (state) {
    case State::NotFound:
        return "The settings file " + file +
               " was not found: start the tool in the folder that holds RerAzeViv.ini";
    case State::NotAFile:
        return "The settings file " + file +
               " is not a file: RerAzeViv.ini must be a file with the sections ServerName, "
               "UserName and Password";
    case State::NotReadable:
        return "The settings file " + file + " cannot be read (" + reason +
               "): let the user who runs the tool read it";
    case State::Empty:
        return "The settings file " + file +
               " is empty: it must have the sections ServerName, UserName and Password";
    case State::Read:
        break;
    }
    return {};
}

std::string withSettingsFacts(const std::string &error, const SettingsFileFacts &facts)
{
    return error + "\n" + facts.text();
}

void connectParts(SeedingParts &parts, const SettingsFileFacts &facts)
{
    if (const std::string problem = facts.problem(); !problem.empty())
        throw std::runtime_error(problem);
    try {
        parts.connect();
    } catch (const std::exception &error) {
        throw std::runtime_error(withSettingsFacts(error.what(), facts));
    }
}

std::vector<std::string> checkSettingsLines(const SettingsFileFacts &facts,
                                            const SettingsValues &values)
{
    const auto shownValue = [](const std::string &value) {
        return value.empty() ? std::string("(not given)") : value;
    };
    return {facts.text(), "Server or data source (ServerName): " + shownValue(values.serverName),
            "Login name (UserName): " + shownValue(values.userName)};
}
