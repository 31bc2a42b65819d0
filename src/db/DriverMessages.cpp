#include "db/DriverMessages.h"

#include "base/Text.h"

#include <algorithm>
#include <vector>

namespace {

const std::string blotted = "****";

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A byte of a word: an ASCII letter, digit or '_', or any byte of a
// character beyond ASCII (a letter of another script).
bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           u == '_' || u >= 0x80;
}

// "[FreeTDS][SQL Server]Unable to connect to data source" and the like: a
// record that says only that the connection failed; FreeTDS gives it before
// the record with the server's own reason.
bool isGenericConnectRecord(std::string_view record)
{
    std::size_t at = 0;
    while (at < record.size() && record[at] == '[') {
        const std::size_t close = record.find(']', at);
        if (close == std::string_view::npos)
            return false;
        at = close + 1;
    }
    constexpr std::string_view generic = "Unable to connect to data source";
    if (!Text::startsWithIgnoringCase(record.substr(at), generic))
        return false;
    for (std::size_t i = at + generic.size(); i < record.size(); ++i) {
        if (isWordByte(record[i]))
            return false;
    }
    return true;
}

// How long the value that starts at `from` is, when nothing is known of it:
// a braced value up to its closing brace ("}}" inside stands for '}'), a
// quoted one up to its closing quote, any other up to the next ';' or line end.
std::size_t echoedValueLength(const std::string &text, std::size_t from)
{
    if (from >= text.size())
        return 0;
    const char open = text[from];
    const char close = open == '{' ? '}' : open;
    if (open == '{' || open == '"' || open == '\'') {
        for (std::size_t i = from + 1; i < text.size(); ++i) {
            if (text[i] != close)
                continue;
            if (i + 1 < text.size() && text[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1 - from;
        }
        return text.size() - from;
    }
    std::size_t i = from;
    while (i < text.size() && text[i] != ';' && text[i] != '\n' && text[i] != '\r')
        ++i;
    return i - from;
}

// The forms in which `secret` may stand after "PWD=" in a text a driver
// echoed, longest first: as this tool quotes it for each driver, and bare.
std::vector<std::string> echoedForms(const std::string &secret)
{
    std::vector<std::string> forms{"{" + Text::replaced(secret, "}", "}}") + "}",
                                   "{" + secret + "}",
                                   "\"" + Text::replaced(secret, "\"", "\"\"") + "\"",
                                   "'" + Text::replaced(secret, "'", "''") + "'", secret};
    std::stable_sort(forms.begin(), forms.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return forms;
}

// An ASCII letter, digit or '_'.
bool isAsciiWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the next term that names a password begins at or after `from`
// ("pwd" or "password", any case, not the end of a longer ASCII word, then
// blanks, '=' and blanks), and where its value begins. Only an ASCII word
// before the key makes it part of a longer one ("OLDPWD="): a character
// beyond ASCII may be no letter at all (a no-break space, a quotation mark,
// U+FFFD), and taking it for one would leave the value there for all to
// read; a term after a letter of another script is blotted out all the same.
bool findPasswordTerm(const std::string &text, std::size_t from, std::size_t &valueStart)
{
    for (std::size_t at = from; at < text.size(); ++at) {
        if (at > 0 && isAsciiWordByte(text[at - 1]))
            continue;
        for (const std::string_view name : {std::string_view("password"), std::string_view("pwd")}) {
            if (!Text::startsWithIgnoringCase(std::string_view(text).substr(at), name))
                continue;
            std::size_t i = at + name.size();
            while (i < text.size() && isAsciiSpace(text[i]))
                ++i;
            if (i >= text.size() || text[i] != '=')
                continue;
            ++i;
            while (i < text.size() && isAsciiSpace(text[i]))
                ++i;
            valueStart = i;
            return true;
        }
    }
    return false;
}

// Drivers quote connection terms back now and then ("PWD=...", "Password=...").
// The value of every such term goes, whatever its quoting; every other word
// stays, even where it happens to equal the password: blotting those out
// would show where the password's letters are.
std::string withoutEchoedPasswords(std::string text, const std::string &secret)
{
    const std::vector<std::string> forms = echoedForms(secret);
    std::size_t from = 0;
    std::size_t valueStart = 0;
    while (findPasswordTerm(text, from, valueStart)) {
        std::size_t length = std::string::npos;
        for (const std::string &form : forms) {
            if (!secret.empty() && text.compare(valueStart, form.size(), form) == 0) {
                length = form.size();
                break;
            }
        }
        if (length == std::string::npos)
            length = echoedValueLength(text, valueStart);
        text.replace(valueStart, length, blotted);
        from = valueStart + blotted.size();
    }
    return text;
}

// The records, each starting with "[driver]", as the driver joined them with blanks.
std::vector<std::string> recordsOf(const std::string &text)
{
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isAsciiSpace(text[i]))
            continue;
        std::size_t j = i;
        while (j < text.size() && isAsciiSpace(text[j]))
            ++j;
        if (j < text.size() && text[j] == '[') {
            records.push_back(text.substr(start, i - start));
            start = j;
            i = j;
        }
    }
    records.push_back(text.substr(start));
    return records;
}

} // namespace

// Drivers repeat a record now and then (FreeTDS gives "Unable to connect"
// twice); the records come joined by blanks, each starting with "[driver]".
// The records are kept once each, and the driver's generic "Unable to connect
// to data source" goes when a record with the reason follows it.
std::string withoutRepeatedRecords(const std::string &text)
{
    const std::vector<std::string> records = recordsOf(text);
    std::vector<std::string> kept;
    for (const std::string &record : records) {
        if (std::find(kept.begin(), kept.end(), record) == kept.end())
            kept.push_back(record);
    }
    if (kept.size() > 1) {
        std::erase_if(kept, [](const std::string &r) { return isGenericConnectRecord(r); });
        if (kept.empty())
            kept.push_back(records.front());
    }
    return kept.size() == records.size() ? text : Text::join(kept, " ");
}

std::string cleanDriverText(std::string text, const std::string &secret)
{
    // The password goes first: a record dropped as generic could otherwise
    // take the start of an echoed term with it and leave the rest of the
    // value, glued to the text before, for all to read.
    text = withoutRepeatedRecords(withoutEchoedPasswords(std::move(text), secret));
    while (!text.empty() && (isAsciiSpace(text.back()) || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string driverErrorText(const std::string &diagnostics, const std::string &secret)
{
    const std::string text(Text::trimmed(diagnostics));
    if (text.empty())
        return "The database driver reported a failure without describing it";
    return cleanDriverText(text, secret);
}
