#pragma once

#include <QString>

class QSqlError;

// Qt's ODBC driver reports failed statements on the warning channel as well
// as in its errors. The user learns of failures through exceptions only, so
// these lines are dropped; every other message goes to the handler that was
// installed before. Safe to call many times.
void silenceSqlDriverWarnings();

// The driver's own description of a failure, without the trailing blanks and
// full stops, and with `secret` blotted out wherever the driver repeated it
// (secrets shorter than four characters would blot out ordinary words).
QString driverErrorText(const QSqlError &error, const QString &secret);

// The same for a text already taken from the driver.
QString cleanDriverText(QString text, const QString &secret);
