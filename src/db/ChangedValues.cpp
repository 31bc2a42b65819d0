#include "db/ChangedValues.h"

namespace {

// Conditions on the value "v" under which psqlODBC's text of it is not the value.
const QString psqlOdbcChangedDate =
    QStringLiteral("not isfinite(v) or v < date '0001-01-01' or v > date '9999-12-31'");
const QString psqlOdbcChangedTimestamp =
    QStringLiteral("not isfinite(v) or extract(year from v) > 9999");
// Read as the local time without its offset and written back as a local time:
// exact only where that local time names this one instant.
const QString psqlOdbcChangedTimestampTz =
    QStringLiteral("not isfinite(v) or extract(year from v) > 9999 or "
                   "(v at time zone current_setting('TimeZone')) at time zone "
                   "current_setting('TimeZone') is distinct from v");
const QString firstServerText =
    QStringLiteral("select (v)::text from (select q.%1 as v from (%2) q) w where %3 limit 1");

QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QString firstChangedValueQuery(const QString &driverName, const QString &dbmsName,
                               const QString &query, const QString &column, const QString &typeName)
{
    if (!driverName.startsWith(QLatin1StringView("psqlodbc"), Qt::CaseInsensitive) ||
        dbmsName.compare(QLatin1StringView("PostgreSQL"), Qt::CaseInsensitive) != 0)
        return {};
    const QString type = typeName.trimmed().toLower();
    QString condition;
    if (type == u"date")
        condition = psqlOdbcChangedDate;
    else if (type == u"timestamp" || type == u"timestamp without time zone")
        condition = psqlOdbcChangedTimestamp;
    else if (type == u"timestamptz" || type == u"timestamp with time zone")
        condition = psqlOdbcChangedTimestampTz;
    else
        return {};
    QString inner = query.trimmed();
    while (inner.endsWith(u';'))
        inner = inner.chopped(1).trimmed();
    return firstServerText.arg(quotedIdentifier(column), inner, condition);
}
