#pragma once

#include <QString>

// Reads the value whose section and key are both `name`; the empty text when the
// file, the section or the key is missing. At most 2,047 characters.
QString ReadIniValue(const QString &fileName, const QString &name);
