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
// never writes it), a term glued to a word before it ("OLDPWD="), and a password
// that the surrounding text already shows, before or after cleaning.

#include "FuzzInput.h"
#include "db/DriverMessages.h"

#include <QRegularExpression>

namespace {

const QStringList kKeys{QStringLiteral("PWD="), QStringLiteral("pwd="), QStringLiteral("Password="),
                        QStringLiteral("PASSWORD = "), QStringLiteral("Pwd =\t")};

bool hasBlankEnds(const QString &value)
{
    return !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
}

QString doubled(QString value, QChar c)
{
    return value.replace(c, QString(2, c));
}

// The password as it stands after the key, by `form`: in braces with '}'
// doubled (the ODBC rule), in braces as it is (FreeTDS), in double quotes or
// apostrophes with those doubled (OLE DB), or bare where FreeTDS sends it bare.
// Empty when that form cannot carry it.
QString quoted(const QString &secret, int form)
{
    switch (form) {
    case 0:
        return u'{' + doubled(secret, u'}') + u'}';
    case 1:
        return u'{' + secret + u'}';
    case 2:
        return u'"' + doubled(secret, u'"') + u'"';
    case 3:
        return u'\'' + doubled(secret, u'\'') + u'\'';
    default:
        if (secret.contains(u';') || secret.startsWith(u'{') || hasBlankEnds(secret))
            return {};
        return secret;
    }
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// A password term of its own ("pwd=", "Password =") in the text before: its
// value could run over the term under test. The word alone, as in "password
// authentication failed", is no term.
bool holdsPasswordTerm(const QString &text)
{
    static const QRegularExpression term(QStringLiteral("(pwd|password)\\s*="),
                                         QRegularExpression::CaseInsensitiveOption);
    return term.match(text).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QString> parts = fuzz::fields(data, size, 4);
    const QString &before = parts[0];
    const QString &secret = parts[1];
    const QString &after = parts[2];
    const int pick = parts[3].isEmpty() ? 0 : parts[3].front().unicode();
    const QString &key = kKeys[pick % kKeys.size()];
    const QString value = quoted(secret, (pick / kKeys.size()) % 5);

    // Whatever the input, cleaning it is safe (the sanitizers watch this).
    cleanDriverText(before, secret);

    if (secret.isEmpty() || value.isEmpty() || holdsPasswordTerm(before) ||
        (!before.isEmpty() && isWordCharacter(before.back())))
        return 0;
    // Cleaning drops repeated records and joins the rest with blanks, which
    // may put the password's letters together out of the text around it: the
    // same message with an empty braced value tells that apart.
    const QString hidden = before + key + QStringLiteral("{}") + after;
    if (hidden.contains(secret) || cleanDriverText(hidden, secret).contains(secret))
        return 0;

    const QString message = before + key + value + after;
    const QString cleaned = cleanDriverText(message, secret);
    FUZZ_CHECK(!cleaned.contains(secret), "a cleaned driver message never shows the password",
               fuzz::spelled(message) + QStringLiteral("\nsecret ") + fuzz::spelled(secret) +
                   QStringLiteral("\ncleaned ") + fuzz::spelled(cleaned));

    const QString fromError = driverErrorText(message, secret);
    FUZZ_CHECK(!fromError.contains(secret), "a driver's error never shows the password",
               fuzz::spelled(message) + QStringLiteral("\nsecret ") + fuzz::spelled(secret));
    return 0;
}
