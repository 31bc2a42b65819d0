#pragma once

#include <QString>

// The current directory when the program first asked for it: set once, never
// changed after, even when the process moves elsewhere.
extern QString WorkDir;

// Sets WorkDir on the first call; later calls leave it as it is.
void InitWorkDir();

// The connection string built from "RerAzeViv.ini" in WorkDir for the catalog
// "ZevuvezAdeVI". A missing file is no error: its values are then empty.
QString ConnectionStringFromWorkDir();

class DbCommand;
class DbQuery;

// Gives the command the connection string from WorkDir, then the same string
// to both queries. Connects nothing.
void HandOutConnectionString(DbCommand &command, DbQuery &firstQuery, DbQuery &secondQuery);
