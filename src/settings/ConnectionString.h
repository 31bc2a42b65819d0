#pragma once

#include <QString>

// "Provider=SQLOLEDB.1;Password=...;Persist Security Info=True;User ID=...;Initial
// Catalog=<catalog>;Data Source=...", from the settings file's Password, UserName
// and ServerName as ReadIniValue reads them.
QString BuildConnectionString(const QString &fileName, const QString &catalog);

// The OLE DB connection-string form of one value: a value that could be read as
// more than itself (a ';', a leading quote, blanks at either end) comes back
// enclosed in quotes; any other value comes back unchanged.
QString quoteConnectionValue(const QString &value);
