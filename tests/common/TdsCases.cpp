/*
 * Builds the inputs and checks the answers for tests that watch a login and a seeding run arrive
 * at a TDS endpoint. One part lists logins as pairs, the bytes put in the settings file and the
 * text that must come out, and turns them into QTest rows. Another reads what the endpoint
 * recorded: the transaction ends in its statements and the column values of an inserted row. Apart
 * from the QTest rows, results go back as plain values, where an empty list or text means nothing
 * was found.
 */
#include "TdsCases.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The bytes of a picture the program carries, from the source tree.
QByteArray asset(const QString &name)
{
    // The directory macro must be a string literal, since it is joined to "/assets/" at compile
    // time.
    QFile file(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/assets/") + name);
    // A file that cannot be opened gives an empty array, so the caller sees a picture column that
    // differs, not an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

namespace TdsCases {

// A count of 3 gives 9000, 8993, 8986. The ids stay distinct, and positive up to a count of 1286,
// whose last id is 5.
QList<qint32> descendingIds(int count)
{
    QList<qint32> ids;
    for (int i = 0; i < count; ++i)
        ids.append(9000 - 7 * i);
    return ids;
}

QStringList transactionEnds(const QList<TdsStatement> &statements)
{
    // Only the start of the text or a semicolon may come before the word, with the @@TRANCOUNT
    // guard allowed between: "x; if @@trancount > 0 commit" counts, "x commit" does not. The
    // closing \b keeps out longer words such as COMMITTED.
    static const QRegularExpression end(
        QStringLiteral("(?:^|;)\\s*(?:IF\\s+@@TRANCOUNT\\s*>\\s*0\\s+)?"
                       "(COMMIT|ROLLBACK)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList ends;
    for (const TdsStatement &s : statements) {
        if (s.kind == TdsStatement::Kind::Rpc)
            continue;
        // One text may hold several ends. Capture 1 is the word without its guard, in capitals so
        // that callers can compare exactly.
        for (auto it = end.globalMatch(s.text); it.hasNext();)
            ends.append(it.next().captured(1).toUpper());
    }
    return ends;
}

QString differencesFromTheObject(const TdsInsert &row)
{
    // "فاکتور داربست", by code point, as the record must carry it.
    static const QString caption = QString::fromUtf16(
        u"\u0641\u0627\u06A9\u062A\u0648\u0631\u0020\u062F\u0627\u0631\u0628\u0633\u062A");
    // The C++ types here are part of the expectation: a flag that arrives as an int instead of a
    // qlonglong is reported even when its number is right.
    const QList<std::pair<const char *, QVariant>> expected{
        {"ObjName", QStringLiteral("Scaffolding")},
        {"Caption", caption},
        {"BMP", asset(QStringLiteral("ScaffoldingBmp.bmp"))},
        {"JPG", asset(QStringLiteral("Scaffolding.jpg"))},
        {"JPGGray", asset(QStringLiteral("ScaffoldingGray.jpg"))},
        {"Enabled", qlonglong(1)},
        {"GroupID", qlonglong(3)},
        {"ShortKey", QString(0, QChar())},
        {"ShortKeyPass", qlonglong(0)},
        {"IsDesktop", qlonglong(1)}};
    QStringList differences;
    // Ten columns are listed above and userid is the eleventh, counted here but not compared.
    if (row.values.size() != 11)
        differences.append(QStringLiteral("%1 columns").arg(row.values.size()));
    for (const auto &[column, value] : expected) {
        // The report cuts the value to 20 characters and adds its size, so a wrong picture stays
        // readable: a qlonglong 0 in Enabled reads "Enabled = 0 (1 bytes)".
        const QVariant got = row.value(QString::fromLatin1(column));
        // A Null is no empty text: the type must match as well as the value.
        if (got.isNull() || got.typeId() != value.typeId() || got != value)
            differences.append(QStringLiteral("%1 = %2 (%3 bytes)")
                                   .arg(QString::fromLatin1(column), got.toString().left(20))
                                   .arg(got.toByteArray().size()));
    }
    return differences.join(u", ");
}

QList<Login> hostileLogins()
{
    QList<Login> logins;
    const auto row = [&logins](const char *tag, const char *userInFile, const char *passwordInFile,
                               const char *user, const char *password) {
        logins.append({tag, QByteArray(userInFile), QByteArray(passwordInFile),
                       QString::fromUtf8(user), QString::fromUtf8(password)});
    };
    const auto same = [&row](const char *tag, const char *user, const char *password) {
        row(tag, user, password, user, password);
    };
    same("plain", "seeder", "S3cret!");
    same("';'", "seed;er", "Pa;ss;");
    same("'='", "a=b", "x;Database=master");
    same("'{'", "{seeder", "{Pa{ss");
    same("'}'", "u}x", "Pa}ss");
    same("'}}'", "a}}b", "a}}}b}}");
    same("'}' at the end", "seeder}", "pass}");
    same("whole value in braces", "{braced}", "{braced}");
    same("quotes inside", "se\"ed'er", "Pa;ss}w\"rd=1");
    // The settings file loses one outer pair of quotes and the inner pair belongs to the value:
    // '"quoted"' must arrive as "quoted" with its double quotes.
    row("quotes around, kept by outer quotes", "'\"quoted\"'", "\"'single'\"", "\"quoted\"",
        "'single'");
    row("blanks at the ends, kept by quotes", "\"  seeder \"", "\"  Pa ss  \"", "  seeder ",
        "  Pa ss  ");
    same("'.dsn'", "user.dsn", "my.DSN.S3cret");
    same("Persian letters", "کاربر_داربست", "رمز؛عبور۱۲۳");
    same("'{' and '}' alone", "{", "}");
    // Neither value holds "};" itself, so this login is not among the refused ones.
    same("'{}' and ';' at the ends", "{}", ";S3cret;");
    row("'}' with a blank at an end, kept by quotes", "\"}seeder \"", "\" S3cret}\"", "}seeder ",
        " S3cret}");
    // From here to the end each login holds "};" in its name or password, which
    // addHostileLoginRows() looks for.
    same("'};' in the password", "seeder", "x};y-S3cret");
    same("'};' ending the password", "seeder", "S3cret};");
    same("'};' in the login name", "u};Database=master", "S3cret!");
    same("'}};' in both", "a}};b", "}};S3cret");
    same("a whole term in braces in the password", "seeder", "{x};PWD={y}");
    same("Persian with ';' and '}'", "کاربر;داربست}", "رمز};عبور۱۲۳");
    return logins;
}

void addHostileLoginRows(FreeTdsBraces braces)
{
    // QTest wants the columns declared before the first row, and the values streamed below must
    // follow this order and these types.
    QTest::addColumn<QByteArray>("userInFile");
    QTest::addColumn<QByteArray>("passwordInFile");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusedSetting"); // empty: the login arrives
    const QLatin1StringView closer("};");
    for (const Login &login : hostileLogins()) {
        QString refused;
        // The name is tested first, so a login with "};" in both, such as "a}};b" with
        // "}};S3cret", expects "(UserName)" alone.
        if (braces == FreeTdsBraces::AsTheyStand && login.user.contains(closer))
            refused = QStringLiteral("(UserName)");
        else if (braces == FreeTdsBraces::AsTheyStand && login.password.contains(closer))
            refused = QStringLiteral("(Password)");
        QTest::newRow(login.tag) << login.userInFile << login.passwordInFile << login.user
                                 << login.password << refused;
    }
}

QString printable(const QString &text)
{
    // The brackets make blanks at the ends visible, and a tab after "a" gives [a\x09].
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'))
                                  : QString(c);
    return u'[' + out + u']';
}

} // namespace TdsCases
