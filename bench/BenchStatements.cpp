#include "BenchStatements.h"

#include "CoreValues.h"
#include "base/Utf.h"
#include "db/DbError.h"
#include "db/OdbcStatement.h"

#include <algorithm>
#include <stdexcept>

std::vector<std::vector<DbValue>> runStatementValues(DbConnection &connection,
                                                     const std::string &sql,
                                                     const std::vector<DbValue> &values)
{
    std::vector<std::vector<DbValue>> rows;
    try {
        OdbcStatement statement(connection.handle());
        statement.prepare(sql);
        statement.execute(values);
        const std::size_t columns = statement.columns().size();
        while (columns > 0 && statement.fetch()) {
            std::vector<DbValue> row;
            row.reserve(columns);
            for (std::size_t c = 0; c < columns; ++c)
                row.push_back(statement.value(int(c)));
            rows.push_back(std::move(row));
        }
        statement.closeCursor();
    } catch (const OdbcFailure &failure) {
        throw DbError(connection.describe(failure.text()));
    }
    return rows;
}


QList<QVariantList> runStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values)
{
    const std::vector<DbValue> bound = CoreValues::fromVariants(values);
    QList<QVariantList> rows;
    for (const std::vector<DbValue> &row :
         runStatementValues(connection, sql.toStdString(), bound)) {
        QVariantList out;
        for (const DbValue &value : row)
            out.append(CoreValues::toVariant(value));
        rows.append(out);
    }
    return rows;
}

std::vector<DbValue> recordValuesFor(const CommandText &parsed, const DbValue &userid,
                                     const ObjectRecord::Pictures &pictures)
{
    const std::vector<ObjectRecord::Value> record = ObjectRecord::values(userid, pictures);
    std::vector<DbValue> values;
    values.reserve(parsed.markers.size());
    for (const std::string &marker : parsed.markers) {
        const auto found = std::find_if(record.begin(), record.end(), [&](const auto &v) {
            return sameParameterName(v.parameter, marker);
        });
        if (found == record.end())
            throw std::runtime_error("the text has a marker the record has no value for: " +
                                     marker);
        values.push_back(found->value);
    }
    return values;
}
