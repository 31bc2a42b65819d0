#include "BenchStatements.h"

#include "db/DbError.h"
#include "db/OdbcStatement.h"

QList<QVariantList> RunStatement(DbConnection &connection, const QString &sql,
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
