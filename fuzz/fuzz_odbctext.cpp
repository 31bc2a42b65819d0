// The ODBC connection text builder, as a round trip: settings of any text are
// built into the connection text for a driver, and the text is read back the
// way that driver reads it. Every value must come back exactly and nothing
// else may appear in the text: the terms are those of the same settings with
// harmless values (a password that opens a term of its own would steer the
// connection). Or the builder must refuse the settings.
//
// The product has no reader for these texts (the drivers read them), so the
// readers are here, one per rule, as the drivers were measured to read them
// (tests/db: psqlODBC against PostgreSQL, FreeTDS against the TDS endpoint;
// Microsoft's driver from its documentation):
// - the ODBC rule (Microsoft's drivers, unixODBC, FreeTDS from 1.3.21 on,
//   others): terms split at ';'; a value that starts with '{' runs to its
//   closing '}', "}}" standing for one '}', and a ';' or the end must follow it;
// - FreeTDS before 1.3.21: the same split, but a value that starts with '{'
//   runs to the first '}' that a ';' or the end follows, and "}}" stays two
//   braces;
// - psqlODBC: split as by the ODBC rule; PWD, DATABASE and pqopt lose their
//   braces ("}}" as '}'), UID keeps what it was given, braces and all; pqopt
//   holds libpq settings: key=value, blank separated, a value in apostrophes
//   with '\' escaping the next character.
// For FreeTDS the builder is told the driver's rule, or that it is not known:
// then the text must come back alike by both rules.
//
// Input: NUL-separated fields: a text whose first character picks the driver
// and target (and for FreeTDS its rule for braces), then the password, the
// login name, the catalog and the data source (a data source name or a
// server address).

#include "FuzzInput.h"
#include "base/Text.h"
#include "db/DbError.h"
#include "db/OdbcConnectText.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Rule { Odbc, FreeTdsAsTheyStand, PsqlOdbc };

struct Term
{
    std::string key;
    std::string value;
};

using Terms = std::vector<Term>;

// One term's value from `at` on; moves `at` past it. Nothing when the text is
// malformed by the rule.
std::optional<std::string> readValue(std::string_view text, std::size_t &at, Rule rule,
                                     bool keepBraces)
{
    const std::size_t start = at;
    if (at >= text.size() || text[at] != '{') {
        while (at < text.size() && text[at] != ';')
            ++at;
        return std::string(text.substr(start, at - start));
    }
    if (rule == Rule::FreeTdsAsTheyStand) {
        for (std::size_t k = start + 1; k < text.size(); ++k) {
            if (text[k] == '}' && (k + 1 == text.size() || text[k + 1] == ';')) {
                at = k + 1;
                return std::string(text.substr(start + 1, k - start - 1));
            }
        }
        return std::nullopt;
    }
    std::string value;
    for (std::size_t k = start + 1; k < text.size(); ++k) {
        if (text[k] != '}') {
            value += text[k];
            continue;
        }
        if (k + 1 < text.size() && text[k + 1] == '}') {
            value += '}';
            ++k;
            continue;
        }
        if (k + 1 < text.size() && text[k + 1] != ';')
            return std::nullopt;
        at = k + 1;
        if (keepBraces)
            return std::string(text.substr(start, at - start));
        return value;
    }
    return std::nullopt;
}

std::optional<Terms> readTerms(std::string_view text, Rule rule)
{
    Terms terms;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ';') {
            ++at;
            continue;
        }
        const std::size_t keyStart = at;
        while (at < text.size() && text[at] != '=' && text[at] != ';')
            ++at;
        if (at >= text.size() || text[at] != '=')
            return std::nullopt; // a term without '='
        const std::string key(text.substr(keyStart, at - keyStart));
        ++at;
        const bool keepBraces = rule == Rule::PsqlOdbc && Text::equalsIgnoringCase(key, "UID");
        const std::optional<std::string> value = readValue(text, at, rule, keepBraces);
        if (!value)
            return std::nullopt;
        terms.push_back({key, *value});
    }
    return terms;
}

// libpq's blanks: isspace() in the C locale.
bool isLibpqSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// libpq's connection settings, as psqlODBC hands its pqopt term on.
std::optional<Terms> readLibpqSettings(std::string_view text)
{
    Terms settings;
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isLibpqSpace(text[at]))
            ++at;
    };
    for (;;) {
        skipBlanks();
        if (at >= text.size())
            return settings;
        const std::size_t keyStart = at;
        while (at < text.size() && text[at] != '=' && !isLibpqSpace(text[at]))
            ++at;
        const std::string key(text.substr(keyStart, at - keyStart));
        skipBlanks();
        if (key.empty() || at >= text.size() || text[at] != '=')
            return std::nullopt;
        ++at;
        skipBlanks();
        std::string value;
        const bool quoted = at < text.size() && text[at] == '\'';
        if (quoted)
            ++at;
        for (;;) {
            if (at >= text.size()) {
                if (quoted)
                    return std::nullopt;
                break;
            }
            const char c = text[at];
            if (quoted ? c == '\'' : isLibpqSpace(c))
                break;
            if (c == '\\' && at + 1 < text.size())
                ++at;
            value += text[at];
            ++at;
        }
        if (quoted)
            ++at;
        settings.push_back({key, value});
    }
}

