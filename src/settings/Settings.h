#pragma once

#include <QString>

// Reads the value whose section and key are both `name`; the empty text when the
// file, the section or the key is missing. At most 2,047 characters.
QString ReadIniValue(const QString &fileName, const QString &name);

// "Provider=SQLOLEDB.1;Password=...;Persist Security Info=True;User ID=...;Initial
// Catalog=<catalog>;Data Source=..."
QString BuildConnectionString(const QString &fileName, const QString &catalog);

// The OLE DB connection-string form of one value: a value that could be read as
// more than itself (a ';', a leading quote, blanks at either end) comes back
// enclosed in quotes; any other value comes back unchanged.
QString quoteConnectionValue(const QString &value);
