#pragma once

#include <filesystem>
#include <string>

// "Provider=SQLOLEDB.1;Password=...;Persist Security Info=True;User ID=...;Initial
// Catalog=<catalog>;Data Source=...", from the settings file's Password, UserName
// and ServerName as ReadIniValue reads them. UTF-8, like the catalog.
std::string BuildConnectionString(const std::filesystem::path &fileName,
                                  const std::string &catalog);

// The OLE DB connection-string form of one value (UTF-8): a value that could be
// read as more than itself (a ';', a leading quote, white space at either end)
// comes back enclosed in quotes; any other value comes back unchanged.
std::string quoteConnectionValue(const std::string &value);
