#pragma once

#include <string>

// The driver's own description of a failure: each record once, the driver's
// generic "Unable to connect to data source" dropped before the record with
// the reason, no trailing blanks and full stops, and the value of every
// connection term that names a password ("PWD=...", "Password=...", however
// quoted) replaced by "****". `secret` is the password the connection was
// given, so that its quoted forms are recognised whole (empty once the login
// is over). `diagnostics` is the text of the driver's diagnostic records,
// joined by blanks.
std::string driverErrorText(const std::string &diagnostics, const std::string &secret);

// The same for a text already taken from the driver.
std::string cleanDriverText(std::string text, const std::string &secret);
