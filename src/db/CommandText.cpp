/*
 * Rewrites statement text from colon markers to '?' in one pass, adding a name to `markers` for
 * each '?' it puts in, so that the two stay in step by position.
 */
#include "db/CommandText.h"

#include "base/Text.h"

namespace {

bool endsName(char c)
{
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

bool isQuote(char c)
{
    return c == '\'' || c == '"' || c == '`';
}

} // namespace

CommandText parseCommandText(std::string_view text)
{
    CommandText result;
    result.sql.reserve(text.size());
    char quote = 0; // the quote that opened the literal we are in, if any
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (quote != 0) {
            // A doubled quote closes the literal and opens it again at once, so 'it''s :x' holds
            // no marker.
            if (c == quote)
                quote = 0;
            result.sql += c;
            continue;
        }
        if (isQuote(c)) {
            quote = c;
            result.sql += c;
            continue;
        }
        if (c != ':') {
            result.sql += c;
            continue;
        }
        if (i + 1 < n && text[i + 1] == ':') {
            result.sql += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && !endsName(text[end]))
            ++end;
        if (end == i + 1) {
            result.sql += c;
            continue;
        }
        result.markers.emplace_back(text.substr(i + 1, end - i - 1));
        result.sql += '?';
        // The loop's ++i then lands on the character that ended the name: in "(:id)" end is 4, i
        // becomes 3, and ')' is copied next.
        i = end - 1;
    }
    return result;
}

bool sameParameterName(std::string_view a, std::string_view b)
{
    return Text::equalsIgnoringCase(a, b);
}