// The one value of `key`; a key given twice is a finding of its own.
std::optional<std::string> only(const Terms &terms, const std::string &key, const std::string &text)
{
    std::optional<std::string> found;
    for (const Term &t : terms) {
        if (!Text::equalsIgnoringCase(t.key, key))
            continue;
        FUZZ_CHECK(!found, "no term appears twice", key + ' ' + fuzz::spelled(text));
        found = t.value;
    }
    return found;
}

struct Scenario
{
    const char *dataSourceDriver; // nullptr: a server address
    std::vector<std::string> drivers;
    std::map<std::string, std::string> dataSourceSettings = {};
};

const std::vector<Scenario> kScenarios{
    {"PostgreSQL Unicode", {}},
    {"PostgreSQL ANSI", {}, {{"pqopt", "sslmode=require"}, {"commlog", "1"}}},
    {"FreeTDS", {}},
    {"ODBC Driver 18 for SQL Server", {}},
    {"SQLite3", {}},
    {"Some Other Driver", {}},
    {nullptr, {"FreeTDS"}},
    {nullptr, {"FreeTDS", "ODBC Driver 18 for SQL Server"}},
};

// The rules by which the driver may read the text: for FreeTDS of an
// unknown release, both of FreeTDS's.
std::vector<Rule> rulesOf(OdbcDriverFamily family, FreeTdsBraces braces)
{
    switch (family) {
    case OdbcDriverFamily::FreeTds:
        switch (braces) {
        case FreeTdsBraces::AsTheyStand:
            return {Rule::FreeTdsAsTheyStand};
        case FreeTdsBraces::Doubled:
            return {Rule::Odbc};
        case FreeTdsBraces::Unknown:
            break;
        }
        return {Rule::FreeTdsAsTheyStand, Rule::Odbc};
    case OdbcDriverFamily::PsqlOdbc:
        return {Rule::PsqlOdbc};
    case OdbcDriverFamily::Microsoft:
    case OdbcDriverFamily::Other:
        break;
    }
    return {Rule::Odbc};
}

