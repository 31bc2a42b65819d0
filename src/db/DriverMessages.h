#pragma once

#include <QString>

// The driver's own description of a failure: each record once, the driver's
// generic "Unable to connect to data source" dropped before the record with
// the reason, no trailing blanks and full stops, and the value of every
// connection term that names a password ("PWD=...", "Password=...", however
// quoted) replaced by "****". `secret` is the password the connection was
// given, so that its quoted forms are recognised whole. `diagnostics` is the
// text of the driver's diagnostic records, joined by blanks.
QString driverErrorText(const QString &diagnostics, const QString &secret);

// The same for a text already taken from the driver.
QString cleanDriverText(QString text, const QString &secret);
