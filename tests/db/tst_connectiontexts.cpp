#include "DbError.h"
#include "DriverMessages.h"
#include "OdbcConnectText.h"
#include "OleDbConnectionString.h"

#include <QtTest>

Q_DECLARE_METATYPE(OleDbConnectionString)

// From the OLE DB connection string the settings build to the text Qt's ODBC
// driver is given; no database is needed.
class TestConnectionTexts : public QObject
{
    Q_OBJECT
  private:
    static const QString secret;

    static OleDbConnectionString settings(const QString &dataSource,
                                          const QString &password = QStringLiteral("pw"),
                                          const QString &user = QStringLiteral("sa"),
                                          const QString &catalog = QStringLiteral("ZevuvezAdeVI"))
    {
        OleDbConnectionString s;
        s.provider = QStringLiteral("SQLOLEDB.1");
        s.dataSource = dataSource;
        s.password = password;
        s.userId = user;
        s.initialCatalog = catalog;
        return s;
    }

  private Q_SLOTS:
    void oleDbTermsAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("dataSource");

        QTest::newRow("as the settings build it")
            << "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
               "Initial Catalog=ZevuvezAdeVI;Data Source=srv\\inst"
            << "pw"
            << "sa"
            << "ZevuvezAdeVI"
            << "srv\\inst";
        QTest::newRow("keys in any case, blanks trimmed")
            << "  provider = sqloledb ; PASSWORD =  pw  ;user id=sa;DATA SOURCE= srv ;"
            << "pw"
            << "sa"
            << ""
            << "srv";
        QTest::newRow("double quotes keep ';' and blanks") << "Password=\" a;b\"\"c \";User ID=sa"
                                                           << " a;b\"c "
                                                           << "sa"
                                                           << ""
                                                           << "";
        QTest::newRow("single quotes keep ';'") << "Password='x;''y\"';Data Source=s"
                                                << "x;'y\""
                                                << ""
                                                << ""
                                                << "s";
        QTest::newRow("quote inside a plain value is plain") << "Password=a\"b'c;User ID=sa"
                                                             << "a\"b'c"
                                                             << "sa"
                                                             << ""
                                                             << "";
        QTest::newRow("'=' inside a value") << "Password=a=b;User ID=sa"
                                            << "a=b"
                                            << "sa"
                                            << ""
                                            << "";
        QTest::newRow("empty terms and a trailing ';'") << ";;User ID=sa;;Password=;"
                                                        << ""
                                                        << "sa"
                                                        << ""
                                                        << "";
        QTest::newRow("no provider means SQLOLEDB") << "Data Source=s"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "s";
        QTest::newRow("last of a repeated key wins") << "User ID=a;User ID=b"
                                                     << ""
                                                     << "b"
                                                     << ""
                                                     << "";
        QTest::newRow("ODBC-style synonyms") << "UID=sa;PWD=pw;Database=cat;Server=srv"
                                             << "pw"
                                             << "sa"
                                             << "cat"
                                             << "srv";
    }
    void oleDbTermsAreRead()
    {
        QFETCH(QString, text);
        const OleDbConnectionString s = OleDbConnectionString::parse(text);
        QTEST(s.password, "password");
        QTEST(s.userId, "user");
        QTEST(s.initialCatalog, "catalog");
        QTEST(s.dataSource, "dataSource");
    }

    void badOleDbStringsAreRefusedWithoutEchoingThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("unbalanced double quote") << "Password=\"" + secret + ";User ID=sa"
                                                 << "a quoted value has no closing quote";
        QTest::newRow("unbalanced single quote") << "Password='" + secret + "''"
                                                 << "a quoted value has no closing quote";
        QTest::newRow("text after the closing quote") << "Password=\"" + secret + "\"x;User ID=sa"
                                                      << "text follows a quoted value";
        QTest::newRow("term without '='") << "Password=" + secret + ";oops;User ID=sa"
                                          << "a term has no '='";
        QTest::newRow("term without a name") << "=" + secret << "a term has no name";
        QTest::newRow("other provider")
            << "Provider=MSDASQL;Password=" + secret << "Provider 'MSDASQL' is not supported";
        QTest::newRow("other provider, quoted")
            << "Provider='SQLNCLI11';Password=" + secret << "Provider 'SQLNCLI11' is not supported";
    }
    void badOleDbStringsAreRefusedWithoutEchoingThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        try {
            OleDbConnectionString::parse(text);
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(secret), qPrintable(e.message()));
        }
    }

    void sqloledbInAnyCaseIsSupported_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("SQLOLEDB.1") << "SQLOLEDB.1";
        QTest::newRow("sqloledb") << "sqloledb";
        QTest::newRow("SqlOleDb.1") << "SqlOleDb.1";
    }
    void sqloledbInAnyCaseIsSupported()
    {
        QFETCH(QString, provider);
        QCOMPARE(OleDbConnectionString::parse("Provider=" + provider).provider, provider);
    }

    void serverAddressesAreRead_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<int>("port");

        QTest::newRow("host") << "db01"
                              << "db01"
                              << "" << 0;
        QTest::newRow("host\\instance") << "db01\\SQLEXPRESS"
                                        << "db01"
                                        << "SQLEXPRESS" << 0;
        QTest::newRow("host,port") << "10.0.0.5,1500"
                                   << "10.0.0.5"
                                   << "" << 1500;
        QTest::newRow("tcp:host,port") << "TCP:db01, 1433"
                                       << "db01"
                                       << "" << 1433;
        QTest::newRow("(local)") << "(LOCAL)"
                                 << "localhost"
                                 << "" << 0;
        QTest::newRow(".\\instance") << ".\\SQLEXPRESS"
                                     << "localhost"
                                     << "SQLEXPRESS" << 0;
        QTest::newRow("nothing") << ""
                                 << "localhost"
                                 << "" << 0;
    }
    void serverAddressesAreRead()
    {
        QFETCH(QString, dataSource);
        const SqlServerAddress a = SqlServerAddress::parse(dataSource);
        QTEST(a.host, "host");
        QTEST(a.instance, "instance");
        QTEST(a.port, "port");
    }

    void badPortsAreRefused_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("not a number") << "db01,sql";
        QTest::newRow("zero") << "db01,0";
        QTest::newRow("too big") << "db01,65536";
        QTest::newRow("empty") << "db01,";
    }
    void badPortsAreRefused()
    {
        QFETCH(QString, dataSource);
        QVERIFY_THROWS_EXCEPTION(DbError, SqlServerAddress::parse(dataSource));
    }

    void settingsBecomeOdbcText_data()
    {
        QTest::addColumn<OleDbConnectionString>("settings");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");

        const QStringList freeTds{"PostgreSQL Unicode", "FreeTDS"};
        const QStringList both{"FreeTDS", "ODBC Driver 17 for SQL Server",
                               "ODBC Driver 18 for SQL Server"};
        const QStringList ms17{"FreeTDS", "ODBC Driver 17 for SQL Server"};

        QTest::newRow("data source, any case")
            << settings("localdb") << freeTds
            << "DSN=LocalDB;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI";
        QTest::newRow("data source: only the password braced")
            << settings("LocalDB", "Te;st}Pa\"ss'w0rd") << freeTds
            << "DSN=LocalDB;UID=sa;PWD={Te;st}}Pa\"ss'w0rd};DATABASE=ZevuvezAdeVI";
        QTest::newRow("data source: other values braced when they must be")
            << settings("LocalDB", "pw", "a;b", " cat") << freeTds
            << "DSN=LocalDB;UID={a;b};PWD={pw};DATABASE={ cat}";
        QTest::newRow("data source: no login")
            << settings("LocalDB", "", "", "") << freeTds << "DSN=LocalDB";
        QTest::newRow("data source: empty password is still given")
            << settings("LocalDB", "", "sa", "") << freeTds << "DSN=LocalDB;UID=sa;PWD={}";
        QTest::newRow("SQLite data source: the file is its catalog")
            << settings("Embedded") << freeTds << "DSN=Embedded;UID=sa;PWD={pw}";
        QTest::newRow("FreeTDS, host")
            << settings("db01") << freeTds
            << "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI;"
               "TDS_Version=auto;ClientCharset=UTF-8";
        QTest::newRow("FreeTDS, host,port")
            << settings("tcp:127.0.0.1,1500", "p}w") << freeTds
            << "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1500;UID=sa;PWD={p}}w};"
               "DATABASE=ZevuvezAdeVI;TDS_Version=auto;ClientCharset=UTF-8";
        QTest::newRow("FreeTDS, instance")
            << settings("(local)\\SQLEXPRESS") << freeTds
            << "DRIVER={FreeTDS};SERVER=localhost\\SQLEXPRESS;UID=sa;PWD={pw};"
               "DATABASE=ZevuvezAdeVI;TDS_Version=auto;ClientCharset=UTF-8";
        QTest::newRow("Microsoft 18 before 17 and FreeTDS")
            << settings("db01\\inst") << both
            << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\inst;UID=sa;PWD={pw};"
               "DATABASE=ZevuvezAdeVI";
        QTest::newRow("Microsoft 17 before FreeTDS")
            << settings("db01,1500") << ms17
            << "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01,1500;UID=sa;PWD={pw};"
               "DATABASE=ZevuvezAdeVI";
    }
    void settingsBecomeOdbcText()
    {
        QFETCH(OleDbConnectionString, settings);
        QFETCH(QStringList, drivers);
        QFETCH(QString, expected);
        const OdbcInventory inventory{
            {{"LocalDB", "PostgreSQL Unicode"}, {"Embedded", "SQLite3"}, {"Other", "FreeTDS"}},
            drivers};
        QCOMPARE(odbcConnectText(settings, inventory), expected);
    }

    void untranslatableSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("dataSourceName");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");

        QTest::newRow("data source named with ';'")
            << "odd;name"
            << "odd;name" << QStringList{"FreeTDS"} << "cannot be used";
        QTest::newRow("data source named with '}'")
            << "odd}name"
            << "ODD}NAME" << QStringList{"FreeTDS"} << "cannot be used";
        QTest::newRow("no SQL Server driver")
            << "db01"
            << "other" << QStringList{"PostgreSQL Unicode"} << "No ODBC driver for SQL Server";
    }
    void untranslatableSettingsAreRefused()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, dataSourceName);
        QFETCH(QStringList, drivers);
        QFETCH(QString, expected);
        try {
            odbcConnectText(settings(dataSource, secret),
                            OdbcInventory{{{dataSourceName, "FreeTDS"}}, drivers});
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY(!e.message().contains(secret));
        }
    }

    // Qt's ODBC driver puts "DSN=" before the name it is given unless the name
    // holds "DRIVER=" or "SERVER=", and "FILEDSN=" when it holds ".dsn".
    void textIsShapedForQtsOdbcDriver_data()
    {
        QTest::addColumn<QString>("odbcText");
        QTest::addColumn<QString>("databaseName");

        QTest::newRow("data source") << "DSN=LocalDB;UID=sa;PWD={pw}"
                                     << "LocalDB;UID=sa;PWD={pw}";
        QTest::newRow("data source, password holding 'server='")
            << "DSN=LocalDB;UID=sa;PWD={myserver=1}"
            << "DSN=LocalDB;UID=sa;PWD={myserver=1}";
        QTest::newRow("data source, catalog holding 'Driver='") << "DSN=LocalDB;DATABASE=Driver=x"
                                                                << "DSN=LocalDB;DATABASE=Driver=x";
        QTest::newRow("driver") << "DRIVER={FreeTDS};SERVER=db01"
                                << "DRIVER={FreeTDS};SERVER=db01";
    }
    void textIsShapedForQtsOdbcDriver()
    {
        QFETCH(QString, odbcText);
        QTEST(qtOdbcDatabaseName(odbcText), "databaseName");
    }

    void textHoldingDotDsnIsRefused_data()
    {
        QTest::addColumn<QString>("odbcText");
        QTest::newRow("in the password") << "DSN=LocalDB;UID=sa;PWD={a.DSNb}";
        QTest::newRow("in the host") << "DRIVER={FreeTDS};SERVER=sql.dsn.example";
    }
    void textHoldingDotDsnIsRefused()
    {
        QFETCH(QString, odbcText);
        try {
            qtOdbcDatabaseName(odbcText);
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(".dsn"), qPrintable(e.message()));
            QVERIFY(!e.message().contains(odbcText));
        }
    }

    void driverTextIsCleaned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("expected");

        QTest::newRow("trailing full stops and blanks") << "Invalid object name 'X'. . \n"
                                                        << ""
                                                        << "Invalid object name 'X'";
        QTest::newRow("inner full stops stay") << "a.b. c"
                                               << ""
                                               << "a.b. c";
        QTest::newRow("password blotted out") << "login failed for 'sa' with 'S3cret;x'."
                                              << "S3cret;x"
                                              << "login failed for 'sa' with '****'";
        QTest::newRow("repeated records once")
            << "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Unable "
               "to connect: no server [FreeTDS][SQL Server]Unable to connect: no server"
            << ""
            << "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Unable "
               "to connect: no server";
        QTest::newRow("brackets inside a record stay") << "bad name [x] near [x]"
                                                       << ""
                                                       << "bad name [x] near [x]";
        QTest::newRow("short password left alone") << "for the abc table"
                                                   << "abc"
                                                   << "for the abc table";
    }
    void driverTextIsCleaned()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QTEST(cleanDriverText(text, secret), "expected");
    }
};

const QString TestConnectionTexts::secret = QStringLiteral("S3cr3t-Pa55");

QTEST_GUILESS_MAIN(TestConnectionTexts)
#include "tst_connectiontexts.moc"
