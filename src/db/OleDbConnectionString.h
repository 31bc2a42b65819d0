#pragma once

#include <QString>

// The terms of an OLE DB connection string that this tool acts on. Other
// terms ("Persist Security Info" and the like) are accepted and ignored.
struct OleDbConnectionString
{
    QString provider; // as written; "SQLOLEDB" when the string names none
    QString password;
    QString userId;
    QString initialCatalog;
    QString dataSource;

    // Throws DbError on a malformed string or a provider other than SQLOLEDB.
    // The message never repeats the string: it may hold the password.
    static OleDbConnectionString parse(const QString &text);
};
