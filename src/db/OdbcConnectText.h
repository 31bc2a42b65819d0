#pragma once

#include "OdbcInventory.h"
#include "OleDbConnectionString.h"

#include <QString>

// A SQL Server address as SQLOLEDB takes it: "host", "host\instance",
// "host,port", "tcp:host,port", "(local)" or "." for this machine.
struct SqlServerAddress
{
    QString host;
    QString instance;
    int port = 0; // 0: none given

    // Throws DbError on a port that is not a number from 1 to 65535.
    static SqlServerAddress parse(const QString &dataSource);
};

// The ODBC connection text for the settings: through the ODBC data source
// the "Data Source" names when unixODBC knows one by that name, else straight
// to the SQL Server address with Microsoft's driver (18, then 17) or FreeTDS.
// A data source of an SQLite driver gets no catalog: DATABASE names its file.
// Throws DbError when the settings cannot be expressed.
QString odbcConnectText(const OleDbConnectionString &settings, const OdbcInventory &inventory);

// Terms that go after odbcConnectText() for the driver the settings reach,
// fitting it to how this tool works; empty for most drivers.
QString odbcDriverTerms(const OleDbConnectionString &settings, const OdbcInventory &inventory);

// What to hand QSqlDatabase::setDatabaseName() so that Qt's ODBC driver passes
// exactly `odbcText` to SQLDriverConnect: it prefixes "DSN=" unless the text
// holds "DRIVER=" or "SERVER=", and "FILEDSN=" whenever it holds ".dsn".
// Throws DbError for the last case, which cannot be passed.
QString qtOdbcDatabaseName(const QString &odbcText);

// The password as it appears in the connection text: always in braces, so
// that every driver takes ';', '}' and blanks as part of it.
QString odbcBracedValue(const QString &value);