// A refusal names the value but never shows it. Only a password holding a
// character that no fixed part of an error text holds can be looked for.
bool couldBeInAnyErrorText(const std::string &value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7e || u < 0x20 ||
            std::string_view("#$%&*+/<=>?@[]^_`|~!").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> upperKeys(const Terms &terms)
{
    std::vector<std::string> keys;
    for (const Term &t : terms) {
        std::string key = t.key;
        for (char &c : key) {
            if (c >= 'a' && c <= 'z')
                c = char(c - ('a' - 'A'));
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

void checkRoundTrip(const ConnectionTerms &settings, const std::string &password,
                    const OdbcTarget &target, const OdbcConnectText &built, Rule rule)
{
    const std::string text = built.text();
    const OdbcDriverFamily family = odbcDriverFamily(target.driver);
    const std::optional<Terms> terms = readTerms(text, rule);
    FUZZ_CHECK(terms.has_value(), "the driver can read the connection text", fuzz::spelled(text));

    // The same settings with harmless values give the terms the text must
    // have; a value that adds, drops or renames one steers the connection.
    ConnectionTerms harmless;
    harmless.provider = settings.provider;
    harmless.userId = "sa";
    harmless.initialCatalog = settings.initialCatalog.empty() ? "" : "cat";
    harmless.dataSource = settings.dataSource;
    const std::optional<Terms> expected =
        readTerms(odbcConnectText(harmless, "pw", target).text(), rule);
    FUZZ_CHECK(expected.has_value(), "the driver can read a plain connection text");
    const std::vector<std::string> keys = upperKeys(*terms);
    FUZZ_CHECK(keys == upperKeys(*expected), "no value opens a term of its own",
               Text::join(keys, ",") + '\n' + fuzz::spelled(text));

    if (target.isDataSource()) {
        FUZZ_CHECK(only(*terms, "DSN", text) == target.dataSource.name,
                   "the data source arrives exactly", fuzz::spelled(text));
        FUZZ_CHECK(!only(*terms, "DRIVER", text) && !only(*terms, "SERVER", text),
                   "a data source is named alone", fuzz::spelled(text));
    } else {
        FUZZ_CHECK(!only(*terms, "DSN", text), "a server address names no data source",
                   fuzz::spelled(text));
        FUZZ_CHECK(only(*terms, "DRIVER", text) == target.driver, "the driver arrives exactly",
                   fuzz::spelled(text));
        const SqlServerAddress &a = target.address;
        std::string server = a.host;
        if (!a.instance.empty())
            server += '\\' + a.instance;
        std::string port;
        if (family == OdbcDriverFamily::FreeTds) {
            if (a.port != 0 || a.instance.empty())
                port = std::to_string(a.port != 0 ? a.port : 1433);
        } else if (a.port != 0) {
            server += ',' + std::to_string(a.port);
        }
        FUZZ_CHECK(only(*terms, "SERVER", text) == server, "the server arrives exactly",
                   fuzz::spelled(text));
        FUZZ_CHECK(only(*terms, "PORT", text).value_or(std::string()) == port,
                   "the port arrives exactly", fuzz::spelled(text));
    }

    FUZZ_CHECK(only(*terms, "PWD", text) == password, "the password arrives exactly",
               fuzz::spelled(text));

    const std::optional<std::string> uid = only(*terms, "UID", text);
    FUZZ_CHECK(uid.has_value(), "the login name is given", fuzz::spelled(text));
    std::string login = *uid;
    if (const std::optional<std::string> pqopt = only(*terms, "pqopt", text)) {
        FUZZ_CHECK(rule == Rule::PsqlOdbc, "libpq settings only for psqlODBC", fuzz::spelled(text));
        const std::optional<Terms> libpq = readLibpqSettings(*pqopt);
        FUZZ_CHECK(libpq.has_value(), "libpq can read the pqopt term", fuzz::spelled(*pqopt));
        FUZZ_CHECK(only(*libpq, "application_name", *pqopt) == std::string(odbcApplicationName),
                   "the application name arrives exactly", fuzz::spelled(*pqopt));
        if (const std::optional<std::string> user = only(*libpq, "user", *pqopt)) {
            FUZZ_CHECK(uid->empty(), "one login name, not two", fuzz::spelled(text));
            login = *user;
        }
    }
    FUZZ_CHECK(login == settings.userId, "the login name arrives exactly", fuzz::spelled(text));

    const bool takesCatalog = !contains(target.driver, "SQLite");
    const std::optional<std::string> catalog = only(*terms, "DATABASE", text);
    if (takesCatalog && !settings.initialCatalog.empty())
        FUZZ_CHECK(catalog == settings.initialCatalog, "the catalog arrives exactly",
                   fuzz::spelled(text));
    else
        FUZZ_CHECK(!catalog, "no catalog where none goes", fuzz::spelled(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> parts = fuzz::fields(data, size, 5);
    // The first character, as one UTF-16 unit picked it before.
    const std::u16string pickText = Utf::toUtf16(parts[0]);
    const std::size_t pick = pickText.empty() ? 0 : std::size_t(pickText.front());
    const Scenario &scenario = kScenarios[pick % kScenarios.size()];
    const FreeTdsBraces braces = std::array{FreeTdsBraces::AsTheyStand, FreeTdsBraces::Doubled,
                                            FreeTdsBraces::Unknown}[(pick / kScenarios.size()) % 3];

    ConnectionTerms settings;
    settings.provider = "SQLOLEDB.1";
    const std::string password = parts[1];
    settings.password = [password] { return Secret(password); };
    settings.userId = parts[2];
    settings.initialCatalog = parts[3];
    settings.dataSource = parts[4];

    OdbcInventory inventory;
    inventory.drivers = scenario.drivers;
    if (scenario.dataSourceDriver) {
        // Named as the tool looks it up: without the blanks at its ends.
        if (Text::trimmed(settings.dataSource).empty())
            settings.dataSource = "LocalDB";
        inventory.dataSources.push_back({std::string(Text::trimmed(settings.dataSource)),
                                         scenario.dataSourceDriver, scenario.dataSourceSettings});
    }

    try {
        OdbcTarget target = OdbcTarget::find(settings, inventory);
        target.freeTdsBraces = braces;
        const OdbcConnectText built = odbcConnectText(settings, password, target);
        for (const Rule rule : rulesOf(odbcDriverFamily(target.driver), braces))
            checkRoundTrip(settings, password, target, built, rule);
    } catch (const DbError &e) {
        // A refusal of ServerName shows that setting, which is the
        // administrator's own and no secret: a login text that is also part
        // of it may show there.
        for (const std::string &value : {password, settings.userId})
            FUZZ_CHECK(Utf::toUtf16(value).size() < 3 || couldBeInAnyErrorText(value) ||
                           contains(settings.dataSource, value) || !contains(e.message(), value),
                       "a refusal never shows the login", e.message());
    }
    return 0;
}
