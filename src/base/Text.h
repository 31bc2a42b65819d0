#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers of the core, on UTF-8 text.
namespace Text {

// ASCII letters compared ignoring case, every other byte exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view start);
bool containsIgnoringCase(std::string_view text, std::string_view part);
std::string asciiLower(std::string_view text);

// Without the ASCII blanks (space, tab, CR, LF, vertical tab, form feed) at its ends.
std::string_view trimmed(std::string_view text);
// The same with the caller's own idea of a blank byte.
std::string_view trimmed(std::string_view text, bool (*isBlank)(char));

std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string> &parts, std::string_view separator);

// Every `from` in `text` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to);

} // namespace Text
