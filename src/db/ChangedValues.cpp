#include "db/ChangedValues.h"

#include "base/Text.h"

namespace {

// Conditions on the value "v" under which psqlODBC's text of it is not the value.
const std::string psqlOdbcChangedDate =
    "not isfinite(v) or v < date '0001-01-01' or v > date '9999-12-31'";
const std::string psqlOdbcChangedTimestamp = "not isfinite(v) or extract(year from v) > 9999";
// Read as the local time without its offset and written back as a local time:
// exact only where that local time names this one instant.
const std::string psqlOdbcChangedTimestampTz =
    "not isfinite(v) or extract(year from v) > 9999 or "
    "(v at time zone current_setting('TimeZone')) at time zone "
    "current_setting('TimeZone') is distinct from v";

std::string quotedIdentifier(const std::string &name)
{
    return "\"" + Text::replaced(name, "\"", "\"\"") + "\"";
}

} // namespace

std::string firstChangedValueQuery(const std::string &driverName, const std::string &dbmsName,
                                   const std::string &query, const std::string &column,
                                   const std::string &typeName)
{
    if (!Text::startsWithIgnoringCase(driverName, "psqlodbc") ||
        !Text::equalsIgnoringCase(dbmsName, "PostgreSQL"))
        return {};
    const std::string type = Text::asciiLower(Text::trimmed(typeName));
    std::string condition;
    if (type == "date")
        condition = psqlOdbcChangedDate;
    else if (type == "timestamp" || type == "timestamp without time zone")
        condition = psqlOdbcChangedTimestamp;
    else if (type == "timestamptz" || type == "timestamp with time zone")
        condition = psqlOdbcChangedTimestampTz;
    else
        return {};
    std::string inner(Text::trimmed(query));
    while (!inner.empty() && inner.back() == ';')
        inner = std::string(Text::trimmed(std::string_view(inner).substr(0, inner.size() - 1)));
    return "select (v)::text from (select q." + quotedIdentifier(column) + " as v from (" + inner +
           ") q) w where " + condition + " limit 1";
}
