#include "settings/Settings.h"

#include "settings/IniFile.h"

namespace {

// The profile reader's buffer holds 2,048 characters including the final NUL.
constexpr qsizetype maxValueLength = 2047;

QString cutToReaderLimit(QString value)
{
    if (value.size() <= maxValueLength)
        return value;
    qsizetype length = maxValueLength;
    // Never leave half of a surrogate pair at the end.
    if (value.at(length - 1).isHighSurrogate())
        --length;
    value.truncate(length);
    return value;
}

} // namespace

QString ReadIniValue(const QString &fileName, const QString &name)
{
    return cutToReaderLimit(IniFile(fileName).value(name, name).value_or(QString()));
}
