#pragma once

#include "db/CommandText.h"
#include "db/DbConnection.h"
#include "db/DbValue.h"
#include "seeding/ObjectRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <string>
#include <vector>

// The benchmark's own statements on a connection of the program's database
// layer, straight through its ODBC statement: `sql` with '?' markers, run
// once with `values`; the rows it gives, each a list of its columns' values
// exactly as the driver gave them. Throws DbError with the driver's text.
std::vector<std::vector<DbValue>> runStatementValues(DbConnection &connection,
                                                     const std::string &sql,
                                                     const std::vector<DbValue> &values = {});

// The same for the benchmark's bookkeeping (counts, sizes, versions), in Qt's
// values: whole numbers as qint64, text as QString, bytes as QByteArray, the
// driver's text of a numeric or date as QString, Null as an invalid QVariant.
QList<QVariantList> runStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values = {});

// The record's values in the order of the markers of `parsed`, matched by name
// (ASCII case ignored). Throws std::runtime_error for a marker the record has
// no value for.
std::vector<DbValue> recordValuesFor(const CommandText &parsed, const DbValue &userid,
                                     const ObjectRecord::Pictures &pictures);
