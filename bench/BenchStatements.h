#pragma once

#include "db/CommandText.h"
#include "db/DbConnection.h"
#include "seeding/ObjectRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>

// The benchmark's own statements on a connection of the program's database
// layer, straight through its ODBC statement: `sql` with '?' markers, run
// once with `values`; the rows it gives, each a list of its columns' values.
// Throws DbError with the driver's text.
QList<QVariantList> runStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values = {});

// The record's values in the order of the markers of `parsed`, matched by name
// (ASCII case ignored). Throws std::runtime_error for a marker the record has
// no value for.
QVariantList recordValuesFor(const CommandText &parsed, const QVariant &userid,
                             const ObjectRecord::Pictures &pictures);
