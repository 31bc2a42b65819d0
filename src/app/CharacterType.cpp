#include "app/CharacterType.h"

#include <QtGlobal>

namespace {

// The categories besides the character type, POSIX's and the GNU C library's.
constexpr const char *otherCategories[] = {
    "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",       "LC_NUMERIC",
    "LC_TIME",    "LC_ADDRESS",  "LC_IDENTIFICATION", "LC_MEASUREMENT",
    "LC_NAME",    "LC_PAPER",    "LC_TELEPHONE",
};

// The character type's locale as the C library takes it from the
// environment: the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty; none is the C locale.
QByteArray characterTypeLocale()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

} // namespace

bool namesUtf8(const QByteArray &locale)
{
    // language[_territory][.codeset][@modifier]
    QByteArray name = locale;
    const qsizetype at = name.indexOf('@');
    if (at >= 0)
        name.truncate(at);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QByteArray codeset = name.mid(dot + 1).toLower();
    return codeset == "utf-8" || codeset == "utf8";
}

void useUtf8CharacterType()
{
    if (namesUtf8(characterTypeLocale()))
        return;
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty()) {
        // LC_ALL would win over LC_CTYPE: its locale goes to every other
        // category by name instead.
        for (const char *category : otherCategories)
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_CTYPE", QByteArrayLiteral("C.UTF-8"));
}
