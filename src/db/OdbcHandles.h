#pragma once

#include <QString>
#include <QVariant>

#include <sql.h>

// The ODBC handle inside what QSqlDriver::handle() or QSqlResult::handle()
// gives for Qt's ODBC driver; null for any other driver.
SQLHANDLE odbcHandle(const QVariant &handle);

// The diagnostic records of `handle`, joined by blanks.
QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
