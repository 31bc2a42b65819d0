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
#include "db/DbError.h"
#include "db/OdbcConnectText.h"

#include <array>
#include <optional>

namespace {

enum class Rule { Odbc, FreeTdsAsTheyStand, PsqlOdbc };

struct Term
{
    QString key;
    QString value;
};

// One term's value from `at` on; moves `at` past it. Nothing when the text is
// malformed by the rule.
std::optional<QString> readValue(QStringView text, qsizetype &at, Rule rule, bool keepBraces)
{
    const qsizetype start = at;
    if (at >= text.size() || text[at] != u'{') {
        while (at < text.size() && text[at] != u';')
            ++at;
        return text.sliced(start, at - start).toString();
    }
    if (rule == Rule::FreeTdsAsTheyStand) {
        for (qsizetype k = start + 1; k < text.size(); ++k) {
            if (text[k] == u'}' && (k + 1 == text.size() || text[k + 1] == u';')) {
                at = k + 1;
                return text.sliced(start + 1, k - start - 1).toString();
            }
        }
        return std::nullopt;
    }
    QString value;
    for (qsizetype k = start + 1; k < text.size(); ++k) {
        if (text[k] != u'}') {
            value += text[k];
            continue;
        }
        if (k + 1 < text.size() && text[k + 1] == u'}') {
            value += u'}';
            ++k;
            continue;
        }
        if (k + 1 < text.size() && text[k + 1] != u';')
            return std::nullopt;
        at = k + 1;
        if (keepBraces)
            return text.sliced(start, at - start).toString();
        return value;
    }
    return std::nullopt;
}

std::optional<QList<Term>> readTerms(QStringView text, Rule rule)
{
    QList<Term> terms;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] == u';') {
            ++at;
            continue;
        }
        const qsizetype keyStart = at;
        while (at < text.size() && text[at] != u'=' && text[at] != u';')
            ++at;
        if (at >= text.size() || text[at] != u'=')
            return std::nullopt; // a term without '='
        const QString key = text.sliced(keyStart, at - keyStart).toString();
        ++at;
        const bool keepBraces =
            rule == Rule::PsqlOdbc && key.compare(u"UID", Qt::CaseInsensitive) == 0;
        const std::optional<QString> value = readValue(text, at, rule, keepBraces);
        if (!value)
            return std::nullopt;
        terms.append({key, *value});
    }
    return terms;
}

// libpq's connection settings, as psqlODBC hands its pqopt term on.
std::optional<QList<Term>> readLibpqSettings(QStringView text)
{
    QList<Term> settings;
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && text[at].isSpace())
            ++at;
    };
    for (;;) {
        skipBlanks();
        if (at >= text.size())
            return settings;
        const qsizetype keyStart = at;
        while (at < text.size() && text[at] != u'=' && !text[at].isSpace())
            ++at;
        const QString key = text.sliced(keyStart, at - keyStart).toString();
        skipBlanks();
        if (key.isEmpty() || at >= text.size() || text[at] != u'=')
            return std::nullopt;
        ++at;
        skipBlanks();
        QString value;
        const bool quoted = at < text.size() && text[at] == u'\'';
        if (quoted)
            ++at;
        for (;;) {
            if (at >= text.size()) {
                if (quoted)
                    return std::nullopt;
                break;
            }
            const QChar c = text[at];
            if (quoted ? c == u'\'' : c.isSpace())
                break;
            if (c == u'\\' && at + 1 < text.size())
                ++at;
            value += text[at];
            ++at;
        }
        if (quoted)
            ++at;
        settings.append({key, value});
    }
}

// The one value of `key`; a key given twice is a finding of its own.
std::optional<QString> only(const QList<Term> &terms, const QString &key, const QString &text)
{
    std::optional<QString> found;
    for (const Term &t : terms) {
        if (t.key.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        FUZZ_CHECK(!found, "no term appears twice", key + u' ' + fuzz::spelled(text));
        found = t.value;
    }
    return found;
}

struct Scenario
{
    const char *dataSourceDriver; // nullptr: a server address
    QStringList drivers;
    QHash<QString, QString> dataSourceSettings = {};
};

const QList<Scenario> kScenarios{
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
QList<Rule> rulesOf(OdbcDriverFamily family, FreeTdsBraces braces)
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
bool couldBeInAnyErrorText(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() > 0x7e || c.unicode() < 0x20 ||
            QStringView(u"#$%&*+/<=>?@[]^_`|~!").contains(c))
            return false;
    }
    return true;
}

