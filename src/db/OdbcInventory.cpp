/*
 * Asks the ODBC driver manager for its data sources and drivers, then reads each data source's own
 * entry in odbc.ini. Both listings run through forEachEntry() on one environment handle that lives
 * as long as the query() call; names arrive as UTF-16 and are kept as UTF-8. Nothing here reports
 * a failure: a listing that fails simply ends, so an inventory can come back empty or partial.
 */
#include "db/OdbcInventory.h"

#include "base/Text.h"
#include "base/Utf.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace {

// Owns the environment handle and frees it on every way out of query(). It cannot be copied, since
// two owners would free the same handle twice.
class Environment
{
  public:
    Environment()
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
            m_env = SQL_NULL_HENV;
            return;
        }
        // The driver manager refuses to list anything on an environment whose ODBC version is not
        // yet set, so this comes before the first listing.
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Environment()
    {
        if (m_env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    SQLHENV handle() const { return m_env; }

  private:
    SQLHENV m_env = SQL_NULL_HENV;
};

constexpr SQLSMALLINT nameSize = 512;
constexpr SQLSMALLINT descriptionSize = 1024;

// Stops at the first zero unit, so the buffer must be terminated; forEachEntry() clears its
// buffers before each fetch.
std::string text(const SQLWCHAR *chars)
{
    std::u16string units;
    for (const SQLWCHAR *c = chars; *c; ++c)
        units += char16_t(*c);
    return Utf::toUtf8(units);
}

// Calls `fetch` with a name and a description buffer until the list ends.
template <typename Fetch, typename Take> void forEachEntry(Fetch fetch, Take take)
{
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[nameSize] = {};
        SQLWCHAR description[descriptionSize] = {};
        // The end of the list (SQL_NO_DATA) and a real error both leave the loop here.
        if (!SQL_SUCCEEDED(fetch(direction, name, description)))
            break;
        const std::string n = text(name);
        if (!n.empty())
            take(n, text(description));
        // Asking for the first entry again would restart the list and never reach its end.
        direction = SQL_FETCH_NEXT;
    }
}

constexpr int profileSize = 4096;

// unixODBC reads a data source's entry from the user's odbc.ini and then
// the system's, as the driver itself does when it connects.
std::map<std::string, std::string> dataSourceSettings(const std::string &dataSource)
{
    std::string keys(profileSize, '\0');
    // With a null key the call gives the names of all keys in the section, separated by zero
    // bytes: "Driver\0Server\0" holds two keys.
    const int keysLength = SQLGetPrivateProfileString(dataSource.c_str(), nullptr, "", keys.data(),
                                                      profileSize, "odbc.ini");
    std::map<std::string, std::string> settings;
    if (keysLength <= 0)
        return settings;
    keys.resize(std::size_t(keysLength));
    for (const std::string &key : Text::split(keys, '\0')) {
        if (key.empty())
            continue;
        // The value is looked up by the key as listed but stored under its lower-case form, so
        // "Servername" is found as "servername".
        settings[Text::asciiLower(Text::trimmed(key))] =
            odbcProfileValue(dataSource, key, "odbc.ini");
    }
    return settings;
}

} // namespace

std::string odbcProfileValue(const std::string &section, const std::string &key, const char *file)
{
    std::string value(profileSize, '\0');
    const int length = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", value.data(),
                                                  profileSize, file);
    // Cuts the buffer to what was written; a negative length becomes an empty value.
    value.resize(std::size_t(std::max(length, 0)));
    return value;
}

std::string OdbcInventory::DataSource::setting(const std::string &lowerCaseKey) const
{
    // The key is not folded here: "Server" would find nothing where "server" does.
    const auto found = settings.find(lowerCaseKey);
    return found == settings.end() ? std::string() : std::string(Text::trimmed(found->second));
}

OdbcInventory OdbcInventory::query()
{
    OdbcInventory inventory;
    Environment env;
    if (env.handle() == SQL_NULL_HENV)
        return inventory;
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    // For a data source, unixODBC gives the name of its driver as the description.
    forEachEntry(
        [&](SQLUSMALLINT direction, SQLWCHAR *name, SQLWCHAR *description) {
            return SQLDataSourcesW(env.handle(), direction, name, nameSize, &nameLength,
                                   description, descriptionSize, &descriptionLength);
        },
        [&](const std::string &name, const std::string &driver) {
            // A name listed twice keeps its first entry, along with that entry's driver.
            const bool listed =
                std::any_of(inventory.dataSources.cbegin(), inventory.dataSources.cend(),
                            [&](const DataSource &d) { return d.name == name; });
            if (!listed)
                inventory.dataSources.push_back(DataSource{name, driver, {}});
        });
    forEachEntry(
        [&](SQLUSMALLINT direction, SQLWCHAR *name, SQLWCHAR *description) {
            return SQLDriversW(env.handle(), direction, name, nameSize, &nameLength, description,
                               descriptionSize, &descriptionLength);
        },
        [&](const std::string &name, const std::string &) {
            if (std::find(inventory.drivers.begin(), inventory.drivers.end(), name) ==
                inventory.drivers.end())
                inventory.drivers.push_back(name);
        });
    for (DataSource &d : inventory.dataSources)
        d.settings = dataSourceSettings(d.name);
    return inventory;
}
