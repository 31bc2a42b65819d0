#include "BenchStatements.h"

#include "db/DbError.h"
#include "db/OdbcStatement.h"

#include <algorithm>
#include <stdexcept>

QList<QVariantList> runStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values)
{
    QList<QVariantList> rows;
    try {
        OdbcStatement statement(connection.handle());
        statement.prepare(sql);
        statement.execute(values);
        const qsizetype columns = statement.columns().size();
        while (columns > 0 && statement.fetch()) {
            QVariantList row;
            for (qsizetype c = 0; c < columns; ++c)
                row.append(statement.value(int(c)));
            rows.append(row);
        }
        statement.closeCursor();
    } catch (const OdbcFailure &failure) {
        throw DbError(connection.describe(failure.text()));
    }
    return rows;
}

QVariantList recordValuesFor(const CommandText &parsed, const QVariant &userid,
                             const ObjectRecord::Pictures &pictures)
{
    const QList<ObjectRecord::Value> record = ObjectRecord::values(userid, pictures);
    QVariantList values;
    for (const QString &marker : parsed.markers) {
        const auto found = std::find_if(record.begin(), record.end(), [&](const auto &v) {
            return v.parameter.compare(marker, Qt::CaseInsensitive) == 0;
        });
        if (found == record.end())
            throw std::runtime_error("the text has a marker the record has no value for: " +
                                     marker.toStdString());
        values.append(found->value);
    }
    return values;
}
