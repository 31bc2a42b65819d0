// The OLE DB connection-string parser (ConnectionTerms::parse) over any text.
// Besides the sanitizers, the promises held:
// - what it reads, written back the way the settings write a connection
//   string (quoteConnectionValue), reads back the same, term by term, the
//   password included;
// - a refusal never repeats the string: a password term, whatever stands
//   around it, never shows in the error.
//
// Input: the text; or, with NUL bytes, the text before a password term, the
// password and the text after it.

#include "FuzzInput.h"
#include "db/ConnectionTerms.h"
#include "db/DbError.h"
#include "settings/ConnectionString.h"

namespace {

// The password the terms carry; every login asks for it anew.
std::string passwordOf(const ConnectionTerms &terms, const std::string &detail)
{
    FUZZ_CHECK(static_cast<bool>(terms.password), "the terms carry a password", detail);
    return terms.password().text();
}

std::string written(const ConnectionTerms &s)
{
    return "Provider=" + quoteConnectionValue(s.provider) +
           ";Password=" + quoteConnectionValue(passwordOf(s, {})) +
           ";Persist Security Info=True;User ID=" + quoteConnectionValue(s.userId) +
           ";Initial Catalog=" + quoteConnectionValue(s.initialCatalog) +
           ";Data Source=" + quoteConnectionValue(s.dataSource);
}

void readsBackAsWritten(const ConnectionTerms &first)
{
    const std::string text = written(first);
    try {
        const ConnectionTerms again = ConnectionTerms::parse(text);
        const std::string detail = fuzz::spelled(text);
        FUZZ_CHECK(again.provider == first.provider, "the provider reads back", detail);
        FUZZ_CHECK(passwordOf(again, detail) == passwordOf(first, detail),
                   "the password reads back", detail);
        FUZZ_CHECK(again.userId == first.userId, "the login name reads back", detail);
        FUZZ_CHECK(again.initialCatalog == first.initialCatalog, "the catalog reads back", detail);
        FUZZ_CHECK(again.dataSource == first.dataSource, "the server reads back", detail);
    } catch (const DbError &e) {
        fuzz::broken("a written connection string reads back",
                     fuzz::spelled(text) + '\n' + e.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        readsBackAsWritten(ConnectionTerms::parse(
            fuzz::text(std::string_view(reinterpret_cast<const char *>(data), size))));
    } catch (const DbError &) {
        // Refusing a malformed string is its right.
    }

    const std::vector<std::string> parts = fuzz::fields(data, size, 3);
    // Marked, so that no fixed word of an error text can equal it by chance.
    const std::string secret = "\x01" + parts[1] + "\x02";
    if (parts[0].find(secret) != std::string::npos || parts[2].find(secret) != std::string::npos)
        return 0;
    const std::string text = parts[0] + "Password=" + quoteConnectionValue(secret) + ';' + parts[2];
    try {
        readsBackAsWritten(ConnectionTerms::parse(text));
    } catch (const DbError &e) {
        FUZZ_CHECK(e.message().find(secret) == std::string::npos,
                   "a refusal never shows the password", fuzz::spelled(text) + '\n' + e.message());
    }
    return 0;
}
