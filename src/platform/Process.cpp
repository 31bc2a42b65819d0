/*
 * Judges a locale name by its codeset alone, and clears FreeTDS's dump variables from the
 * environment.
 */
#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

// What every platform reads alike.
namespace Process {

bool namesUtf8(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    std::string_view name = locale.substr(0, locale.find('@'));
    // With the modifier cut off, "de_DE.UTF-8@euro" leaves "UTF-8" after the dot; a bare "C" has
    // no dot and counts as not UTF-8.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string codeset(name.substr(dot + 1));
    // Lowered by hand for ASCII, as tolower() would follow the current locale.
    for (char &c : codeset)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return codeset == "utf-8" || codeset == "utf8";
}

void turnOffFreeTdsDump()
{
    for (const char *variable : {"TDSDUMP", "TDSDUMPCONFIG"}) {
        if (!std::getenv(variable))
            continue;
        std::fprintf(stderr,
                     "%s is set: FreeTDS's dump is turned off for this tool, whose logins carry "
                     "a password.\n",
                     variable);
#ifdef _WIN32
        // On Windows an empty value removes the variable.
        _putenv_s(variable, "");
#else
        unsetenv(variable);
#endif
    }
}

} // namespace Process
