/*
 * Follows a connection setting through its stages without a database: ConnectionTerms::parse reads
 * the OLE DB string, OdbcTarget::find picks a data source or driver from an OdbcInventory, and
 * odbcConnectText writes the text for that target. The later slots check how the inventory is read
 * from unixODBC's files and how cleanDriverText tidies what a driver reports. The inventories are
 * mostly written out by hand, so results do not depend on the drivers of the machine. Running
 * through it all is one rule: refusals and descriptions must not show the password, which is why
 * many rows carry the same marker text, `secret`.
 */
#include "CoreValues.h"
#include "db/ConnectionTerms.h"
#include "db/DbError.h"
#include "db/DriverMessages.h"
#include "db/OdbcConnectText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test keeps table columns as QVariant, so these types must be known to the meta-type system
// before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(ConnectionTerms)
Q_DECLARE_METATYPE(OdbcDriverFamily)
Q_DECLARE_METATYPE(FreeTdsBraces)

// From the OLE DB connection string the settings build to the ODBC connection
// text the driver is given; no database is needed.
class TestConnectionTexts : public QObject
{
    Q_OBJECT
  private:
    // Planted in rows as a password, a login name or part of a catalog, then searched for in the
    // error. It holds no quote, ';', '=' or brace, so no quoting rule would alter it and let it
    // slip past the search.
    static const QString secret;

    // Fills the terms directly instead of parsing a string, so the tests of the ODBC side do not
    // depend on the parser. The defaults are plain values, and a row spells out just what it is
    // about.
    static ConnectionTerms settings(const QString &dataSource,
                                    const QString &password = QStringLiteral("pw"),
                                    const QString &user = QStringLiteral("sa"),
                                    const QString &catalog = QStringLiteral("ZevuvezAdeVI"))
    {
        ConnectionTerms s;
        s.provider = "SQLOLEDB.1";
        s.dataSource = CoreValues::toUtf8(dataSource);
        // The terms hold a function that gives the password, not the password itself. The lambda
        // keeps its own UTF-8 copy, so it can still be called, and called again, after this helper
        // has returned.
        s.password = [password = CoreValues::toUtf8(password)] { return Secret(password); };
        s.userId = CoreValues::toUtf8(user);
        s.initialCatalog = CoreValues::toUtf8(catalog);
        return s;
    }

    // The ODBC text for the terms, with the password they give for the login.
    static QString odbcText(const ConnectionTerms &terms, const OdbcTarget &target)
    {
        // The password is asked for here and handed to odbcConnectText as an argument of its own;
        // the local keeps the Secret alive while its text is in use.
        const Secret password = terms.password();
        return CoreValues::fromUtf8(odbcConnectText(terms, password.text(), target).text());
    }

