/*
 * Reads a connection string with a cursor that only moves forward, one term per round: key(),
 * value(), then skipSeparator(). Known names are brought to one spelling and collected in a map,
 * from which parse() checks the provider and fills the result. Malformed text ends in a DbError
 * that says what kind of mistake it is without quoting the text.
 */
#include "db/ConnectionTerms.h"

#include "base/Text.h"
#include "db/DbError.h"
#include "platform/WipeMemory.h"

#include <map>
#include <memory>

namespace {

// Callers pass fixed wording, never a piece of the string, which may hold the password. Being
// noreturn, it lets them go on as if the check had passed.
[[noreturn]] void malformed(const std::string &why)
{
    throw DbError("The connection string is malformed: " + why);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Reader
{
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // There is no bounds check here, so atEnd() has to be tested first; quotedValue() relies on
    // value() having done so.
    char peek() const { return text[pos]; }
    void skipBlanks()
    {
        while (!atEnd() && isSpace(peek()))
            ++pos;
    }

    // Returns an empty key only for a blank stretch, as between the semicolons of ";;" or after
    // the last one, and then stops at the ';' or the end. Otherwise the cursor is left just past
    // the '='.
    std::string key()
    {
        const std::size_t start = pos;
        while (!atEnd() && peek() != '=' && peek() != ';')
            ++pos;
        if (atEnd() || peek() == ';') {
            if (Text::trimmed(text.substr(start, pos - start)).empty())
                return {};
            malformed("a term has no '='");
        }
        const std::string k(Text::trimmed(text.substr(start, pos - start)));
        ++pos; // '='
        if (k.empty())
            malformed("a term has no name before its '='");
        return k;
    }

    std::string value()
    {
        skipBlanks();
        if (!atEnd() && (peek() == '"' || peek() == '\''))
            return quotedValue();
        // A quote counts only as the first character: a'b is taken as it stands. The cursor stops
        // at the ';', which skipSeparator() takes.
        const std::size_t start = pos;
        while (!atEnd() && peek() != ';')
            ++pos;
        return std::string(Text::trimmed(text.substr(start, pos - start)));
    }

    // Semicolons, equals signs, blanks and the other kind of quote are ordinary characters in
    // here, and the value is not trimmed.
    std::string quotedValue()
    {
        const char quote = peek();
        ++pos;
        std::string v;
        for (;;) {
            if (atEnd())
                malformed("a quoted value has no closing quote");
            const char c = peek();
            ++pos;
            if (c != quote) {
                v += c;
                continue;
            }
            // A doubled quote stands for one: 'it''s' gives it's. A single one ends the value.
            if (!atEnd() && peek() == quote) {
                v += c;
                ++pos;
                continue;
            }
            break;
        }
        skipBlanks();
        if (!atEnd() && peek() != ';')
            malformed("text follows a quoted value before the next ';'");
        return v;
    }

    void skipSeparator()
    {
        if (!atEnd() && peek() == ';')
            ++pos;
    }
};

// OLE DB and ADO accept these other spellings of the same terms.
std::string canonicalKey(const std::string &key)
{
    static const std::map<std::string, std::string> keys{
        {"provider", "provider"},
        {"password", "password"},
        {"pwd", "password"},
        {"user id", "user id"},
        {"uid", "user id"},
        {"initial catalog", "initial catalog"},
        {"database", "initial catalog"},
        {"data source", "data source"},
        {"server", "data source"},
        {"address", "data source"},
        {"addr", "data source"},
        {"network address", "data source"},
    };
    // An empty result means a term this tool does not act on, which parse() drops. "PWD" is looked
    // up as "pwd" and gives "password".
    const auto found = keys.find(Text::asciiLower(key));
    return found == keys.end() ? std::string() : found->second;
}

bool isSupportedProvider(const std::string &provider)
{
    return Text::equalsIgnoringCase(provider, "SQLOLEDB") ||
           Text::equalsIgnoringCase(provider, "SQLOLEDB.1");
}

// A provider's name is a word or two with dots and digits ("SQLOLEDB.1",
// "SQLNCLI11"). Anything else came from a quoted value that may have taken in
// the terms after it, the password among them, so it is not repeated.
bool isShowableProviderName(const std::string &provider)
{
    constexpr std::size_t longestShown = 64;
    if (provider.size() > longestShown)
        return false;
    for (const char c : provider) {
        // A name such as "X;Password=y" fails on its ';', so the message leaves it out.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '.' && c != '_' && c != '-' && c != ' ')
            return false;
    }
    return true;
}

} // namespace

ConnectionTerms ConnectionTerms::parse(std::string_view text)
{
    std::map<std::string, std::string> terms;
    Reader r{text};
    // Each round moves the cursor on, past an '=' or a ';' or to the end, so the loop ends.
    while (!r.atEnd()) {
        const std::string key = r.key();
        if (key.empty()) {
            r.skipSeparator();
            continue;
        }
        std::string value = r.value();
        r.skipSeparator();
        const std::string canonical = canonicalKey(key);
        // The last spelling wins: "Server=a;Database=d;Data Source=b" leaves b as the data source.
        if (!canonical.empty())
            terms[canonical] = std::move(value);
    }

    ConnectionTerms result;
    // Looking up a term that was not given yields an empty string, so a missing provider and an
    // empty one both get the default.
    result.provider = terms["provider"];
    if (result.provider.empty())
        result.provider = "SQLOLEDB";
    if (!isSupportedProvider(result.provider) && !isShowableProviderName(result.provider))
        throw DbError("The provider the connection string names is not supported; this tool "
                      "reaches SQL Server only through SQLOLEDB");
    if (!isSupportedProvider(result.provider))
        throw DbError("Provider '" + result.provider +
                      "' is not supported; this tool reaches SQL Server only through SQLOLEDB");
    // The string was the caller's: its password is kept with the terms, for
    // every login they make, in one Secret shared by the copies.
    std::string &given = terms["password"];
    // The Secret is built first, because the wipe overwrites the text it is made from.
    auto password = std::make_shared<Secret>(given);
    wipeMemory(given.data(), given.capacity());
    // Each call makes a Secret of its own, so a login can drop it while the shared one stays for
    // the next.
    result.password = [password] { return Secret(password->text()); };
    result.userId = terms["user id"];
    result.initialCatalog = terms["initial catalog"];
    result.dataSource = terms["data source"];
    return result;
}
