/*
 * Drives the seeding job without a window on an SQLite file that is rebuilt for each data row.
 * initTestCase() writes one odbc.ini naming file() and sets ODBCINI, which must happen before the
 * first connect. A test then calls createTables(), run() and sqlite() in that order, all meeting
 * at the same path in m_dir. The outcome is read by the separate sqlite3 program, so an error in
 * the ODBC path cannot hide itself in the check.
 */
#include "SeedingFixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The user ids of the embedded SQLite database, of every declared type, go
// back exactly as stored: checked by sqlite3 itself on the file, comparing
// each written userid with its user's user01 by value and by storage class.
class TestSqliteUserIds : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The path stays the same for the whole run, so createTables() can delete and rebuild the file
    // without touching odbc.ini.
    QString file() const { return m_dir.filePath(QStringLiteral("ids.sqlite")); }

    // Runs `sql` with the sqlite3 program on the file; its output, or "error: ...".
    QString sqlite(const QString &sql) const
    {
        // A program that cannot be started also makes waitForFinished() return false. The result
        // is then at least "error: " and never passes for the empty output that createTables()
        // expects.
        QProcess p;
        // The SQL goes over as one argument with no shell between, so its quotes need no escaping.
        // With -bail the first failing statement ends the program.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file(), sql});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("error: ") + QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    static QString run()
    {
        // The settings object has to stay alive until runSeeding() has returned, and its
        // ServerName must match the section written by initTestCase().
        const SettingsFolder settings("[Password]\nPassword=x\n[UserName]\nUserName="
                                      "demo\n[ServerName]\nServerName="
                                      "ScaffoldingIdsTest\n");
        return SeedingFixture::runSeeding(settings.settingsFile());
    }

    // Gives user01 and both userid columns the same declared type, so SQLite applies the same
    // conversion rules on both sides. The values 1 and NULL become the rows "(1),(NULL)".
    void createTables(const QString &type, const QStringList &values)
    {
        // Without this the tables of the previous data row would make "create table" fail.
        QFile::remove(file());
        const QString columns = QStringLiteral(
            "seq INTEGER PRIMARY KEY AUTOINCREMENT, userid %1, ObjName VARCHAR(50), Caption "
            "VARCHAR(100), BMP BLOB, JPG BLOB, JPGGray BLOB, Enabled BOOLEAN, GroupID SMALLINT, "
            "ShortKey VARCHAR(20), ShortKeyPass BOOLEAN, IsDesktop BOOLEAN");
        QStringList rows;
        for (const QString &v : values)
            rows.append(u'(' + v + u')');
        // The three-argument arg() replaces all places in one pass, so a '%' in a value is left
        // alone. Success prints nothing, hence the comparison with an empty string.
        QCOMPARE(sqlite(QStringLiteral("create table Users (user01 %1, name TEXT); create table "
                                       "ObjectTbl (%2); create table BackObjectTbl (%2); insert "
                                       "into Users(user01) values %3;")
                            .arg(type, columns.arg(type), rows.join(u','))),
                 QString());
    }

  private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString odbcIni = m_dir.filePath(QStringLiteral("odbc.ini"));
        QFile ini(odbcIni);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ScaffoldingIdsTest]\nDriver=SQLite3\nDatabase=" + QFile::encodeName(file()) +
                  "\n");
        // Closing flushes the text to disk before any connect reads it.
        ini.close();
        qputenv("ODBCINI", QFile::encodeName(odbcIni));
    }

    void userIdsArriveExactly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values"); // SQL literals

        // The two ends of the 64-bit range show a detour through a double: 9223372036854775807
        // would come back as 9223372036854775808.
        QTest::newRow("INTEGER") << "INTEGER"
                                 << QStringList{"9223372036854775807", "-9223372036854775808", "0",
                                                "NULL"};
        QTest::newRow("TEXT") << "TEXT"
                              << QStringList{"'u-007 x'", "''", "'😀𝄞'", "'فاکتور داربست'"};
        QTest::newRow("BLOB") << "BLOB" << QStringList{"x'00ff00'", "x''"};
        QTest::newRow("VARCHAR(20)") << "VARCHAR(20)" << QStringList{"'abc'", "NULL"};
        // U+FEFF and U+FFFE are characters of the value wherever they stand.
        const QStringList marks{"char(65534)||'abc'", "char(65279)||'abc'", "char(65279)",
                                "char(65279, 65279)||'x'", "'a'||char(65279)||'b'"};
        // Five values three times over make 15 users, so the marks also have to survive in rows
        // after the first.
        const QStringList manyMarks = marks + marks + marks;
        QTest::newRow("TEXT, marks") << "TEXT" << manyMarks;
        QTest::newRow("VARCHAR(20), marks") << "VARCHAR(20)" << manyMarks;
        QTest::newRow("CHAR(10), marks") << "CHAR(10)" << manyMarks;
        QTest::newRow("TEXT, one mark alone") << "TEXT" << QStringList{"char(65534)||'abc'"};
        // DATE and TIMESTAMP have numeric affinity in SQLite, but none of these texts reads as a
        // number, so they are stored as text and must come back as text.
        QTest::newRow("DATE") << "DATE"
                              << QStringList{"'2024-02-29'", "'0044-03-15 BC'", "'-0044-03-15'",
                                             "'infinity'",   "'10000-01-01'",   "'0001-01-01'"};
        QTest::newRow("TIMESTAMP")
            << "TIMESTAMP"
            << QStringList{"'2024-01-01 12:00:00.123456'", "'0044-03-15 10:00:00 BC'", "'infinity'",
                           "'-infinity'", "'2024-01-01T12:00:00+03:30'"};
    }
    void userIdsArriveExactly()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        createTables(type, values);
        // A failed QCOMPARE inside createTables() leaves only that function, so the caller has to
        // stop here itself.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(run(), QStringLiteral("Completed!"));

        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            // Pairs the nth user by rowid with the nth written row by seq. "is" lets NULL match
            // NULL, where "=" would drop the pair, and typeof() tells 1 from '1'. Four INTEGER
            // values must therefore count 4.
            QCOMPARE(sqlite(QStringLiteral(
                                "with u as (select user01, row_number() over (order by rowid) n "
                                "from Users), o as (select userid, row_number() over (order by "
                                "seq) n from %1) select count(*) from u join o using (n) where "
                                "o.userid is u.user01 and typeof(o.userid) = typeof(u.user01)")
                                .arg(table)),
                     QString::number(values.size()));
        }
    }

    // Through SQLite's driver a REAL comes back with 15 digits, and a NUMERIC
    // as such a REAL: the run stops before writing, naming the type.
    void floatingPointIdsAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("REAL") << "REAL";
        QTest::newRow("NUMERIC") << "NUMERIC";
    }
    void floatingPointIdsAreRefused()
    {
        QFETCH(QString, type);
        // This value needs 17 digits; cut to 15 it would become 0.3, another id.
        createTables(type, {QStringLiteral("0.30000000000000004")});
        const QString message = run();
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery1: ")) && message.contains(type),
                 qPrintable(message));
        QCOMPARE(sqlite(QStringLiteral("select count(*) from ObjectTbl")), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteUserIds)
#include "tst_sqliteuserids.moc"
