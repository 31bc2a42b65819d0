// The cleaning of driver messages. A driver may echo the connection terms in
// its message; the cleaner promises that the value of every term naming a
// password ("PWD=", "Password=", any case, blanks around '=') is gone, however
// it is quoted. So the input is a message with the password the connection
// was given standing in such a term, in one of the forms the tool or a driver
// writes it, anywhere between fuzzed text; the cleaned message must not show
// that password.
//
// Input: NUL-separated text before the term, the password, the text after the
// term, and a text whose first character picks the key and the quoting.
//
// What lies outside the promise is left out: text before the term that holds
// a password term itself (its value could run over the term, as a driver
// never writes it), a term glued to a word before it ("OLDPWD=", a letter of
// any script), and a password that the surrounding text already shows,
// before or after cleaning.

#include "FuzzInput.h"
#include "base/Text.h"
#include "db/DriverMessages.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace {

const std::array<std::string, 5> kKeys{"PWD=", "pwd=", "Password=", "PASSWORD = ", "Pwd =\t"};

// The text as Qt reads it, for what only Unicode's tables tell (a letter of
// any script, a blank of any kind). Through UTF-16: QString::fromStdString
// would drop a U+FEFF at the start.
QString unicode(const std::string &text)
{
    return QStringView(Utf::toUtf16(text)).toString();
}

bool hasBlankEnds(const std::string &value)
{
    const QString v = unicode(value);
    return !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
}

// The password as it stands after the key, by `form`: in braces with '}'
// doubled (the ODBC rule), in braces as it is (FreeTDS), in double quotes or
// apostrophes with those doubled (OLE DB), or bare where FreeTDS sends it bare.
// Empty when that form cannot carry it.
std::string quoted(const std::string &secret, int form)
{
    switch (form) {
    case 0:
        return '{' + Text::replaced(secret, "}", "}}") + '}';
    case 1:
        return '{' + secret + '}';
    case 2:
        return '"' + Text::replaced(secret, "\"", "\"\"") + '"';
    case 3:
        return '\'' + Text::replaced(secret, "'", "''") + '\'';
    default:
        if (secret.find(';') != std::string::npos || secret.starts_with('{') ||
            hasBlankEnds(secret))
            return {};
        return secret;
    }
}

// Whether the text ends in a character of a word: a letter, digit or mark of
// any script, or '_'. A surrogate pair counts as the one character it is.
bool endsInWordCharacter(const std::string &text)
{
    const QString t = unicode(text);
    if (t.isEmpty())
        return false;
    char32_t c = t.back().unicode();
    if (t.size() > 1 && t.back().isLowSurrogate() && t[t.size() - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(t[t.size() - 2], t.back());
    return QChar::isLetterOrNumber(c) || c == U'_' || QChar::isMark(c);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A password term of its own ("pwd=", "Password =") in the text before: its
// value could run over the term under test. The word alone, as in "password
// authentication failed", is no term.
bool holdsPasswordTerm(const std::string &text)
{
    const std::string lower = Text::asciiLower(text);
    for (const std::string_view name : {std::string_view("pwd"), std::string_view("password")}) {
        for (std::size_t at = lower.find(name); at != std::string::npos;
             at = lower.find(name, at + 1)) {
            std::size_t i = at + name.size();
            while (i < lower.size() && isBlank(lower[i]))
                ++i;
            if (i < lower.size() && lower[i] == '=')
                return true;
        }
    }
    return false;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> parts = fuzz::fields(data, size, 4);
    const std::string &before = parts[0];
    const std::string &secret = parts[1];
    const std::string &after = parts[2];
    // The first character, as one UTF-16 unit picked it before.
    const std::u16string pickText = Utf::toUtf16(parts[3]);
    const int pick = pickText.empty() ? 0 : int(pickText.front());
    const std::string &key = kKeys[std::size_t(pick) % kKeys.size()];
    const std::string value = quoted(secret, int((std::size_t(pick) / kKeys.size()) % 5));

    // Whatever the input, cleaning it is safe (the sanitizers watch this).
    cleanDriverText(before, secret);

    if (secret.empty() || value.empty() || holdsPasswordTerm(before) || endsInWordCharacter(before))
        return 0;
    // Cleaning drops repeated records and joins the rest with blanks, which
    // may put the password's letters together out of the text around it: the
    // same message with an empty braced value tells that apart.
    const std::string hidden = before + key + "{}" + after;
    if (contains(hidden, secret) || contains(cleanDriverText(hidden, secret), secret))
        return 0;

    const std::string message = before + key + value + after;
    const std::string cleaned = cleanDriverText(message, secret);
    FUZZ_CHECK(!contains(cleaned, secret), "a cleaned driver message never shows the password",
               fuzz::spelled(message) + "\nsecret " + fuzz::spelled(secret) + "\ncleaned " +
                   fuzz::spelled(cleaned));

    const std::string fromError = driverErrorText(message, secret);
    FUZZ_CHECK(!contains(fromError, secret), "a driver's error never shows the password",
               fuzz::spelled(message) + "\nsecret " + fuzz::spelled(secret));
    return 0;
}
