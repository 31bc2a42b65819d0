#pragma once

#include <map>
#include <string>
#include <vector>

// What unixODBC knows on this machine: the data sources (user and system)
// with their settings, and the installed drivers, by name.
struct OdbcInventory
{
    struct DataSource
    {
        std::string name;
        std::string driver;
        // What the data source's own entry (odbc.ini) sets, by key in lower
        // case; not what its driver's entry (odbcinst.ini) gives by default.
        std::map<std::string, std::string> settings = {};

        // The setting's value without blanks at its ends; empty when unset.
        std::string setting(const std::string &lowerCaseKey) const;
    };

    std::vector<DataSource> dataSources;
    std::vector<std::string> drivers;
    // Whether the drivers are Windows' own: there every machine carries
    // the built-in driver "SQL Server"; elsewhere a driver of that name is
    // whatever an administrator registered under it.
#ifdef _WIN32
    bool windows = true;
#else
    bool windows = false;
#endif

    static OdbcInventory query();
};

// A value of the driver manager's own files: `key` in section `section` of
// "odbc.ini" or "odbcinst.ini"; empty when there is none.
std::string odbcProfileValue(const std::string &section, const std::string &key,
                             const char *file);
