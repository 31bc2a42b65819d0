#include "platform/Process.h"

#include <string>

// What every platform reads alike.
namespace Process {

bool namesUtf8(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    std::string_view name = locale.substr(0, locale.find('@'));
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string codeset(name.substr(dot + 1));
    for (char &c : codeset)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return codeset == "utf-8" || codeset == "utf8";
}

} // namespace Process
