// The OLE DB connection-string parser over any text. Besides the sanitizers,
// the promises held:
// - what it reads, written back the way the settings write a connection
//   string (quoteConnectionValue), reads back the same, term by term;
// - a refusal never repeats the string: a password term, whatever stands
//   around it, never shows in the error.
//
// Input: the text; or, with NUL bytes, the text before a password term, the
// password and the text after it.

#include "FuzzInput.h"
#include "db/DbError.h"
#include "db/OleDbConnectionString.h"
#include "settings/ConnectionString.h"

namespace {

QString written(const OleDbConnectionString &s)
{
    return QStringLiteral("Provider=") + quoteConnectionValue(s.provider) +
           QStringLiteral(";Password=") + quoteConnectionValue(s.password) +
           QStringLiteral(";Persist Security Info=True;User ID=") + quoteConnectionValue(s.userId) +
           QStringLiteral(";Initial Catalog=") + quoteConnectionValue(s.initialCatalog) +
           QStringLiteral(";Data Source=") + quoteConnectionValue(s.dataSource);
}

void readsBackAsWritten(const OleDbConnectionString &first)
{
    const QString text = written(first);
    try {
        const OleDbConnectionString again = OleDbConnectionString::parse(text);
        const QString detail = fuzz::spelled(text);
        FUZZ_CHECK(again.provider == first.provider, "the provider reads back", detail);
        FUZZ_CHECK(again.password == first.password, "the password reads back", detail);
        FUZZ_CHECK(again.userId == first.userId, "the login name reads back", detail);
        FUZZ_CHECK(again.initialCatalog == first.initialCatalog, "the catalog reads back", detail);
        FUZZ_CHECK(again.dataSource == first.dataSource, "the server reads back", detail);
    } catch (const DbError &e) {
        fuzz::broken("a written connection string reads back",
                     fuzz::spelled(text) + u'\n' + e.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        readsBackAsWritten(
            OleDbConnectionString::parse(fuzz::text(QByteArrayView(data, qsizetype(size)))));
    } catch (const DbError &) {
        // Refusing a malformed string is its right.
    }

    const QList<QString> parts = fuzz::fields(data, size, 3);
    // Marked, so that no fixed word of an error text can equal it by chance.
    const QString secret = QStringLiteral("\x01") + parts[1] + QStringLiteral("\x02");
    if (parts[0].contains(secret) || parts[2].contains(secret))
        return 0;
    const QString text =
        parts[0] + QStringLiteral("Password=") + quoteConnectionValue(secret) + u';' + parts[2];
    try {
        readsBackAsWritten(OleDbConnectionString::parse(text));
    } catch (const DbError &e) {
        FUZZ_CHECK(!e.message().contains(secret), "a refusal never shows the password",
                   fuzz::spelled(text) + u'\n' + e.message());
    }
    return 0;
}