void checkRoundTrip(const OleDbConnectionString &settings, const OdbcTarget &target,
                    const OdbcConnectText &built, Rule rule)
{
    const QString text = built.text();
    const OdbcDriverFamily family = odbcDriverFamily(target.driver);
    const std::optional<QList<Term>> terms = readTerms(text, rule);
    FUZZ_CHECK(terms.has_value(), "the driver can read the connection text", fuzz::spelled(text));

    // The same settings with harmless values give the terms the text must
    // have; a value that adds, drops or renames one steers the connection.
    OleDbConnectionString harmless = settings;
    harmless.password = QStringLiteral("pw");
    harmless.userId = QStringLiteral("sa");
    if (!harmless.initialCatalog.isEmpty())
        harmless.initialCatalog = QStringLiteral("cat");
    const std::optional<QList<Term>> expected =
        readTerms(odbcConnectText(harmless, target).text(), rule);
    FUZZ_CHECK(expected.has_value(), "the driver can read a plain connection text");
    QStringList keys;
    QStringList expectedKeys;
    for (const Term &t : *terms)
        keys.append(t.key.toUpper());
    for (const Term &t : *expected)
        expectedKeys.append(t.key.toUpper());
    FUZZ_CHECK(keys == expectedKeys, "no value opens a term of its own",
               keys.join(u',') + u'\n' + fuzz::spelled(text));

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
        QString server = a.host;
        if (!a.instance.isEmpty())
            server += u'\\' + a.instance;
        QString port;
        if (family == OdbcDriverFamily::FreeTds) {
            if (a.port != 0 || a.instance.isEmpty())
                port = QString::number(a.port != 0 ? a.port : 1433);
        } else if (a.port != 0) {
            server += u',' + QString::number(a.port);
        }
        FUZZ_CHECK(only(*terms, "SERVER", text) == server, "the server arrives exactly",
                   fuzz::spelled(text));
        FUZZ_CHECK(only(*terms, "PORT", text).value_or(QString()) == port,
                   "the port arrives exactly", fuzz::spelled(text));
    }

    FUZZ_CHECK(only(*terms, "PWD", text) == settings.password, "the password arrives exactly",
               fuzz::spelled(text));

    const std::optional<QString> uid = only(*terms, "UID", text);
    FUZZ_CHECK(uid.has_value(), "the login name is given", fuzz::spelled(text));
    QString login = *uid;
    if (const std::optional<QString> pqopt = only(*terms, "pqopt", text)) {
        FUZZ_CHECK(rule == Rule::PsqlOdbc, "libpq settings only for psqlODBC", fuzz::spelled(text));
        const std::optional<QList<Term>> libpq = readLibpqSettings(*pqopt);
        FUZZ_CHECK(libpq.has_value(), "libpq can read the pqopt term", fuzz::spelled(*pqopt));
        FUZZ_CHECK(only(*libpq, "application_name", *pqopt) == QString(odbcApplicationName),
                   "the application name arrives exactly", fuzz::spelled(*pqopt));
        if (const std::optional<QString> user = only(*libpq, "user", *pqopt)) {
            FUZZ_CHECK(uid->isEmpty(), "one login name, not two", fuzz::spelled(text));
            login = *user;
        }
    }
    FUZZ_CHECK(login == settings.userId, "the login name arrives exactly", fuzz::spelled(text));

    const bool takesCatalog = !target.driver.contains(QLatin1StringView("SQLite"));
    const std::optional<QString> catalog = only(*terms, "DATABASE", text);
    if (takesCatalog && !settings.initialCatalog.isEmpty())
        FUZZ_CHECK(catalog == settings.initialCatalog, "the catalog arrives exactly",
                   fuzz::spelled(text));
    else
        FUZZ_CHECK(!catalog, "no catalog where none goes", fuzz::spelled(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QString> parts = fuzz::fields(data, size, 5);
    const int pick = parts[0].isEmpty() ? 0 : parts[0].front().unicode();
    const Scenario &scenario = kScenarios[pick % kScenarios.size()];
    const FreeTdsBraces braces = std::array{FreeTdsBraces::AsTheyStand, FreeTdsBraces::Doubled,
                                            FreeTdsBraces::Unknown}[(pick / kScenarios.size()) % 3];

    OleDbConnectionString settings;
    settings.provider = QStringLiteral("SQLOLEDB.1");
    settings.password = parts[1];
    settings.userId = parts[2];
    settings.initialCatalog = parts[3];
    settings.dataSource = parts[4];

    OdbcInventory inventory;
    inventory.drivers = scenario.drivers;
    if (scenario.dataSourceDriver) {
        if (settings.dataSource.trimmed().isEmpty())
            settings.dataSource = QStringLiteral("LocalDB");
        inventory.dataSources.append({settings.dataSource.trimmed(),
                                      QString::fromLatin1(scenario.dataSourceDriver),
                                      scenario.dataSourceSettings});
    }

    try {
        OdbcTarget target = OdbcTarget::find(settings, inventory);
        target.freeTdsBraces = braces;
        const OdbcConnectText built = odbcConnectText(settings, target);
        for (const Rule rule : rulesOf(odbcDriverFamily(target.driver), braces))
            checkRoundTrip(settings, target, built, rule);
    } catch (const DbError &e) {
        // A refusal of ServerName shows that setting, which is the
        // administrator's own and no secret: a login text that is also part
        // of it may show there.
        for (const QString &value : {settings.password, settings.userId})
            FUZZ_CHECK(value.size() < 3 || couldBeInAnyErrorText(value) ||
                           settings.dataSource.contains(value) ||
                           !e.message().contains(value),
                       "a refusal never shows the login", e.message());
    }
    return 0;
}
