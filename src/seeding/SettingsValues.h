#pragma once

#include "db/ConnectionTerms.h"

#include <filesystem>
#include <memory>
#include <string>

// The settings file's values, read once at start into one value that the
// connection, the window and --check all use. The password is not among
// them: it stays in the file until a login needs it (see connectionTerms()).
struct SettingsValues
{
    std::filesystem::path file;
    std::string serverName;
    std::string userName;

    // Reads ServerName and UserName; a missing file reads as empty values
    // (SettingsFileFacts tells why).
    static SettingsValues read(const std::filesystem::path &file);

    // The connection's terms: the provider SQLOLEDB, these values and the
    // catalog. Each login reads the password from the file into one Secret,
    // wiped when the login is done.
    std::shared_ptr<const ConnectionTerms> connectionTerms(const std::string &catalog) const;
};
