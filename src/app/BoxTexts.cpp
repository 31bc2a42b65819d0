#include "app/BoxTexts.h"

#include <cstdio>

std::string exceptionBoxText(const std::string &message)
{
    // The last byte of a character beyond ASCII is always above '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

std::string startupErrorText(const std::string &kind, const std::string &module,
                             std::uintptr_t address, const std::string &message)
{
    std::string text = message;
    if (text.empty() || text.back() != '.')
        text += '.';
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(address & 0xFFFFFFFFu));
    return "Exception " + kind + " in module " + module + " at " + hex + ".\n" + text + "\n";
}