    static QString messageOf(const DbError &e) { return CoreValues::fromUtf8(e.message()); }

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
        // Keys match in any case and blanks around keys and values are dropped. The provider
        // passes without its ".1", and the catalog, which is not named, comes out empty.
        QTest::newRow("keys in any case, blanks trimmed")
            << "  provider = sqloledb ; PASSWORD =  pw  ;user id=sa;DATA SOURCE= srv ;"
            << "pw"
            << "sa"
            << ""
            << "srv";
        // Inside quotes ';' is data, the outer blanks stay, and a doubled quote stands for one:
        // a;b""c is read as a;b"c.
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
        // A quote opens a quoted value only as its first character; further in it is an ordinary
        // character and needs no partner.
        QTest::newRow("quote inside a plain value is plain") << "Password=a\"b'c;User ID=sa"
                                                             << "a\"b'c"
                                                             << "sa"
                                                             << ""
                                                             << "";
        // The first '=' separates key from value, so the second one belongs to the password.
        QTest::newRow("'=' inside a value") << "Password=a=b;User ID=sa"
                                            << "a=b"
                                            << "sa"
                                            << ""
                                            << "";
        // Nothing between two semicolons is skipped, while "Password=" is a proper term with an
        // empty value. Compare "oops" among the refused strings, which has text but no '='.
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
        // These names fill the same fields as Password, User ID, Initial Catalog and Data Source.
        QTest::newRow("ODBC-style synonyms") << "UID=sa;PWD=pw;Database=cat;Server=srv"
                                             << "pw"
                                             << "sa"
                                             << "cat"
                                             << "srv";
    }
    void oleDbTermsAreRead()
    {
        QFETCH(QString, text);
        const ConnectionTerms s = ConnectionTerms::parse(CoreValues::toUtf8(text));
        // The function must be there even in rows that give no password: it then yields an empty
        // text, so callers can call it without asking first.
        QVERIFY(s.password);
        QTEST(CoreValues::fromUtf8(s.password().text()), "password");
        // Each login asks again, and gets the same password.
        QTEST(CoreValues::fromUtf8(s.password().text()), "password");
        QTEST(CoreValues::fromUtf8(s.userId), "user");
        QTEST(CoreValues::fromUtf8(s.initialCatalog), "catalog");
        QTEST(CoreValues::fromUtf8(s.dataSource), "dataSource");
    }

    // Each row places the secret where a careless message would quote it, be it the broken term
    // itself, a neighbour of it or the provider's value.
    void badOleDbStringsAreRefusedWithoutEchoingThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("unbalanced double quote") << "Password=\"" + secret + ";User ID=sa"
                                                 << "a quoted value has no closing quote";
        // The two apostrophes at the end are one escaped apostrophe, not a closing one, so the
        // value runs on to the end of the string.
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
        // The apostrophe opened at Provider closes only after the password, so the provider's
        // value is "SQLNCLI11;Password=...;". Naming it as the rows above do would print the
        // password, hence the message without a name.
        QTest::newRow("other provider, quoted over the password")
            << "Provider='SQLNCLI11;Password=" + secret + ";'"
            << "The provider the connection string names is not supported";
    }
    void badOleDbStringsAreRefusedWithoutEchoingThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        try {
            ConnectionTerms::parse(CoreValues::toUtf8(text));
            QFAIL("no error");
        } catch (const DbError &e) {
            // The message is searched, not compared whole, so wording around the reason may
            // change. The second check is the one that guards the password.
            QVERIFY2(messageOf(e).contains(expected), qPrintable(messageOf(e)));
            QVERIFY2(!messageOf(e).contains(secret), qPrintable(messageOf(e)));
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
        // The provider is kept in the spelling it was given; case is ignored just for deciding
        // whether it is supported.
        QCOMPARE(CoreValues::fromUtf8(
                     ConnectionTerms::parse(CoreValues::toUtf8("Provider=" + provider)).provider),
                 provider);
    }

    void serverAddressesAreRead_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<int>("port");

        // Port 0 means that none was given. It cannot be mistaken for a typed port, because a
        // typed 0 is refused in badPortsAreRefused.
        QTest::newRow("host") << "db01"
                              << "db01"
                              << "" << 0;
        QTest::newRow("host\\instance") << "db01\\SQLEXPRESS"
                                        << "db01"
                                        << "SQLEXPRESS" << 0;
        QTest::newRow("host,port") << "10.0.0.5,1500"
                                   << "10.0.0.5"
                                   << "" << 1500;
        // The "tcp:" prefix is dropped in any case, and so is the blank after the comma.
        QTest::newRow("tcp:host,port") << "TCP:db01, 1433"
                                       << "db01"
                                       << "" << 1433;
        QTest::newRow("(local)") << "(LOCAL)"
                                 << "localhost"
                                 << "" << 0;
        QTest::newRow(".\\instance") << ".\\SQLEXPRESS"
                                     << "localhost"
                                     << "SQLEXPRESS" << 0;
        // An entirely empty setting means this machine, like "(local)" and ".". Once a port, an
        // instance or "tcp:" is present, the missing host is an error instead; see
        // addressesWithoutAHostAreRefused.
        QTest::newRow("nothing") << ""
                                 << "localhost"
                                 << "" << 0;
    }
    void serverAddressesAreRead()
    {
        QFETCH(QString, dataSource);
        const SqlServerAddress a = SqlServerAddress::parse(CoreValues::toUtf8(dataSource));
        QTEST(CoreValues::fromUtf8(a.host), "host");
        QTEST(CoreValues::fromUtf8(a.instance), "instance");
        QTEST(a.port, "port");
    }

    void badPortsAreRefused_data()
    {
        QTest::addColumn<QString>("dataSource");
        // 0 and 65536 are the neighbours of the range 1 to 65535. A comma with nothing after it is
        // refused as well, not read as "no port".
        QTest::newRow("not a number") << "db01,sql";
        QTest::newRow("zero") << "db01,0";
        QTest::newRow("too big") << "db01,65536";
        QTest::newRow("empty") << "db01,";
    }
    void badPortsAreRefused()
    {
        QFETCH(QString, dataSource);
        QVERIFY_THROWS_EXCEPTION(DbError, SqlServerAddress::parse(CoreValues::toUtf8(dataSource)));
    }

    // A port, an instance or "tcp:" with no host before them would reach
    // this machine without a word: the setting is named instead.
    void addressesWithoutAHostAreRefused_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::newRow("port only") << ",1433";
        QTest::newRow("tcp: alone") << "tcp:";
        QTest::newRow("tcp: and a port") << "tcp:,1433";
        QTest::newRow("instance only") << "\\OFFICE";
    }
    void addressesWithoutAHostAreRefused()
    {
        QFETCH(QString, dataSource);
        try {
            SqlServerAddress::parse(CoreValues::toUtf8(dataSource));
            QFAIL("no error");
        } catch (const DbError &e) {
            // Compared whole, with the setting quoted as it was typed, "tcp:" included, so that
            // the user can find it again in the settings.
            QCOMPARE(messageOf(e),
                     QStringLiteral("The setting ServerName ('%1') names no server: write its "
                                    "host name or address before the port or instance, or . for "
                                    "this machine (.,1433)")
                         .arg(dataSource));
        }
    }

    // Each driver reads connection texts by its own rules (measured on the
    // drivers themselves: psqlODBC 13 on PostgreSQL, FreeTDS 1.3.17 on a TDS
    // endpoint; Microsoft's from its documentation). FreeTDS's rule for
    // braces is its release's: the rows here are 1.3.17's (see
    // freeTdsValuesFollowTheDriversRule for the others).
    void settingsBecomeOdbcText_data()
    {
        QTest::addColumn<ConnectionTerms>("settings");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");

        // PostgreSQL's driver stands first on purpose: for a plain host it must be passed over,
        // since it cannot reach a SQL Server.
        const QStringList freeTds{"PostgreSQL Unicode", "FreeTDS"};
        // Listed from the least to the most preferred, so a choice that took the first usable
        // driver would fail the rows that use it.
        const QStringList both{"FreeTDS", "ODBC Driver 17 for SQL Server",
                               "ODBC Driver 18 for SQL Server"};
        const QStringList ms17{"FreeTDS", "ODBC Driver 17 for SQL Server"};
        // What follows the catalog for psqlODBC. The text for FreeTDS below begins with the
        // catalog itself, so rows add DATABASE by hand with the one and not with the other.
        const QString psql = ";Protocol=7.4-0;UseDeclareFetch=1;Fetch=100;CommLog=0;Debug=0;"
                             "pqopt={application_name='set-scaffolding'}";
        const QString tds = ";DATABASE=ZevuvezAdeVI;TDS_Version=auto;ClientCharset=UTF-8;"
                            "APP=set-scaffolding";

        // The setting "localdb" finds the data source LocalDB whatever its case, and the text
        // carries the inventory's spelling. A match here comes before any driver is chosen, so
        // there is no DRIVER or SERVER term.
        QTest::newRow("psqlODBC data source, any case")
            << settings("localdb") << freeTds
            << "DSN=LocalDB;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI" + psql;
        QTest::newRow("psqlODBC named by its ANSI driver")
            << settings("pgansi") << freeTds
            << "DSN=PgAnsi;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI" + psql;
        // The password goes in braces for psqlODBC even when it is plain, as "{pw}" in the rows
        // around shows. Inside them ';' and quotes stand as they are and '}' is written twice.
        QTest::newRow("psqlODBC: the password braced, '}' twice")
            << settings("LocalDB", "Te;st}Pa\"ss'w0rd") << freeTds
            << "DSN=LocalDB;UID=sa;PWD={Te;st}}Pa\"ss'w0rd};DATABASE=ZevuvezAdeVI" + psql;
        QTest::newRow("psqlODBC: login name plain, blanks, '}' and all")
            << settings("LocalDB", "pw", " s}a ") << freeTds
            << "DSN=LocalDB;UID= s}a ;PWD={pw};DATABASE=ZevuvezAdeVI" + psql;
        // Unlike the password, the login name is sent without braces, so its ';' would end the UID
        // term. UID is left empty and the name travels inside pqopt as libpq's "user".
        QTest::newRow("psqlODBC: login name with ';' goes through libpq")
            << settings("LocalDB", "pw", "a;b") << freeTds
            << "DSN=LocalDB;UID=;PWD={pw};DATABASE=ZevuvezAdeVI;Protocol=7.4-0;UseDeclareFetch=1;"
               "Fetch=100;CommLog=0;"
               "Debug=0;pqopt={application_name='set-scaffolding' user='a;b'}";
        QTest::newRow("psqlODBC: login name starting with '{' goes through libpq")
            << settings("LocalDB", "pw", "{x}'\\") << freeTds
            << "DSN=LocalDB;UID=;PWD={pw};DATABASE=ZevuvezAdeVI;Protocol=7.4-0;UseDeclareFetch=1;"
               "Fetch=100;CommLog=0;"
               "Debug=0;pqopt={application_name='set-scaffolding' user='{x}}\\'\\\\'}";
        // The logs would write the password in clear: off, whatever the data source asks.
        QTest::newRow("psqlODBC: a log the data source asks for stays off")
            << settings("PgLogs") << freeTds
            << "DSN=PgLogs;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI;Protocol=7.4-0;UseDeclareFetch=1;"
               "Fetch=100;CommLog=0;Debug=0;"
               "pqopt={application_name='set-scaffolding'}";
        // The data source's own pqopt is added after the tool's entry, so that its
        // "sslmode=require" stays in force. The driver is given by a path here and still
        // recognised as psqlODBC.
        QTest::newRow("psqlODBC named by its file: its own libpq settings kept")
            << settings("PgOpts") << freeTds
            << "DSN=PgOpts;UID=sa;PWD={pw};DATABASE=ZevuvezAdeVI;Protocol=7.4-0;UseDeclareFetch=1;"
               "Fetch=100;CommLog=0;"
               "Debug=0;pqopt={application_name='set-scaffolding' sslmode=require}";
        // The catalog from the settings is left out here, though the terms hold one.
        QTest::newRow("SQLite data source: the file is its catalog")
            << settings("Embedded") << freeTds << "DSN=Embedded;UID=sa;PWD={pw}";
        // For a driver of no known family, the login name is braced when it needs it and '}' is
        // doubled: p}w is sent as {p}}w}.
        QTest::newRow("other data source: the ODBC rule")
            << settings("Spreadsheet", "p}w", "a;b") << freeTds
            << "DSN=Spreadsheet;UID={a;b};PWD={p}}w};DATABASE=ZevuvezAdeVI";
        // A FreeTDS data source gets neither server nor port, nor the TDS_Version and
        // ClientCharset terms that a connection by host gets. The password follows FreeTDS's own
        // rule and stays plain.
        QTest::newRow("FreeTDS data source")
            << settings("Other") << freeTds
            << "DSN=Other;UID=sa;PWD=pw;DATABASE=ZevuvezAdeVI;APP=set-scaffolding";
        QTest::newRow("FreeTDS, host")
            << settings("db01") << freeTds
            << "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=sa;PWD=pw" + tds;
        // The password needs braces for its ';', and its '}' is not doubled under this rule. The
        // login name holds '}' but nothing that calls for braces, so it goes plain.
        QTest::newRow("FreeTDS: '}' plain, ';' in braces as it is")
            << settings("tcp:127.0.0.1,1500", "Pa;ss}w\"rd=1", "u}x") << freeTds
            << "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1500;UID=u}x;PWD={Pa;ss}w\"rd=1}" + tds;
        // A leading '{' would make the value look braced already, so it gets braces of its own:
        // {braced} becomes {{braced}}.
        QTest::newRow("FreeTDS: a leading '{' braced, '}}' plain")
            << settings("db01", "{braced}", "a}}b") << freeTds
            << "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=a}}b;PWD={{braced}}" + tds;
        QTest::newRow("FreeTDS: blanks at the ends braced, Persian plain")
            << settings("db01", " pw ", "رمز123") << freeTds
            << "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=رمز123;PWD={ pw }" + tds;
        // With an instance and no port, SERVER carries both names and no PORT is written; 1433 is
        // filled in only where there is no instance.
        QTest::newRow("FreeTDS, instance")
            << settings("(local)\\SQLEXPRESS") << freeTds
            << "DRIVER={FreeTDS};SERVER=localhost\\SQLEXPRESS;UID=sa;PWD=pw" + tds;
        // Nothing between the tool and the driver reads ".dsn" as a file data source.
        QTest::newRow("FreeTDS: '.dsn' in the server name")
            << settings("sql.dsn.example", "a.DSN") << freeTds
            << "DRIVER={FreeTDS};SERVER=sql.dsn.example;PORT=1433;UID=sa;PWD=a.DSN" + tds;
        QTest::newRow("Microsoft 18 before 17 and FreeTDS")
            << settings("db01\\inst") << both
            << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\inst;UID=sa;PWD={pw};"
               "DATABASE=ZevuvezAdeVI;APP=set-scaffolding";
        // Microsoft's drivers take the port after a comma in SERVER, where FreeTDS gets a PORT
        // term. In {u;x}}} the first two '}' are the one in the name, doubled, and the third
        // closes the value.
        QTest::newRow("Microsoft 17 before FreeTDS, '}' twice in braces")
            << settings("db01,1500", "x};y", "u;x}") << ms17
            << "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01,1500;UID={u;x}}};"
               "PWD={x}};y};DATABASE=ZevuvezAdeVI;APP=set-scaffolding";
    }
    void settingsBecomeOdbcText()
    {
        QFETCH(ConnectionTerms, settings);
        QFETCH(QStringList, drivers);
        QFETCH(QString, expected);
        // First the data sources, each with its driver and any settings of its own under
        // lower-case keys, then the installed drivers. The rows reach the first list by name and
        // the second when no name matches.
        const OdbcInventory inventory{{{"LocalDB", "PostgreSQL Unicode"},
                                       {"PgAnsi", "PostgreSQL ANSI"},
                                       {"PgLogs", "PostgreSQL Unicode", {{"commlog", "1"}}},
                                       {"PgOpts",
                                        "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
                                        {{"pqopt", "sslmode=require"}}},
                                       {"Embedded", "SQLite3"},
                                       {"Spreadsheet", "Some Other Driver"},
                                       {"Other", "FreeTDS"}},
                                      CoreValues::toUtf8(drivers)};
        OdbcTarget target = OdbcTarget::find(settings, inventory);
        // Which rule holds depends on the FreeTDS release, so it is set by hand after find() and
        // before the text is built; the rows then give the same result on any machine.
        target.freeTdsBraces = FreeTdsBraces::AsTheyStand;
        QCOMPARE(odbcText(settings, target), expected);
    }

    // On Windows the drivers are Microsoft's: 18, then 17, then Windows' own
    // "SQL Server", which every machine carries, each with the ODBC rule for
    // braces and its own encryption defaults (18 encrypts and checks the
    // certificate). Elsewhere a driver named "SQL Server" is not taken for
    // Windows' own. The texts are shown here: no Windows driver runs on this
    // machine.
    void windowsDriversInOrder_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");
        const QString ms18 = "ODBC Driver 18 for SQL Server";
        const QString ms17 = "ODBC Driver 17 for SQL Server";
        const QString builtIn = "SQL Server";
        // Shared by Microsoft's three drivers, whose texts differ in the DRIVER term alone. The
        // values hold both ';' and '}', so they also show that each gets the doubled form.
        const QString terms = ";SERVER=db01,1500;UID={u;x}}};PWD={x}};y};DATABASE=ZevuvezAdeVI;"
                              "APP=set-scaffolding";
        QTest::newRow("18 before 17 and the built-in")
            << true << QStringList{builtIn, ms17, ms18} << "DRIVER={" + ms18 + "}" + terms;
        QTest::newRow("17 before the built-in")
            << true << QStringList{builtIn, ms17} << "DRIVER={" + ms17 + "}" + terms;
        QTest::newRow("the built-in alone") << true << QStringList{builtIn}
                                            << "DRIVER={SQL Server}" + terms;
        QTest::newRow("the built-in before FreeTDS")
            << true << QStringList{"FreeTDS", builtIn} << "DRIVER={SQL Server}" + terms;
        // The same drivers in another order would give "SQL Server" on Windows. Here FreeTDS is
        // taken, with the port in a term of its own.
        QTest::newRow("not Windows: a driver named SQL Server is not taken")
            << false << QStringList{builtIn, "FreeTDS"}
            << "DRIVER={FreeTDS};SERVER=db01;PORT=1500;UID={u;x}}};PWD={x}};y};"
               "DATABASE=ZevuvezAdeVI;TDS_Version=auto;ClientCharset=UTF-8;APP=set-scaffolding";
        // The expected text is an error here. PostgreSQL's driver does not count as one for SQL
        // Server.
        QTest::newRow("none on Windows")
            << true << QStringList{"PostgreSQL Unicode"}
            << "No ODBC driver for SQL Server is installed (Microsoft's ODBC Driver 18 or 17 for "
               "SQL Server, Windows' own SQL Server driver, or FreeTDS)";
    }
    void windowsDriversInOrder()
    {
        QFETCH(bool, windows);
        QFETCH(QStringList, drivers);
        QFETCH(QString, expected);
        const ConnectionTerms terms = settings("db01,1500", "x};y", "u;x}");
        OdbcInventory inventory{{}, CoreValues::toUtf8(drivers)};
        // The inventory says whether it describes Windows, so the choice made there can be checked
        // on any system.
        inventory.windows = windows;
        QString shown;
        // Text and error end in one string, so a single column can state either outcome. A row
        // that should connect but fails shows the error's message in the comparison.
        try {
            OdbcTarget target = OdbcTarget::find(terms, inventory);
            target.freeTdsBraces = FreeTdsBraces::Doubled;
            shown = odbcText(terms, target);
        } catch (const DbError &e) {
            shown = messageOf(e);
        }
        QCOMPARE(shown, expected);
    }

    // FreeTDS's releases read a value in braces by one of two rules; a value
    // goes plain whenever it can ('}' inside is plain to both), else in
    // braces by the driver's rule. Where the rule is not known, only values
    // both rules read alike go out.
    void freeTdsValuesFollowTheDriversRule_data()
    {
        QTest::addColumn<FreeTdsBraces>("braces");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("login");
        // Puts the rule in front of the row's name. The loop below adds the same cases once for
        // each rule, and without the prefix their names would repeat.
        const auto rule = [](FreeTdsBraces braces, const char *name) {
            return QStringLiteral("%1: %2").arg(braces == FreeTdsBraces::Doubled ? "doubled"
                                                : braces == FreeTdsBraces::AsTheyStand
                                                    ? "as they stand"
                                                    : "unknown",
                                                QString::fromUtf8(name));
        };
        // Cases that must come out alike under each of the three settings, Unknown included.
        for (const FreeTdsBraces braces :
             {FreeTdsBraces::AsTheyStand, FreeTdsBraces::Doubled, FreeTdsBraces::Unknown}) {
            // No ';', no '{' at the start, no blank at an end: nothing asks for braces, and so the
            // braces inside the values need no treatment.
            QTest::newRow(qPrintable(rule(braces, "plain, '}' and '{' inside")))
                << braces << "u}x{"
                << "a}}b=c"
                << "UID=u}x{;PWD=a}}b=c";
            // Both values need braces, for ';' and for the leading '{', but hold no '}'. The two
            // rules differ only over '}', so the result is the same.
            QTest::newRow(qPrintable(rule(braces, "';' without '}'"))) << braces << "u;x"
                                                                       << "{pw"
                                                                       << "UID={u;x};PWD={{pw}";
        }
        // The braces are simply put around the value: {a}}b} becomes {{a}}b}}.
        QTest::newRow(qPrintable(rule(FreeTdsBraces::AsTheyStand, "';' and '}' as they stand")))
            << FreeTdsBraces::AsTheyStand << "{a}}b}"
            << "Pa;ss}w"
            << "UID={{a}}b}};PWD={Pa;ss}w}";
        // The same values as in the row before. The three '}' of the login name become six and a
        // seventh closes it: {{a}}}}b}}}.
        QTest::newRow(qPrintable(rule(FreeTdsBraces::Doubled, "';' and '}', '}' twice")))
            << FreeTdsBraces::Doubled << "{a}}b}"
            << "Pa;ss}w"
            << "UID={{a}}}}b}}};PWD={Pa;ss}}w}";
        // Here doubling matters most: in {u}};Database=master} the pair is read as one character,
        // so the rest stays part of the login name and does not become a Database term.
        QTest::newRow(qPrintable(rule(FreeTdsBraces::Doubled, "'};' carried")))
            << FreeTdsBraces::Doubled << "u};Database=master"
            << "x};y};"
            << "UID={u}};Database=master};PWD={x}};y}};}";
        QTest::newRow(qPrintable(rule(FreeTdsBraces::Doubled, "blanks at the ends")))
            << FreeTdsBraces::Doubled << " } "
            << " pw "
            << "UID={ }} };PWD={ pw }";
    }
    void freeTdsValuesFollowTheDriversRule()
    {
        QFETCH(FreeTdsBraces, braces);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, login);
        const ConnectionTerms s = settings("db01", password, user);
        OdbcTarget target = OdbcTarget::find(s, OdbcInventory{{}, {"FreeTDS"}});
        target.freeTdsBraces = braces;
        // Just the UID and PWD terms vary by row; what surrounds them is fixed.
        QCOMPARE(odbcText(s, target),
                 "DRIVER={FreeTDS};SERVER=db01;PORT=1433;" + login +
                     ";DATABASE=ZevuvezAdeVI;TDS_Version=auto;ClientCharset=UTF-8;"
                     "APP=set-scaffolding");
    }

    // FreeTDS before 1.3.21 ends a braced value at the first "};": what
    // follows would be read as further terms, so such a value is refused
    // before anything is sent. Where the rule is not known, so is any value
    // that needs braces and holds '}'. The error names the value, its setting
    // and the driver, never the value's text.
    void valuesFreeTdsCannotCarryAreRefused_data()
    {
        QTest::addColumn<ConnectionTerms>("settings");
        QTest::addColumn<FreeTdsBraces>("braces");
        QTest::addColumn<QString>("expected");
        const QString carry =
            " holds '}' followed by ';', which the FreeTDS driver cannot pass on: "
            "the server would get a different %1. The ODBC driver FreeTDS reads "
            "braces as FreeTDS did before 1.3.21";
        // This refusal is broader than the one above: '}' need not be followed by ';' for it, as
        // long as something else in the value calls for braces.
        const QString untold = " holds '}' and needs braces (for ';', a leading '{' or blanks at "
                               "its ends), and how the ODBC driver FreeTDS reads braces could not "
                               "be told";
        const FreeTdsBraces old = FreeTdsBraces::AsTheyStand;
        const FreeTdsBraces unknown = FreeTdsBraces::Unknown;
        QTest::newRow("password") << settings("db01", secret + "};x") << old
                                  << "The password (Password)" + carry.arg("password");
        QTest::newRow("login name") << settings("db01", "pw", "a};" + secret) << old
                                    << "The login name (UserName)" + carry.arg("login name");
        // Starts with '{', so it needs braces, and holds "};", where the driver would stop. A data
        // source changes nothing about that, since its login is written by the same rule.
        QTest::newRow("password, through a data source")
            << settings("Other", "{" + secret + "};") << old
            << "The password (Password)" + carry.arg("password");
        // The catalog is a value from the settings too and could break out of its term in the same
        // way, so it is held to the same rule as the login.
        QTest::newRow("catalog") << settings("db01", "pw", "sa", "Zev};" + secret) << old
                                 << "The catalog (Initial Catalog)" + carry.arg("catalog");
        QTest::newRow("rule unknown: '}' with ';'")
            << settings("db01", secret + "};x") << unknown << "The password (Password)" + untold;
        // Under the rule "as they stand" such a value is sent, as {{braced}} shows in
        // settingsBecomeOdbcText. Without knowing the rule it is refused, because the other one
        // would need the '}' doubled.
        QTest::newRow("rule unknown: '}' in a value starting with '{'")
            << settings("db01", "pw", "{" + secret + "}") << unknown
            << "The login name (UserName)" + untold;
        QTest::newRow("rule unknown: '}' with a blank at an end")
            << settings("db01", secret + "} ") << unknown << "The password (Password)" + untold;
    }
    void valuesFreeTdsCannotCarryAreRefused()
    {
        QFETCH(ConnectionTerms, settings);
        QFETCH(FreeTdsBraces, braces);
        QFETCH(QString, expected);
        const OdbcInventory inventory{{{"Other", "FreeTDS"}}, {"FreeTDS"}};
        try {
            OdbcTarget target = OdbcTarget::find(settings, inventory);
            target.freeTdsBraces = braces;
            // The refusal comes while the text is being built, after find() has succeeded and
            // before a driver sees anything. The result is of no interest.
            odbcText(settings, target);
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(messageOf(e).startsWith(expected), qPrintable(messageOf(e)));
            // For the password this is the usual rule; the login name and the catalog, which carry
            // the secret in some rows, must stay out of the message as well.
            QVERIFY2(!messageOf(e).contains(secret), qPrintable(messageOf(e)));
        }
    }

    void untranslatableSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("dataSourceName");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");

        // The name is found in the inventory and then refused, since ';' would end the DSN term it
        // has to be written into.
        QTest::newRow("data source named with ';'")
            << "odd;name"
            << "odd;name" << QStringList{"FreeTDS"} << "cannot be used";
        // The setting and the inventory differ in case, which shows that the name is matched first
        // and refused as a data source, not passed on as a server's name.
        QTest::newRow("data source named with '}'")
            << "odd}name"
            << "ODD}NAME" << QStringList{"FreeTDS"} << "cannot be used";
        // "db01" is not the data source "other", so a driver for SQL Server is looked for, and the
        // installed one is not of that kind.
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
            const ConnectionTerms s = settings(dataSource, secret);
            // Finding the target and building the text are both inside the try, so the test does
            // not fix which of the two refuses.
            odbcText(s, OdbcTarget::find(
                            s, OdbcInventory{{{CoreValues::toUtf8(dataSourceName), "FreeTDS"}},
                                             CoreValues::toUtf8(drivers)}));
            QFAIL("no error");
        } catch (const DbError &e) {
            QVERIFY2(messageOf(e).contains(expected), qPrintable(messageOf(e)));
            QVERIFY(!messageOf(e).contains(secret));
        }
    }

    void driverFamilies_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<OdbcDriverFamily>("family");
        QTest::newRow("FreeTDS") << "FreeTDS" << OdbcDriverFamily::FreeTds;
        // A data source may name its driver by the library's path instead of a registered name, so
        // the family has to be told from the file name as well.
        QTest::newRow("FreeTDS by its file")
            << "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so" << OdbcDriverFamily::FreeTds;
        QTest::newRow("Microsoft 18")
            << "ODBC Driver 18 for SQL Server" << OdbcDriverFamily::Microsoft;
        // The version in the file name changes with each release, so recognition cannot rest on
        // the whole name.
        QTest::newRow("Microsoft by its file")
            << "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1"
            << OdbcDriverFamily::Microsoft;
        QTest::newRow("psqlODBC Unicode") << "PostgreSQL Unicode" << OdbcDriverFamily::PsqlOdbc;
        QTest::newRow("psqlODBC by its file")
            << "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so" << OdbcDriverFamily::PsqlOdbc;
        QTest::newRow("SQLite") << "SQLite3" << OdbcDriverFamily::Other;
    }
    void driverFamilies()
    {
        QFETCH(QString, driver);
        QTEST(odbcDriverFamily(CoreValues::toUtf8(driver)), "family");
    }

    // What a connection error says was tried: never a login or a password.
    void targetsAreDescribed_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("expected");
        const QStringList freeTds{"FreeTDS"};
        // Typed in small letters, shown as the inventory spells it, together with the driver
        // behind the data source.
        QTest::newRow("data source")
            << "accounting" << freeTds << "ODBC data source Accounting (driver PostgreSQL Unicode)";
        // An empty setting is described by what it stands for, localhost and port 1433, so the
        // error shows what was really tried.
        QTest::newRow("default port")
            << "" << freeTds << "SQL Server at localhost port 1433 through FreeTDS";
        QTest::newRow("port") << "tcp:10.0.0.5,1500" << freeTds
                              << "SQL Server at 10.0.0.5 port 1500 through FreeTDS";
        // No port is mentioned for an instance given without one, as none has been assumed. The
        // driver named is the one chosen, not the first in the list.
        QTest::newRow("instance") << "sql01\\OFFICE"
                                  << QStringList{"FreeTDS", "ODBC Driver 18 for SQL Server"}
                                  << "SQL Server instance OFFICE on sql01 through ODBC Driver 18 "
                                     "for SQL Server";
        QTest::newRow("instance and port")
            << "sql01\\OFFICE,1500" << freeTds
            << "SQL Server instance OFFICE on sql01 port 1500 through FreeTDS";
    }
    void targetsAreDescribed()
    {
        QFETCH(QString, dataSource);
        QFETCH(QStringList, drivers);
        const OdbcInventory inventory{{{"Accounting", "PostgreSQL Unicode"}},
                                      CoreValues::toUtf8(drivers)};
        // The secret is the password here. Because the whole description is compared, any trace of
        // it would fail the row.
        QTEST(CoreValues::fromUtf8(
                  OdbcTarget::find(settings(dataSource, secret), inventory).description()),
              "expected");
    }

    // The inventory reads a data source's own settings from unixODBC's files.
    void dataSourceSettingsAreRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile odbcinst(dir.filePath("odbcinst.ini"));
        QVERIFY(odbcinst.open(QIODevice::WriteOnly));
        // CommLog stands in the driver's section, not in a data source's. It is there to be
        // ignored: the settings wanted are those a data source gives itself.
        odbcinst.write("[Pg]\nDriver=psqlodbcw.so\nCommLog=1\n");
        // QFile buffers what is written, so both files are closed before the query reads them.
        odbcinst.close();
        QFile odbc(dir.filePath("odbc.ini"));
        QVERIFY(odbc.open(QIODevice::WriteOnly));
        odbc.write("[Quiet]\nDriver=Pg\nServername=localhost\n"
                   "[Chatty]\nDriver=Pg\nCommLog=1\npqopt=sslmode=require connect_timeout=5\n");
        odbc.close();
        const QByteArray oldSys = qgetenv("ODBCSYSINI");
        const QByteArray oldIni = qgetenv("ODBCINI");
        // unixODBC looks for odbcinst.ini in the directory ODBCSYSINI names, while ODBCINI names
        // the user's odbc.ini by its full path.
        qputenv("ODBCSYSINI", dir.path().toLocal8Bit());
        qputenv("ODBCINI", odbc.fileName().toLocal8Bit());
        const OdbcInventory inventory = OdbcInventory::query();
        // No check stands between the query and these lines: a failing QVERIFY leaves the slot at
        // once, and the variables would go on naming a directory that `dir` removes.
        qputenv("ODBCSYSINI", oldSys);
        qputenv("ODBCINI", oldIni);

        QHash<QString, QHash<QString, QString>> settings;
        for (const OdbcInventory::DataSource &d : inventory.dataSources) {
            QHash<QString, QString> own;
            // Keys arrive in lower case whatever the file's spelling, as the lookups below show:
            // "CommLog" in the file is "commlog" here.
            for (const auto &[key, value] : d.settings)
                own.insert(CoreValues::fromUtf8(key), CoreValues::fromUtf8(value));
            settings.insert(CoreValues::fromUtf8(d.name), own);
        }
        // The two names are looked up rather than the list counted, so further data sources would
        // do no harm; a failure prints the names that were found.
        QVERIFY2(settings.contains("Quiet") && settings.contains("Chatty"),
                 qPrintable(settings.keys().join(u',')));
        // Quiet uses the driver that has CommLog=1 but does not set it itself, so it must not
        // appear among its settings.
        QVERIFY(!settings["Quiet"].contains("commlog"));
        QCOMPARE(settings["Quiet"].value("servername"), "localhost");
        QCOMPARE(settings["Chatty"].value("commlog"), "1");
        // The value contains '=' and a blank. It is split from its key at the first '=' and kept
        // whole after that.
        QCOMPARE(settings["Chatty"].value("pqopt"), "sslmode=require connect_timeout=5");
    }

    void driverTextIsCleaned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // Full stops, blanks and line ends are stripped from the end as one run, in whatever order
        // they come.
        QTest::newRow("trailing full stops and blanks") << "Invalid object name 'X'. . \n"
                                                        << "Invalid object name 'X'";
        QTest::newRow("inner full stops stay") << "a.b. c"
                                               << "a.b. c";
        // A new record is recognised by its bracketed prefix in mid-text; one that repeats an
        // earlier record is dropped.
        QTest::newRow("repeated records once")
            << "[FreeTDS][SQL Server]Unable to connect: no server [FreeTDS][SQL Server]Unable to "
               "connect: no server"
            << "[FreeTDS][SQL Server]Unable to connect: no server";
        // "Unable to connect to data source" says nothing once another record gives the reason, so
        // it is left out, although it comes first.
        QTest::newRow("the generic record goes before the reason")
            << "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Login "
               "failed for user 'seeder'."
            << "[FreeTDS][SQL Server]Login failed for user 'seeder'";
        // The repeat goes, but the record itself stays: dropping it too would leave the user with
        // an empty message.
        QTest::newRow("the generic record alone stays")
            << "[FreeTDS][SQL Server]Unable to connect to data source "
               "[FreeTDS][SQL Server]Unable to connect to data source"
            << "[FreeTDS][SQL Server]Unable to connect to data source";
        // Brackets alone do not start a record, so the second "[x]" is neither cut off nor taken
        // for a repeat.
        QTest::newRow("brackets inside a record stay") << "bad name [x] near [x]"
                                                       << "bad name [x] near [x]";
    }
    void driverTextIsCleaned()
    {
        QFETCH(QString, text);
        // With an empty password, these rows see just the tidying of records; hiding is tested in
        // the next table.
        QTEST(CoreValues::fromUtf8(cleanDriverText(CoreValues::toUtf8(text), std::string())),
              "expected");
    }

    // The password is hidden where a driver echoes connection terms, and
    // nowhere else: a word of the message that equals the password stays, as
    // blotting it out would show where the password's letters are.
    void passwordsLeaveDriverTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("expected");

        const QString refused = "connection to server at \"127.0.0.1\", port 55440 failed: FATAL:  "
                                "password authentication failed for user \"scaff\"\n";
        // The same message without its line end, which the tidying removes. Nothing else may
        // change, as it echoes no connection term.
        const QString shown = "connection to server at \"127.0.0.1\", port 55440 failed: FATAL:  "
                              "password authentication failed for user \"scaff\"";
        // Each word is tried as the password. Most of them occur in the message, "fail" even
        // inside "failed"; "abc" does not occur, so its result must look no different from the
        // others.
        for (const char *word : {"user", "fail", "failed", "password", "authentication",
                                 "connection", "scaff", "127.0.0.1", "FATAL", "abc"})
            QTest::newRow(qPrintable(QStringLiteral("a word of the message: %1").arg(word)))
                << refused << word << shown;
        // The echo holds the password in its doubled form, so searching for the password as typed
        // would not find it. The braces are replaced along with the value.
        QTest::newRow("PWD in braces, '}' twice")
            << "[unixODBC]bad attribute in 'DSN=x;UID=sa;PWD={Pa;ss}}w};DATABASE=d'"
            << "Pa;ss}w"
            << "[unixODBC]bad attribute in 'DSN=x;UID=sa;PWD=****;DATABASE=d'";
        // Ending at the first '}' would leave "w}" in sight. Knowing the password lets the
        // undoubled form be recognised to its real end.
        QTest::newRow("PWD in braces as it is (FreeTDS)") << "UID=sa;PWD={Pa;ss}w};APP=a"
                                                          << "Pa;ss}w"
                                                          << "UID=sa;PWD=****;APP=a";
        // Only the value is replaced: the key's spelling and the blanks around '=' stay as the
        // driver wrote them.
        QTest::newRow("Password in quotes, any case, blanks around '='")
            << "Server=s; password = \"a\"\"b;c\"; User ID=sa"
            << "a\"b;c"
            << "Server=s; password = ****; User ID=sa";
        QTest::newRow("Pwd in apostrophes") << "pwd='it''s;x' rejected"
                                            << "it's;x"
                                            << "pwd=**** rejected";
        // The known password does not match here, so the syntax decides: "}}" counts as a
        // character of the value and the single '}' ends it.
        QTest::newRow("a value the driver changed: up to its closing brace")
            << "PWD={x}}y};DATABASE=d"
            << "other"
            << "PWD=****;DATABASE=d";
        QTest::newRow("a plain value: up to ';'") << "UID=sa;PWD=plain words;DATABASE=d"
                                                  << "other"
                                                  << "UID=sa;PWD=****;DATABASE=d";
        QTest::newRow("a plain value at the end of a line") << "PWD=plain\nnext line"
                                                            << ""
                                                            << "PWD=****\nnext line";
        // With no closing brace the end of the value cannot be told, so the rest of the text is
        // given up, harmless words included.
        QTest::newRow("an unclosed brace: to the end") << "PWD={never closed; more"
                                                       << ""
                                                       << "PWD=****";
        QTest::newRow("every echo") << "PWD={pw};x;PWD={pw}"
                                    << "pw"
                                    << "PWD=****;x;PWD=****";
        // Found by fuzzing: the term's record, ending like the generic one,
        // was dropped, and the rest of the value joined the record before.
        QTest::newRow("an echo in a record that ends like the generic one")
            << "[D]s]Unable to connect to data source [D][x PWD={s]Unable to connect to data "
               "source [D]tail}"
            << "s]Unable to connect to data source [D]tail"
            << "[D]s]Unable to connect to data source [D][x PWD=****";
        // The key must be a word of its own. "PWD" at the end of a longer name is left alone, even
        // though its value equals the password.
        QTest::newRow("a key ending in PWD is no echo") << "OLDPWD=x"
                                                        << "x"
                                                        << "OLDPWD=x";
        // Found by fuzzing: a character beyond ASCII before the key was
        // taken for the end of a longer word, and the password stayed.
        QTest::newRow("a no-break space before the key")
            << QStringLiteral("Login failed:\u00a0PWD=S3cret!") << "S3cret!"
            << QStringLiteral("Login failed:\u00a0PWD=****");
        QTest::newRow("a replacement character before the key")
            << QStringLiteral("data s\uFFFDPASSWORD = 'x\uFFFD`'") << QStringLiteral("x\uFFFD`")
            << QStringLiteral("data s\uFFFDPASSWORD = ****");
    }
    void passwordsLeaveDriverTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        // Both steps run in one call, so their order counts too: an echoed value can contain text
        // that looks like a record, as the row that ends like the generic one shows.
        QTEST(CoreValues::fromUtf8(
                  cleanDriverText(CoreValues::toUtf8(text), CoreValues::toUtf8(secret))),
              "expected");
    }
};

// Defined outside the class because a static QString member that is not inline cannot be given its
// value inside it.
const QString TestConnectionTexts::secret = QStringLiteral("S3cr3t-Pa55");

// Provides a main() without a GUI, so the tests run with no display. The class is declared in a
// .cpp file, so moc's output has to be included here as well.
QTEST_GUILESS_MAIN(TestConnectionTexts)
#include "tst_connectiontexts.moc"
