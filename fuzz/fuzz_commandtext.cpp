// The statement-marker parser over any text. Besides the sanitizers it holds
// the parser to what its header promises: every marker becomes one '?', a
// marker's name is never empty and never holds a character that ends a name,
// and nothing but "::" and the markers changes the text.

#include "FuzzInput.h"
#include "db/CommandText.h"

#include <algorithm>

namespace {

bool endsName(char c)
{
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

bool sameAsciiCaseFolded(const std::string &name)
{
    std::string upper = name;
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    }
    return sameParameterName(name, upper) && sameParameterName(upper, name);
}

std::size_t countOf(std::string_view text, char c)
{
    return std::size_t(std::count(text.begin(), text.end(), c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text =
        fuzz::text(std::string_view(reinterpret_cast<const char *>(data), size));
    const CommandText parsed = parseCommandText(text);

    std::size_t questionMarksInNames = 0;
    for (const std::string &name : parsed.markers)
        questionMarksInNames += countOf(name, '?');
    FUZZ_CHECK(countOf(parsed.sql, '?') ==
                   countOf(text, '?') - questionMarksInNames + parsed.markers.size(),
               "each marker becomes one '?' and no other '?' appears", fuzz::spelled(text));
    FUZZ_CHECK(parsed.sql.size() <= text.size(), "the statement never grows", fuzz::spelled(text));
    for (const std::string &name : parsed.markers) {
        FUZZ_CHECK(!name.empty(), "a marker has a name", fuzz::spelled(text));
        FUZZ_CHECK(!name.starts_with(':'), "\"::\" is a colon, not a marker", fuzz::spelled(text));
        for (const char c : name)
            FUZZ_CHECK(!endsName(c), "a name ends at its terminator", fuzz::spelled(name));
        FUZZ_CHECK(text.find(':' + name) != std::string::npos, "a marker's name is in the text",
                   fuzz::spelled(name));
        FUZZ_CHECK(sameAsciiCaseFolded(name), "a name matches itself in other ASCII case",
                   fuzz::spelled(name));
    }

    // The other way: names cut from the same text, each put in a statement
    // as a marker, come back in order, each as written.
    std::vector<std::string> names;
    std::string name;
    for (const char c : text + ' ') {
        if (!endsName(c)) {
            name += c;
            continue;
        }
        if (!name.empty() && !name.starts_with(':'))
            names.push_back(name);
        name.clear();
    }
    std::string statement = "insert into T values(";
    for (const std::string &n : names)
        statement += ':' + n + ", ";
    statement += ')';
    FUZZ_CHECK(parseCommandText(statement).markers == names, "every marker is found as written",
               fuzz::spelled(statement));
    return 0;
}
