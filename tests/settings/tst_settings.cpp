/*
 * Checks how settings are read from an ini file and how they become a provider string. The
 * functions under test take std::filesystem::path and UTF-8 std::string, so small wrappers convert
 * from and to QString, and the tables below stay in Qt types. Reading rules are checked on
 * prepared fixture files, while the tests of the provider string write their own file into a
 * temporary folder. Quoting and the Windows-1256 table are called directly, the table for all 256
 * bytes and the quoting of white space for each Unicode code point outside the surrogates.
 */
#include "settings/ConnectionString.h"
#include "settings/Settings.h"
#include "settings/Windows1256.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected provider strings start with this; each continues with the password, quoted or not.
const QString kPlainPrefix = QStringLiteral("Provider=SQLOLEDB.1;Password=");

QString fixture(const QString &name)
{
    return QDir(QStringLiteral(SETTINGS_FIXTURES_DIR)).filePath(name);
}

// Gives text whose last digit tells its length: digits(12) is "012345678901", digits(2047) ends in
// 6 and digits(2046) in 5. A cut one place off is therefore seen.
QString digits(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QChar(char16_t(u'0' + i % 10));
    return text;
}

// Goes through a counted UTF-16 string, so a NUL inside the name reaches the reader instead of
// ending the name here.
std::filesystem::path toPath(const QString &fileName)
{
    return std::filesystem::path(fileName.toStdU16String());
}

// The reader's UTF-8 as Qt's own decoder reads it, every character kept
// (QString::fromStdString would drop a U+FEFF at the start); text that is not
// UTF-8 shows as such, so that it never compares equal by chance.
QString fromUtf8(const std::string &text)
{
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // held back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // decode() only returns a description of the work; storing it in a QString does the decoding.
    // hasError() means nothing before that.
    const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (decoder.hasError())
        return QStringLiteral("(not UTF-8: %1)")
            .arg(QString::fromLatin1(QByteArray::fromStdString(text).toHex(' ')));
    return decoded;
}

// The name serves as both section and key: "Password" is the key Password in the section
// [Password].
QString readIniValue(const QString &fileName, const QString &name)
{
    return fromUtf8(ReadIniValue(toPath(fileName), name.toStdString()));
}

QString buildConnectionString(const QString &fileName, const QString &catalog)
{
    return fromUtf8(BuildConnectionString(toPath(fileName), catalog.toStdString()));
}

// The value of the one "All=" line of a fixture that iconv wrote in UTF-8, read
// without the reader under test.
QString iconvValue(const QString &name)
{
    // A missing file yields a text that no fixture value equals, so the row fails and names the
    // file.
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(%1 missing)").arg(name);
    const QString text = QString::fromUtf8(file.readAll());
    // The value runs from behind the first '=' to the next line feed. The line has to end in one,
    // or the length would be negative.
    const qsizetype start = text.indexOf(u'=') + 1;
    return text.sliced(start, text.indexOf(u'\n', start) - start);
}

// True only if the file opened and took every byte, so a short write cannot pass for a smaller
// settings file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The values go in as raw bytes: quotes, ';' and NUL reach the file just as the caller wrote them.
// Each key stands in the section of its own name, which is where the reader looks.
QByteArray settingsFile(const QByteArray &password, const QByteArray &userName,
                        const QByteArray &serverName)
{
    return "[Password]\nPassword=" + password + "\n[UserName]\nUserName=" + userName +
           "\n[ServerName]\nServerName=" + serverName + "\n";
}

} // namespace

