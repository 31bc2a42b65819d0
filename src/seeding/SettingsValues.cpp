/*
 * Takes the server and user names from the settings file once, then builds connection terms whose
 * password is a callback that returns to that file.
 */
#include "seeding/SettingsValues.h"

#include "platform/WipeMemory.h"
#include "settings/Settings.h"

namespace {

// Each is both the section and the key of its value.
const std::string passwordSetting = "Password";
const std::string userNameSetting = "UserName";
const std::string serverNameSetting = "ServerName";

} // namespace

SettingsValues SettingsValues::read(const std::filesystem::path &file)
{
    SettingsValues values;
    values.file = file;
    values.serverName = ReadIniValue(file, serverNameSetting);
    values.userName = ReadIniValue(file, userNameSetting);
    return values;
}

std::shared_ptr<const ConnectionTerms> SettingsValues::connectionTerms(const std::string &catalog) const
{
    auto terms = std::make_shared<ConnectionTerms>();
    terms->userId = userName;
    terms->initialCatalog = catalog;
    terms->dataSource = serverName;
    // Captures its own copy of the path, so the callback does not depend on this object's
    // lifetime; each call reads the file afresh.
    terms->password = [file = file] {
        std::string read = ReadIniValue(file, passwordSetting);
        Secret password(read);
        // Capacity, not size: a value cut to the reader's limit can leave its tail in the buffer
        // beyond size().
        wipeMemory(read.data(), read.capacity());
        return password;
    };
    return terms;
}
