#include "db/DriverMessages.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString blotted = QStringLiteral("****");

// A record that says only that the connection failed; FreeTDS gives it
// before the record with the server's own reason.
bool isGenericConnectRecord(const QString &record)
{
    static const QRegularExpression generic(
        QStringLiteral("^(\\[[^\\]]*\\])*Unable to connect to data source\\W*$"),
        QRegularExpression::CaseInsensitiveOption);
    return generic.match(record).hasMatch();
}

// How long the value that starts at `from` is, when nothing is known of it:
// a braced value up to its closing brace ("}}" inside stands for '}'), a
// quoted one up to its closing quote, any other up to the next ';' or line end.
qsizetype echoedValueLength(const QString &text, qsizetype from)
{
    if (from >= text.size())
        return 0;
    const QChar open = text.at(from);
    const QChar close = open == u'{' ? QChar(u'}') : open;
    if (open == u'{' || open == u'"' || open == u'\'') {
        for (qsizetype i = from + 1; i < text.size(); ++i) {
            if (text.at(i) != close)
                continue;
            if (i + 1 < text.size() && text.at(i + 1) == close) {
                ++i;
                continue;
            }
            return i + 1 - from;
        }
        return text.size() - from;
    }
    qsizetype i = from;
    while (i < text.size() && text.at(i) != u';' && text.at(i) != u'\n' && text.at(i) != u'\r')
        ++i;
    return i - from;
}

// The forms in which `secret` may stand after "PWD=" in a text a driver
// echoed, longest first: as this tool quotes it for each driver, and bare.
QStringList echoedForms(const QString &secret)
{
    QString doubledBraces = secret;
    doubledBraces.replace(u'}', QStringLiteral("}}"));
    QString doubledQuotes = secret;
    doubledQuotes.replace(u'"', QStringLiteral("\"\""));
    QString doubledApostrophes = secret;
    doubledApostrophes.replace(u'\'', QStringLiteral("''"));
    QStringList forms{u'{' + doubledBraces + u'}', u'{' + secret + u'}',
                      u'"' + doubledQuotes + u'"', u'\'' + doubledApostrophes + u'\'', secret};
    std::stable_sort(forms.begin(), forms.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

// Drivers quote connection terms back now and then ("PWD=...", "Password=...").
// The value of every such term goes, whatever its quoting; every other word
// stays, even where it happens to equal the password: blotting those out
// would show where the password's letters are.
QString withoutEchoedPasswords(QString text, const QString &secret)
{
    static const QRegularExpression term(QStringLiteral("(?<![\\w])(pwd|password)\\s*=\\s*"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QStringList forms = echoedForms(secret);
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = term.match(text, from);
        if (!m.hasMatch())
            break;
        const qsizetype valueStart = m.capturedEnd();
        qsizetype length = -1;
        for (const QString &form : forms) {
            if (!secret.isEmpty() && QStringView(text).mid(valueStart).startsWith(form)) {
                length = form.size();
                break;
            }
        }
        if (length < 0)
            length = echoedValueLength(text, valueStart);
        text.replace(valueStart, length, blotted);
        from = valueStart + blotted.size();
    }
    return text;
}

} // namespace

// Drivers repeat a record now and then (FreeTDS gives "Unable to connect"
// twice); the records come joined by blanks, each starting with "[driver]".
// The records are kept once each, and the driver's generic "Unable to connect
// to data source" goes when a record with the reason follows it.
QString withoutRepeatedRecords(const QString &text)
{
    static const QRegularExpression recordStart(QStringLiteral("\\s+(?=\\[)"));
    const QStringList records = text.split(recordStart);
    QStringList kept;
    for (const QString &record : records) {
        if (!kept.contains(record))
            kept.append(record);
    }
    if (kept.size() > 1) {
        kept.removeIf(isGenericConnectRecord);
        if (kept.isEmpty())
            kept.append(records.front());
    }
    return kept.size() == records.size() ? text : kept.join(u' ');
}

QString cleanDriverText(QString text, const QString &secret)
{
    // The password goes first: a record dropped as generic could otherwise
    // take the start of an echoed term with it and leave the rest of the
    // value, glued to the text before, for all to read.
    text = withoutRepeatedRecords(withoutEchoedPasswords(text, secret));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

QString driverErrorText(const QString &diagnostics, const QString &secret)
{
    const QString text = diagnostics.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The database driver reported a failure without describing it");
    return cleanDriverText(text, secret);
}
