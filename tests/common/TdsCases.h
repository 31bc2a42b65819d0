#pragma once

#include "TdsEndpoint.h"
#include "db/FreeTdsBraces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the tests of the SQL Server path share: the logins a connection text
// could misread, the users a run is given and what its rows must carry.
namespace TdsCases {

// A login as it stands in the settings file, and what must arrive.
struct Login
{
    const char *tag;
    QByteArray userInFile;
    QByteArray passwordInFile;
    QString user;
    QString password;
};

// Login names and passwords with every character a connection text gives a
// meaning to (';', '=', braces, quotes, blanks at the ends), Persian letters,
// and whole terms hidden in a value.
QList<Login> hostileLogins();

// The test data of hostileLogins(): the columns userInFile, passwordInFile,
// user, password and refusedSetting, a row each. A FreeTDS that reads braces
// as they stand cannot carry "};": such a login has the setting it must be
// refused by, "(UserName)" or "(Password)"; the others have none.
void addHostileLoginRows(FreeTdsBraces braces);

// Ids in descending order, so that the order of arrival cannot come from sorting.
QList<qint32> descendingIds(int count);

// "COMMIT" and "ROLLBACK", in order, whether asked by a transaction manager
// request or by a batch's statement.
QStringList transactionEnds(const QList<TdsStatement> &statements);

// Every value of one row as the seeding writes it, but its userid; empty
// when they all are right, else what differs.
QString differencesFromTheObject(const TdsInsert &row);

// Text in brackets, with control characters as \xNN, so that what differs
// shows in a comparison.
QString printable(const QString &text);

} // namespace TdsCases
