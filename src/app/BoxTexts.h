#pragma once

#include <cstdint>
#include <string>

// The text of the exception box: the message, with a "." appended unless it is
// empty or its last character's code is at most that of "." (so "!", ".", ")",
// a blank, a comma or a quotation mark keep their end).
std::string exceptionBoxText(const std::string &message);

// The last-resort box after a failure while the window is being built:
// "Exception <kind> in module <module> at <address>.\n<message>.\n"
std::string startupErrorText(const std::string &kind, const std::string &module,
                             std::uintptr_t address, const std::string &message);
