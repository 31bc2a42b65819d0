#pragma once

#include "db/DbConnection.h"

#include <QList>
#include <QString>
#include <QVariantList>

// The benchmark's own statements on a connection of the program's database
// layer, straight through its ODBC statement: `sql` with '?' markers, run
// once with `values`; the rows it gives, each a list of its columns' values.
// Throws DbError with the driver's text.
QList<QVariantList> RunStatement(DbConnection &connection, const QString &sql,
                                 const QVariantList &values = {});
