#pragma once

#include <string>
#include <string_view>
#include <vector>

// A statement text with its ":name" markers turned into '?' for positional
// binding. `markers` holds the names in text order; a name may occur twice.
struct CommandText
{
    std::string sql;
    std::vector<std::string> markers;

    friend bool operator==(const CommandText &, const CommandText &) = default;
};

// A marker is a colon and a name; the name ends at a space, comma, semicolon,
// closing parenthesis, CR, LF or the end of the text. Text in apostrophes,
// double quotes or backquotes holds no markers, and "::" stands for one colon.
// A colon with no name after it is kept as it is.
CommandText parseCommandText(std::string_view text);

// Parameter names compare like this everywhere: ASCII letters ignoring case,
// everything else exactly.
bool sameParameterName(std::string_view a, std::string_view b);
