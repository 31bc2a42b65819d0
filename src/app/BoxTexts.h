#pragma once

#include <QString>

// The text of the exception box: the message, with a "." appended unless it is
// empty or its last character's code is at most that of "." (so "!", ".", ")",
// a blank, a comma or a quotation mark keep their end).
QString exceptionBoxText(const QString &message);

// The last-resort box after a failure while the window is being built:
// "Exception <kind> in module <module> at <address>.\n<message>.\n"
QString startupErrorText(const QString &kind, const QString &module, quintptr address,
                         const QString &message);
