#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "ToolRun.h"
#include "TsqlChecks.h"
#include "TsqlServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace TsqlChecks;
using TsqlServer::identifier;
using TsqlServer::literal;

namespace {

// Whether the FreeTDS of this version reads "}}" in a braced value as "}"
// (1.3.21 and later in 1.3, 1.4.1 and later), or ends the value at the first
// "}" followed by ";" (before). Told from the driver's own version, not the
// way the tool tells it.
bool readsDoubledBraces(const QString &driverVersion)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = numbers.match(driverVersion);
    if (!m.hasMatch())
        return false;
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    const int patch = m.captured(3).toInt();
    if (major != 1)
        return major > 1;
    return minor > 4 || (minor == 4 && patch >= 1) || (minor == 3 && patch >= 21);
}

} // namespace

// Logins and passwords that a connection text could misread, made on the
// server as logins with a user in the catalog, and the tool logging in with
// them. Whom the server saw comes from the server itself: ObjectTbl gets a
// column that takes SUSER_SNAME() of the session that writes each row.
class TestTsqlLogins : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;
    bool doubledBraces = false;
    QString madeLogin; // the login a test made, dropped again by cleanup()

    // A login `name` with `password`, a user of it in the catalog, and the
    // rights the tool needs, on tables made afresh. SQL Server would take CHECK_POLICY = OFF here
    // for passwords its policy refuses; Babelfish refuses that option and has no policy.
    bool makeLogin(TsqlSession &db, const QString &name, const QString &password)
    {
        if (!dropLogin(db, name))
            return false;
        madeLogin = name;
        const QString login = identifier(name);
        return db.exec(QStringLiteral("CREATE LOGIN %1 WITH PASSWORD = %2")
                           .arg(login, literal(password))) &&
               db.exec(QStringLiteral("CREATE USER %1 FOR LOGIN %1").arg(login)) &&
               db.exec(QStringLiteral("GRANT SELECT ON Users TO %1").arg(login)) &&
               db.exec(QStringLiteral("GRANT SELECT, INSERT ON ObjectTbl TO %1").arg(login)) &&
               db.exec(QStringLiteral("GRANT SELECT, INSERT ON BackObjectTbl TO %1").arg(login));
    }

    // Babelfish refuses to drop a user that still holds rights on a table
    // (SQL Server drops them with it): the tables are made afresh first.
    static bool dropLogin(TsqlSession &db, const QString &name)
    {
        // "=" ignores trailing blanks: "seeder" would find a "seeder ".
        const QString named =
            QStringLiteral("name = %1 AND DATALENGTH(name) = DATALENGTH(%1)").arg(literal(name));
        return db.recreateTables() &&
               db.exec(QStringLiteral("IF EXISTS (SELECT 1 FROM sys.database_principals WHERE %1) "
                                      "DROP USER %2")
                           .arg(named, identifier(name))) &&
               db.exec(QStringLiteral("IF EXISTS (SELECT 1 FROM sys.server_principals WHERE %1) "
                                      "DROP LOGIN %2")
                           .arg(named, identifier(name)));
    }

  private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_TSQL_SERVER();
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        TsqlSession db;
        QVERIFY2(db.isOpen(), qPrintable(db.lastError()));
        const QString version = db.driverVersion();
        QVERIFY2(!version.isEmpty(), "the FreeTDS driver did not tell its version");
        doubledBraces = readsDoubledBraces(version);
        qInfo("FreeTDS %s reads braces %s", qPrintable(version),
              doubledBraces ? "with '}}' for '}'" : "as they stand");
    }

    void cleanup()
    {
        if (madeLogin.isEmpty())
            return;
        TsqlSession db;
        QVERIFY2(db.isOpen() && dropLogin(db, madeLogin), qPrintable(db.lastError()));
        madeLogin.clear();
    }

    // The values as they stand in the settings file, and the login and
    // password they are. Babelfish takes every one of these names, as SQL
    // Server does; it differs in what a name is: it keeps blanks at the end
    // of a login name ([seeder ] and [seeder] are two logins; SQL Server
    // ignores trailing blanks in names), so the names here keep blanks at
    // their start only. A login name is a PostgreSQL role name there: one
    // longer than 63 bytes of UTF-8 is made but cannot log in (the server
    // reads only its first 63 bytes at the login), where SQL Server takes
    // 128 characters; the names here are shorter. Like SQL Server it
    // refuses '\' in a login name, and its login names ignore letter case.
    void hostileLoginsSeed_data()
    {
        QTest::addColumn<QByteArray>("userInFile");
        QTest::addColumn<QByteArray>("passwordInFile");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        const auto row = [](const char *tag, const char *userInFile, const char *passwordInFile,
                            const char *login, const char *password) {
            QTest::newRow(tag) << QByteArray(userInFile) << QByteArray(passwordInFile)
                               << QString::fromUtf8(login) << QString::fromUtf8(password);
        };
        const auto same = [&row](const char *tag, const char *login, const char *password) {
            row(tag, login, password, login, password);
        };
        same("';'", "seed;er", "Pa;ss;");
        same("'=' and another catalog", "x;Database=master", "x;Database=master");
        same("'{'", "{seeder", "{Pa{ss");
        same("'}' and '}}'", "a}}b}", "a}}}b}}");
        same("whole values in braces", "{braced}", "{braced}");
        same("quotes inside", "se\"ed'er", "Pa;ss}w\"rd=1");
        row("quotes around, kept by outer quotes", "'\"quoted\"'", "\"'single'\"", "\"quoted\"",
            "'single'");
        row("blanks at the ends, kept by quotes", "\"  seeder\"", "\"  Pa ss  \"", "  seeder",
            "  Pa ss  ");
        same("Persian letters", "کاربر_داربست", "رمز؛عبور۱۲۳");
        same("Persian with ';' and '}'", "کاربر;داربست}", "رمز}عبور;۱۲۳");
        same("'.dsn'", "user.dsn", "my.DSN.S3cret");
    }
    void hostileLoginsSeed()
    {
        QFETCH(QByteArray, userInFile);
        QFETCH(QByteArray, passwordInFile);
        QFETCH(QString, login);
        QFETCH(QString, password);
        REQUIRE_TSQL_SERVER();
        TsqlSession db;
        QVERIFY2(db.isOpen() && makeLogin(db, login, password), qPrintable(db.lastError()));
        QVERIFY2(addUsers(db, 1, 12), qPrintable(db.lastError()));
        QVERIFY2(db.exec(QStringLiteral("ALTER TABLE ObjectTbl ADD seededBy nvarchar(128) NULL "
                                        "DEFAULT SUSER_SNAME()")),
                 qPrintable(db.lastError()));

        const SettingsFolder folder(TsqlServer::settingsFile(userInFile, passwordInFile));
        const ToolRun::Outcome run = ToolRun::run(folder.path(), {QStringLiteral("--run")});
        qInfo("exit %d, stdout: %s, stderr: %s", run.exitCode, qPrintable(run.out.trimmed()),
              qPrintable(run.err.trimmed()));
        QVERIFY2(!run.err.contains(password) && !run.out.contains(password),
                 "the password was shown");
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("Completed!\n"));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 12);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 12);
        // Every row was written by that login, in this catalog.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ObjectTbl WHERE CASE WHEN %1 "
                                          "THEN 0 ELSE 1 END = 1")
                               .arg(sameText(QStringLiteral("seededBy"), literal(login)))),
                 QVariant(0));
    }

    // A "}" followed by ";" ends a braced value for FreeTDS before 1.3.21
    // (Debian 12's and 13's 1.3.17), so the rest would be read as further
    // terms: the tool refuses such a value with an error naming the setting,
    // before it connects. A later FreeTDS carries it, and the run seeds.
    void aValueWithBraceAndSemicolon_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("setting");
        QTest::newRow("in the password") << "seeder"
                                         << "x};y-S3cret"
                                         << "(Password)";
        QTest::newRow("ending the password") << "seeder"
                                             << "S3cret};"
                                             << "(Password)";
        QTest::newRow("in the login name") << "u};Database=master"
                                           << "S3cret!"
                                           << "(UserName)";
    }
    void aValueWithBraceAndSemicolon()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, setting);
        REQUIRE_TSQL_SERVER();
        TsqlSession db;
        QVERIFY2(db.isOpen() && makeLogin(db, login, password), qPrintable(db.lastError()));
        QVERIFY2(addUsers(db, 1, 3), qPrintable(db.lastError()));

        const SettingsFolder folder(TsqlServer::settingsFile(login.toUtf8(), password.toUtf8()));
        const ToolRun::Outcome run = ToolRun::run(folder.path(), {QStringLiteral("--run")});
        qInfo("exit %d, stdout: %s, stderr: %s", run.exitCode, qPrintable(run.out.trimmed()),
              qPrintable(run.err.trimmed()));
        QVERIFY2(!run.err.contains(password) && !run.out.contains(password),
                 "the password was shown");
        if (doubledBraces) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 3);
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(setting) && run.err.contains(QStringLiteral("FreeTDS")),
                 qPrintable(run.err));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // A wrong password: the server's refusal, first in the message, and the
    // password nowhere. Babelfish quotes the login's name with '"' where SQL
    // Server takes '\''.
    void aWrongPasswordIsRefusedByTheServer_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("wrongInFile");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("plain") << "seeder"
                               << "S3cret!" << QByteArray("Wr0ng;Pa\"ss-7") << "Wr0ng;Pa\"ss-7";
        QTest::newRow("braces, quotes and blanks")
            << "se\"ed'er"
            << "{Pa;ss}w\"rd" << QByteArray("\" {Pa;ss}w'rd \"") << " {Pa;ss}w'rd ";
    }
    void aWrongPasswordIsRefusedByTheServer()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QByteArray, wrongInFile);
        QFETCH(QString, wrong);
        REQUIRE_TSQL_SERVER();
        TsqlSession db;
        QVERIFY2(db.isOpen() && makeLogin(db, login, password), qPrintable(db.lastError()));
        QVERIFY2(addUsers(db, 1, 3), qPrintable(db.lastError()));

        const SettingsFolder folder(TsqlServer::settingsFile(login.toUtf8(), wrongInFile));
        const ToolRun::Outcome run = ToolRun::run(folder.path(), {QStringLiteral("--run")});
        qInfo("exit %d, stdout: %s, stderr: %s", run.exitCode, qPrintable(run.out.trimmed()),
              qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(serverTextComesFirst(run.err, QStringLiteral("ADOQuery2"),
                                      QStringLiteral("Login failed for user ")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(login), qPrintable(run.err));
        for (const QString &secret : {wrong, wrong.trimmed(), password})
            QVERIFY2(!run.err.contains(secret), "a password was shown");
        QVERIFY2(!run.err.contains(QStringLiteral("PWD="), Qt::CaseInsensitive),
                 "the connection text was shown");
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
    }
};

QTEST_GUILESS_MAIN(TestTsqlLogins)
#include "tst_tsqllogins.moc"