// Qt Test pairs each "..._data" slot with the slot of the same name and runs that once per row. A
// failing row is reported by its tag and the others still run.
class TestSettings : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void readsValuesLikeTheProfileReader_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        // Puts the fixture folder before the name, so a row that needs a path outside it, or none
        // at all, has to call newRow() itself, as the last ones do.
        const auto row = [](const char *tag, const QString &file, const QString &name,
                            const QString &expected) {
            QTest::newRow(tag) << fixture(file) << name << expected;
        };
        row("plain", "basic.ini", "Password", "secret");
        row("backslash kept", "basic.ini", "ServerName", "db1\\main");
        row("'=' and ';' inside a value", "basic.ini", "Odd Values", "a=b;c");
        // A missing section and an empty value both read as the empty string; the reader gives its
        // caller no way to tell them apart.
        row("missing section", "basic.ini", "Catalog", "");

        row("section and key ignore case", "case.ini", "Password", "lower-section upper-key");
        row("key ignores case", "case.ini", "ServerName", "upper-section lower-key");

        row("blanks around names and value", "blanks.ini", "UserName", "sa");
        row("blanks inside a value kept", "blanks.ini", "Password", "a b\tc");

        // One matching pair around the whole value is taken off and what it encloses is kept,
        // blanks too. A lone or mismatched quote is part of the value.
        row("double quotes keep blanks", "quotes.ini", "Spaced", "  keeps blanks  ");
        row("single quotes", "quotes.ini", "Single", "sa");
        row("mismatched quotes kept", "quotes.ini", "Mismatched", "\"db1'");
        row("empty quotes", "quotes.ini", "Empty Quotes", "");
        row("lone quote kept", "quotes.ini", "Lone Quote", "\"");
        row("inner quotes kept", "quotes.ini", "Inner", "a\"b\"c");
        row("only the outer pair removed", "quotes.ini", "Two Pairs", "a\" \"b");

        row("commented lines skipped", "comments.ini", "Password", "real");
        row("commented key is missing", "comments.ini", "UserName", "");
        row("';' after a value is no comment", "comments.ini", "ServerName", "db1 ; not a comment");

        // The search ends at the first match, for keys and for sections alike: a key that only a
        // second section of the same name holds is not found.
        row("first key wins", "duplicates.ini", "Password", "first");
        row("only the first section counts", "duplicates.ini", "UserName", "");

        row("key before any section", "outside.ini", "Password", "");
        row("key in another section", "outside.ini", "UserName", "");
        row("empty section", "outside.ini", "ServerName", "");
        // Here the three keys share one section, so none of them is found, not even the one whose
        // name might match it.
        row("all in one section: Password", "one-section.ini", "Password", "");
        row("all in one section: UserName", "one-section.ini", "UserName", "");
        row("all in one section: ServerName", "one-section.ini", "ServerName", "");

        row("empty value", "empty.ini", "Password", "");
        row("blank value", "empty.ini", "UserName", "");
        // A line with only the key counts as that key with an empty value, so it hides a full pair
        // further down.
        row("bare key above the pair wins", "empty.ini", "ServerName", "");
        row("bare key: empty value", "bare-keys.ini", "Password", "");
        row("bare key with blanks", "bare-keys.ini", "UserName", "");
        row("other lines without '=' ignored", "bare-keys.ini", "ServerName", "s1");

        // A header needs its ']', and the name reaches to the last one on the line. A ']' in a
        // remark behind the name therefore makes another name, and a section can be called
        // "Last]".
        row("unclosed '[' is no header", "headers.ini", "Unclosed", "");
        row("name runs to the last ']'", "headers.ini", "Doubled", "");
        row("']' in the text after the name", "headers.ini", "Text After", "");
        row("'[' and ']' in a comment after the name", "headers.ini", "See", "");
        row("text after ']' ignored", "headers.ini", "Trailing", "p1");
        row("unclosed '[' inside a section", "headers.ini", "Stray", "p1");
        row("section named with a ']'", "headers.ini", "Last]", "p1");

        // CR and LF each end a line. CR LF, CR CR LF and LF CR then only add empty lines, which
        // carry no key and do no harm.
        row("CRLF", "crlf.ini", "UserName", "sa");
        row("CRLF, last line unended", "crlf.ini", "ServerName", "db1");
        row("CR only: Password", "cr-only.ini", "Password", "p1");
        row("CR only: UserName", "cr-only.ini", "UserName", "u1");
        row("CR only: ServerName", "cr-only.ini", "ServerName", "s1");
        row("CR CR LF: Password", "cr-cr-lf.ini", "Password", "p1");
        row("CR CR LF, last line unended", "cr-cr-lf.ini", "ServerName", "s1");
        row("LF CR: Password", "lf-cr.ini", "Password", "p1");
        row("LF CR: UserName", "lf-cr.ini", "UserName", "u1");
        row("CR inside a line ends it", "cr-inside.ini", "Password", "p1");
        row("text after a CR is a line of its own", "cr-inside.ini", "UserName", "u1");

        // The reader counts the byte 0x1A, vertical tab and form feed as blanks at the ends of
        // names and values. Inside quotes they stay, as the "Quoted" row shows.
        row("DOS end-of-file byte after the last value", "more-blanks.ini", "ServerName", "s1");
        row("vertical tab and form feed", "more-blanks.ini", "Password", "p1");
        row("0x1A around names and value", "more-blanks.ini", "UserName", "u1");
        row("quotes keep those blanks too", "more-blanks.ini", "Quoted",
            QStringLiteral(u"\vq\u001a"));

        // A NUL cuts off the rest of its own line only; the lines after it are still read.
        row("NUL ends the value", "nul.ini", "Password", "ab");
        row("lines after a NUL read", "nul.ini", "ServerName", "s1");
        row("NUL at the end of a value", "nul.ini", "UserName", "u1");
        row("key ended by a NUL still the first", "nul.ini", "Catalog", "c1");
        // The cut at the NUL has to come before the quotes are removed, since only then is the
        // closing quote the last character.
        row("quoted value before a NUL", "nul.ini", "Quoted", "a b");

        // The encoding fixtures hold the same settings; the Windows-1256 ones were
        // converted from UTF-8 with `iconv -t CP1256`.
        const QString persianPassword = QStringLiteral(u"\u0631\u0645\u0632123");
        const QString persianUser = QStringLiteral(u"\u06a9\u0627\u0631\u0628\u0631");
        // In little-endian UTF-16, U+010A is the bytes 0A 01 and U+010D is 0D 01. A reader that
        // looked for line ends byte by byte would break the user name in two, so the text must be
        // decoded before it is split.
        row("UTF-16 LE, BOM, CRLF: Password", "utf16le-bom-crlf.ini", "Password", persianPassword);
        row("UTF-16 LE: LF and CR bytes inside characters", "utf16le-bom-crlf.ini", "UserName",
            QStringLiteral(u"a\u010ab\u010dc"));
        row("UTF-16 LE: last line", "utf16le-bom-crlf.ini", "ServerName", "s1");
        row("UTF-16 BE with BOM", "utf16be-bom.ini", "Password", persianPassword);
        // Half a surrogate pair is damage (Notepad never writes one): that code
        // unit reads as U+FFFD, so that no value hands half a character on.
        row("UTF-16: half a pair inside a value", "utf16le-lone-surrogates.ini", "Password",
            QStringLiteral(u"a\ufffdb"));
        row("UTF-16: a lone second half", "utf16le-lone-surrogates.ini", "UserName",
            QStringLiteral(u"\ufffdu1"));
        row("UTF-16: half a pair where the file ends", "utf16le-lone-surrogates.ini", "ServerName",
            QStringLiteral(u"s1\ufffd"));
        row("UTF-16: a whole pair stays", "utf16le-lone-surrogates.ini", "Pair",
            QStringLiteral(u"\U0001F600"));
        // The byte left over at the end has no partner and becomes one U+FFFD; the lines before it
        // are not affected.
        row("UTF-16: a last odd byte reads as U+FFFD", "utf16le-odd-length.ini", "ServerName",
            QStringLiteral(u"s1\ufffd"));
        row("UTF-16: lines before the odd byte", "utf16le-odd-length.ini", "Password", "p1");
        row("UTF-8 with BOM", "utf8-bom.ini", "Password", persianPassword);
        row("UTF-8", "utf8.ini", "Password", persianPassword);
        row("UTF-8: UserName", "utf8.ini", "UserName", persianUser);
        row("Windows-1256: Password", "cp1256.ini", "Password", persianPassword);
        row("Windows-1256: UserName", "cp1256.ini", "UserName", persianUser);
        // The mark alone does not settle the encoding: bytes behind it that are not valid UTF-8
        // are still read as Windows-1256.
        row("UTF-8 BOM before Windows-1256 bytes", "bom-cp1256.ini", "Password", persianPassword);
        row("Windows-1256 0x80-0xFF as iconv reads them", "cp1256-all.ini", "All",
            iconvValue("cp1256-all.utf8.ini"));
        row("byte-order mark skipped", "bom.ini", "Password", "secret");
        // A second U+FEFF is a character of the first line: "[Password]" behind
        // it is no header.
        row("only one byte-order mark skipped", "feff.ini", "Password", "");
        row("U+FEFF at the start of a value kept", "feff.ini", "UserName",
            QStringLiteral(u"\ufeffu1"));
        row("not UTF-8: Windows-1256", "not-utf8.ini", "Password", QStringLiteral(u"p\u0646ss"));
        // Taken alone, the bytes C3 A4 in this value are valid UTF-8 for one letter. As another
        // line of the file is not UTF-8, they are read as two Windows-1256 characters, U+0623 and
        // U+00A4.
        row("one encoding for the whole file", "not-utf8.ini", "UserName",
            QStringLiteral(u"b\u0623\u00a4r"));
        // C3 A9 is a whole UTF-8 letter, but the C3 after it lacks its second byte, so all three
        // bytes are read one by one.
        row("cut UTF-8 sequence read as Windows-1256", "not-utf8.ini", "ServerName",
            QStringLiteral(u"caf\u0623\u00a9\u0623"));

        row("3000 characters cut to 2047", "long.ini", "Password", digits(2047));
        // The reader counts UTF-16 code units, as the Windows reader does: not
        // bytes, not characters.
        row("2100 two-byte letters cut to 2047", "long-wide.ini", "Persian",
            QString(2047, QChar(u'\u0631')));
        // Each of these characters takes two code units: 1023 of them fill 2046, and one more
        // would need 2048, past the limit of 2047.
        row("characters beyond U+FFFF count twice", "long-wide.ini", "Emoji",
            QStringLiteral(u"\U0001F600").repeated(1023));
        // After 2046 digits only one unit is left, half of what the pair needs, so the value ends
        // at 2046.
        row("a pair across the cut is left out whole", "long-wide.ini", "Pair At The Cut",
            digits(2046));
        // Here 2045 digits and the two units of the pair make exactly 2047, so nothing is lost.
        row("a pair that ends at the cut stays", "long-wide.ini", "Pair Before The Cut",
            digits(2045) + QStringLiteral(u"\U0001F600"));

        row("missing file", "no-such-file.ini", "Password", "");
        QTest::newRow("directory")
            << QStringLiteral(SETTINGS_FIXTURES_DIR) << QStringLiteral("Password") << QString();
        // Given directly, because fixture() would turn an empty name into the fixture folder.
        QTest::newRow("empty file name") << QString() << QStringLiteral("Password") << QString();
        // The system would take the name only up to the NUL, which is another file.
        QTest::newRow("NUL inside the file name")
            << fixture("basic.ini") + QChar(u'\0') + QStringLiteral("other")
            << QStringLiteral("Password") << QString();
    }
    void readsValuesLikeTheProfileReader()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(readIniValue(file, name), expected);
    }

    // What else may sit under the settings name. Each reads as a missing file,
    // whoever runs the test: a FIFO without a writer would block an open, a
    // link to itself fails to open even for root.
    void entriesThatAreNoFileReadAsMissing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FIFO without a writer") << "fifo" << QString();
        QTest::newRow("link to itself") << "loop" << QString();
        QTest::newRow("link to nothing") << "dangling" << QString();
        QTest::newRow("link to a settings file is read") << "link" << QStringLiteral("secret");
    }
    void entriesThatAreNoFileReadAsMissing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // mkfifo() and symlink() take bytes, so the paths are kept encoded and decoded again only
        // for the Qt calls.
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("RerAzeViv.ini")));
        const QByteArray real = QFile::encodeName(dir.filePath(QStringLiteral("real.ini")));
        QVERIFY(writeFile(QFile::decodeName(real), settingsFile("secret", "sa", "db1")));
        // The path must still be free at this point, since mkfifo() and symlink() both fail on a
        // name that exists.
        if (kind == u"fifo")
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        else if (kind == u"loop")
            QVERIFY(::symlink(path.constData(), path.constData()) == 0);
        else if (kind == u"dangling")
            QVERIFY(::symlink("no-such-file.ini", path.constData()) == 0);
        else
            QVERIFY(::symlink(real.constData(), path.constData()) == 0);
        QCOMPARE(readIniValue(QFile::decodeName(path), QStringLiteral("Password")), expected);
    }

    // Each row gives the bytes of a whole settings file, so it covers reading, unquoting and
    // quoting together. The order of the terms is part of what is expected.
    void buildsTheProviderString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("expected");

        const QString catalog = QStringLiteral("ZevuvezAdeVI");
        QTest::newRow("plain values joined unchanged")
            << settingsFile("secret", "sa", "db1\\main") << catalog
            << kPlainPrefix + "secret;Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1\\main";
        QTest::newRow("catalog from the caller")
            << settingsFile("secret", "sa", "db1") << QStringLiteral("Other")
            << kPlainPrefix + "secret;Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=Other;Data Source=db1";
        QTest::newRow("empty password")
            << settingsFile("", "sa", "db1") << catalog
            << kPlainPrefix + ";Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1";
        QTest::newRow("no settings at all")
            << QByteArray("; nothing here\n") << catalog
            << kPlainPrefix + ";Persist Security Info=True;User ID=;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=";
        // The explicit length is needed: built from the bare literal, the QByteArray would end at
        // the NUL and the row would test nothing.
        QTest::newRow("NUL ends the value, the rest follows")
            << settingsFile("secret", QByteArray("s\0a", 3), "db1") << catalog
            << kPlainPrefix + "secret;Persist Security Info=True;User ID=s;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1";
        // The value is cut to "a;b" first and quoted afterwards. In the other order the closing
        // quote would be lost and the following terms would fall into the password.
        QTest::newRow("NUL after a ';': the value still quoted and closed")
            << settingsFile(QByteArray("a;b\0c", 5), "sa", "db1") << catalog
            << kPlainPrefix + "\"a;b\";Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1";
        // Without the quotes, the text behind the ';' would be read as a second Provider term.
        QTest::newRow("server cannot add terms")
            << settingsFile("secret", "sa", "db1;Provider=Other") << catalog
            << kPlainPrefix + "secret;Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=\"db1;Provider=Other\"";
        // The value holds a double quote and no single one, so single quotes enclose it and
        // nothing needs doubling.
        QTest::newRow("password with ';' and a double quote")
            << settingsFile("p\"a;ss", "sa", "db1") << catalog
            << kPlainPrefix + "'p\"a;ss';Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1";
        // The quotes in the file are removed by the reader, and the builder adds its own because
        // blanks stand at the ends. That is why 'sa ' goes in with single quotes and comes out
        // with double ones.
        QTest::newRow("quoted blanks survive")
            << settingsFile("\"  pw  \"", "'sa '", "db1") << catalog
            << kPlainPrefix + "\"  pw  \";Persist Security Info=True;User ID=\"sa \";"
                              "Initial Catalog=ZevuvezAdeVI;Data Source=db1";
    }
    void buildsTheProviderString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, catalog);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("RerAzeViv.ini"));
        QVERIFY(writeFile(path, content));
        QCOMPARE(buildConnectionString(path, catalog), expected);
    }

    void missingFileGivesEmptyValues()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("RerAzeViv.ini"));
        QCOMPARE(buildConnectionString(path, QStringLiteral("ZevuvezAdeVI")),
                 kPlainPrefix + ";Persist Security Info=True;User ID=;"
                                "Initial Catalog=ZevuvezAdeVI;Data Source=");
        // Reading must not create the file it misses, nor anything else in the folder.
        QVERIFY(!QFile::exists(path));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void settingsFileIsLeftUntouched()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("RerAzeViv.ini"));
        const QByteArray content = settingsFile("secret", "sa", "db1");
        QVERIFY(writeFile(path, content));
        // An hour back, so that any write while reading would show in the time.
        const QDateTime written =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
        {
            // The inner block closes the file before the reader opens it. The time was built from
            // whole seconds, so a file system that drops fractions still gives back an equal
            // value.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        }

        buildConnectionString(path, QStringLiteral("ZevuvezAdeVI"));
        // Asks for a key that is not there, since the file must stay as it is on that path too.
        readIniValue(path, QStringLiteral("Missing"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(file.fileTime(QFileDevice::FileModificationTime), written);
        // Hidden entries are listed as well, so a lock or temporary file left beside the settings
        // would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("RerAzeViv.ini")});
    }

    // Quotes are needed for a ';' anywhere, white space at either end, or a quote at the start. A
    // quote further in does not matter by itself, as in the "quotes inside" row.
    void quotesOnlyWhatNeedsIt_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain") << QStringLiteral("secret") << QStringLiteral("secret");
        QTest::newRow("'=' inside") << QStringLiteral("a=b") << QStringLiteral("a=b");
        QTest::newRow("blank inside") << QStringLiteral("a b") << QStringLiteral("a b");
        QTest::newRow("quotes inside")
            << QStringLiteral("it's \"x\"") << QStringLiteral("it's \"x\"");
        QTest::newRow("';'") << QStringLiteral("pa;ss") << QStringLiteral("\"pa;ss\"");
        QTest::newRow("leading blank") << QStringLiteral(" pw") << QStringLiteral("\" pw\"");
        QTest::newRow("trailing blank") << QStringLiteral("pw ") << QStringLiteral("\"pw \"");
        QTest::newRow("leading tab") << QStringLiteral("\tpw") << QStringLiteral("\"\tpw\"");
        QTest::newRow("leading double quote") << QStringLiteral("\"pw") << QStringLiteral("'\"pw'");
        QTest::newRow("leading single quote") << QStringLiteral("'pw") << QStringLiteral("\"'pw\"");
        QTest::newRow("';' and double quotes")
            << QStringLiteral("a;\"b\"") << QStringLiteral("'a;\"b\"'");
        // With both kinds inside, double quotes enclose the value and each inner double quote is
        // written twice: a;'b"c becomes "a;'b""c".
        QTest::newRow("both quote kinds: doubled")
            << QStringLiteral("a;'b\"c") << QStringLiteral("\"a;'b\"\"c\"");
        // The same rule on two characters: the opening quote, the doubled double quote, the single
        // quote as it is, the closing quote.
        QTest::newRow("only quotes") << QStringLiteral("\"'") << QStringLiteral("\"\"\"'\"");
    }
    void quotesOnlyWhatNeedsIt()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(fromUtf8(quoteConnectionValue(value.toStdString())), expected);
    }

    // The reader's own Windows-1256 table against Qt's decoder (ICU's table),
    // byte by byte: a wrong entry would turn a password into another.
    void windows1256TableMatchesQt_data()
    {
        QTest::addColumn<int>("byte");
        for (int byte = 0; byte < 256; ++byte)
            QTest::addRow("0x%02X", byte) << byte;
    }
    void windows1256TableMatchesQt()
    {
        QFETCH(int, byte);
        QStringDecoder qt("windows-1256", QStringDecoder::Flag::Stateless);
        QVERIFY2(qt.isValid(), "Qt offers no Windows-1256 decoder");
        // An array of one byte without a terminator; the length is passed along, so byte 0 is
        // tested like the others.
        const char bytes[] = {char(byte)};
        const QString expected = qt.decode(QByteArrayView(bytes, 1));
        QVERIFY(!qt.hasError());
        QCOMPARE(expected.size(), 1);
        // char may be signed, so the byte goes through uchar; 0x80 must arrive as 128 and not as a
        // negative index.
        QCOMPARE(QChar(windows1256Character(uchar(byte))), expected.front());
        // Checks the string conversion as well as the single lookup. fromUtf8() would show a
        // wrongly encoded result as a "(not UTF-8: ...)" text.
        QCOMPARE(fromUtf8(windows1256ToUtf8(std::string(bytes, 1))), expected);
    }

    // White space at either end is quoted, every kind Unicode knows, the same
    // set as QChar::isSpace; any other character at the ends is not.
    void whiteSpaceAtEitherEndIsQuoted()
    {
        // Misses are collected rather than compared on the spot, so one run lists each code point
        // that is wrong and at which end.
        QStringList wrong;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            // Surrogates are halves of UTF-16 pairs and not characters; they have no valid UTF-8
            // form to pass on.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // 'x' on the other side keeps a ';' or a quote out of play.
            const QString character = QString::fromUcs4(&c, 1);
            const std::string first = (character + u'x').toStdString();
            const std::string last = (u'x' + character).toStdString();
            const bool space = QChar::isSpace(c);
            // These three cause quoting at the start without being white space. At the end only
            // ';' does, so the second check leaves the quotes out.
            const bool quoteByItself = c == u';' || c == u'"' || c == u'\'';
            // The function returns its input unchanged unless it quotes, so a difference means
            // quoted. For U+0020 the value " x" changes and space is true: both sides agree and
            // nothing is noted.
            if ((quoteConnectionValue(first) != first) != (space || quoteByItself))
                wrong += QStringLiteral("U+%1 first").arg(uint(c), 4, 16, QChar(u'0'));
            if ((quoteConnectionValue(last) != last) != (space || c == u';'))
                wrong += QStringLiteral("U+%1 last").arg(uint(c), 4, 16, QChar(u'0'));
        }
        QCOMPARE(wrong, QStringList());
    }
};

// Needs no display: the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
