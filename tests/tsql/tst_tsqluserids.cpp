#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "ToolRun.h"
#include "TsqlChecks.h"
#include "TsqlServer.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TsqlChecks;

namespace {

// T-SQL conditions on u.user01 (in Users) and o.userid (in a target table)
// of type `type` that hold when both are exactly the same value: "=" where
// it tells every value apart, else a comparison that does.
QString sameValue(const QString &type)
{
    const QString t = type.toLower();
    QString equal;
    if (t.startsWith(u"real"))
        equal = QStringLiteral("CAST(u.user01 AS binary(4)) = CAST(o.userid AS binary(4))");
    else if (t.startsWith(u"float"))
        // "=" takes -0 for 0: the bits are compared.
        equal = QStringLiteral("CAST(u.user01 AS binary(8)) = CAST(o.userid AS binary(8))");
    else if (t.contains(u"char"))
        equal = sameText(QStringLiteral("u.user01"), QStringLiteral("o.userid"));
    else if (t.contains(u"binary"))
        // SQL Server pads the shorter value with zeros before it compares.
        equal =
            QStringLiteral("u.user01 = o.userid AND DATALENGTH(u.user01) = DATALENGTH(o.userid)");
    else if (t.startsWith(u"datetime2") || t.startsWith(u"time") || t.startsWith(u"datetimeoffset"))
        // "=" compares instants: the text keeps the offset and every digit.
        equal = QStringLiteral("u.user01 = o.userid AND CAST(u.user01 AS nvarchar(60)) = "
                               "CAST(o.userid AS nvarchar(60))");
    else
        equal = QStringLiteral("u.user01 = o.userid");
    return QStringLiteral("((u.user01 IS NULL AND o.userid IS NULL) OR (%1))").arg(equal);
}

// How a value of `type` shows in a failure's report.
QString shown(const QString &type, const QString &value)
{
    if (type.contains(u"binary", Qt::CaseInsensitive))
        return QStringLiteral("CAST(DATALENGTH(%1) AS nvarchar(20)) + N' bytes'").arg(value);
    return QStringLiteral("LEFT(CAST(%1 AS nvarchar(max)), 60)").arg(value);
}

using Outcome = ToolRun::Outcome;

} // namespace

// Every type of user01 that SQL Server offers, with the same type for userid
// in both target tables: each value is written exactly or the run is refused
// with an error naming the field and its type, and then nothing is written.
// Never is a value changed. Checked on the server, value against value.
class TestTsqlUserIds : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;

  private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_TSQL_SERVER();
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void eachValueIsWrittenExactlyOrRefusedByName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values"); // T-SQL expressions, each a different value
        QTest::addColumn<QString>("outcome");    // "exact", "refused" or "exact or refused"

        const auto exact = [](const char *tag, const char *type, const QStringList &values) {
            QTest::newRow(tag) << QString::fromUtf8(type) << values << QStringLiteral("exact");
        };
        exact("tinyint", "tinyint", {"0", "255", "NULL"});
        exact("smallint", "smallint", {"-32768", "32767", "0"});
        exact("int", "int", {"-2147483648", "2147483647", "0"});
        exact("bigint", "bigint", {"-9223372036854775808", "9223372036854775807", "1"});
        exact("bit", "bit", {"0", "1", "NULL"});
        // The largest, the smallest normal and the smallest subnormal numbers,
        // both zeros; compared bit for bit (CAST to binary, which Babelfish
        // takes as SQL Server does).
        exact("real", "real",
              {"CAST('3.4028235e38' AS real)", "CAST('-3.4028235e38' AS real)",
               "CAST('1.17549435e-38' AS real)", "CAST('1.4e-45' AS real)",
               "CAST('-1.4e-45' AS real)", "CAST('0' AS real)", "CAST('-0' AS real)",
               "CAST('0.1' AS real)"});
        exact("float", "float",
              {"CAST('1.7976931348623157e308' AS float)",
               "CAST('-1.7976931348623157e308' AS float)",
               "CAST('2.2250738585072014e-308' AS float)", "CAST('4.9e-324' AS float)",
               "CAST('-4.9e-324' AS float)", "CAST('0' AS float)", "CAST('-0' AS float)",
               "CAST('0.1' AS float)"});
        exact("decimal(38,0)", "decimal(38,0)",
              {"99999999999999999999999999999999999999", "-99999999999999999999999999999999999999",
               "0"});
        exact("decimal(38,10)", "decimal(38,10)",
              {"9999999999999999999999999999.9999999999", "-0.0000000001", "12345.5"});
        exact("numeric(38,38)", "numeric(38,38)",
              {"0.99999999999999999999999999999999999999",
               "-0.00000000000000000000000000000000000001", "0"});
        exact("money", "money",
              {"CAST('922337203685477.5807' AS money)", "CAST('-922337203685477.5808' AS money)",
               "CAST('0.0001' AS money)"});
        exact("smallmoney", "smallmoney",
              {"CAST('214748.3647' AS smallmoney)", "CAST('-214748.3648' AS smallmoney)",
               "CAST('-0.0001' AS smallmoney)"});
        // Before 1753 the Julian calendar reform and datetime's range meet.
        exact("date", "date",
              {"'0001-01-01'", "'1582-10-10'", "'1752-12-31'", "'1753-01-01'", "'9999-12-31'"});
        // Babelfish keeps microseconds where SQL Server keeps 100 ns in time(7),
        // datetime2(7) and datetimeoffset: the values here have six digits at
        // most. (It rounds 23:59:59.9999999 up to 24:00:00, which SQL Server's
        // time cannot hold.)
        exact("time(7)", "time(7)", {"'00:00:00'", "'23:59:59.999999'", "'12:34:56.000001'"});
        exact("datetime", "datetime",
              {"'1753-01-01T00:00:00'", "'9999-12-31T23:59:59.997'", "'2024-02-29T12:00:00.003'"});
        exact("smalldatetime", "smalldatetime", {"'1900-01-01T00:00:00'", "'2079-06-06T23:59:00'"});
        exact("datetime2(7)", "datetime2(7)",
              {"'0001-01-01T00:00:00'", "'1582-10-04T23:59:59.999999'", "'1752-09-02T12:00:00.5'",
               "'1900-01-01T00:00:00.000001'", "'9999-12-31T23:59:59.999999'"});
        // Babelfish refuses a datetimeoffset parameter sent as text (it takes
        // CAST(? AS datetimeoffset)); SQL Server converts it. Either the value
        // arrives with its offset or the run is refused by name.
        QTest::newRow("datetimeoffset")
            << "datetimeoffset"
            << QStringList{"'2024-01-01 12:34:56.123456 +05:30'", "'0001-01-01 00:00:00 -14:00'",
                           "'9999-12-31 23:59:59.999999 +14:00'", "'2024-03-20 00:00:00 +03:30'"}
            << "exact or refused";
        exact("uniqueidentifier", "uniqueidentifier",
              {"'00000000-0000-0000-0000-000000000000'", "'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'",
               "'6BA7B810-9DAD-11D1-80B4-00C04FD430C8'", "NULL"});
        exact("char(10)", "char(10)", {"'ab'", "''", "'þ x'"});
        exact("varchar(max)", "varchar(max)",
              {"REPLICATE(CAST('y' AS varchar(max)), 100000)", "'trailing  '", "'trailing'", "''",
               "'þ'", "NULL"});
        // A varchar holds Persian in an Arabic code page (1256).
        exact("varchar(100), Arabic_CI_AS", "varchar(100) COLLATE Arabic_CI_AS",
              {"N'فاکتور داربست'", "N'گچپژ  '", "N'گچپژ'"});
        exact("nchar(10)", "nchar(10)", {"N'فا'", "N'ab'"});
        // "\uFEFFabc" is "abc" to Babelfish's default collation, "trail  " is
        // "trail" to "=": each pair must stay two users.
        exact("nvarchar(max)", "nvarchar(max)",
              {"REPLICATE(CAST(N'فاکتور ' AS nvarchar(max)), 20000)", "N'فاکتور داربست'", "N'😀𝄞'",
               "NCHAR(65279) + N'abc'", "N'abc'", "NCHAR(65279)", "N'trail  '", "N'trail'", "N''",
               "NULL"});
        exact("binary(4)", "binary(4)", {"0x01", "0xFFFFFFFF", "0x00000000"});
        exact("varbinary(max)", "varbinary(max)",
              {"0x", "0x00", "0x0000", "0x00FF00",
               "CAST(REPLICATE(CAST('ab' AS varchar(max)), 150000) AS varbinary(max))", "NULL"});
        exact("Null alone", "int", {"NULL"});
        QTest::newRow("sql_variant") << "sql_variant" << QStringList{"CAST(5 AS int)"} << "refused";
        QTest::newRow("xml") << "xml" << QStringList{"N'<a b=\"1\">x</a>'"} << "refused";
    }
    void eachValueIsWrittenExactlyOrRefusedByName()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(QString, outcome);
        REQUIRE_TSQL_SERVER();
        TsqlSession db;
        QVERIFY2(db.isOpen() && db.recreateTables(type), qPrintable(db.lastError()));
        QStringList rows;
        for (const QString &value : std::as_const(values))
            rows.append(u'(' + value + u')');
        QVERIFY2(db.exec(QStringLiteral("INSERT INTO Users(user01) VALUES ") + rows.join(u',')),
                 qPrintable(db.lastError()));

        const SettingsFolder folder(TsqlServer::settingsFile());
        const Outcome run = ToolRun::run(folder.path(), {QStringLiteral("--run")});
        qInfo("exit %d, stdout: %s, stderr: %s", run.exitCode, qPrintable(run.out.trimmed()),
              qPrintable(run.err.trimmed()));

        const bool written = run.exitCode == 0;
        if (outcome == u"exact" || (outcome == u"exact or refused" && written)) {
            QVERIFY2(written, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral("Completed!\n"));
            for (const QString &table :
                 {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
                QCOMPARE(db.count(table), values.size());
                const QVariant wrong = usersWithoutExactlyOneRow(db, table, sameValue(type));
                QVERIFY2(wrong.isValid(), qPrintable(db.lastError()));
                if (wrong.toInt() != 0) {
                    // Which values went wrong, and what was written instead.
                    const QStringList read = db.column(
                        QStringLiteral("SELECT %1 FROM Users u WHERE (SELECT COUNT(*) FROM %2 o "
                                       "WHERE %3) <> 1")
                            .arg(shown(type, QStringLiteral("u.user01")), table, sameValue(type)));
                    const QStringList instead = db.column(
                        QStringLiteral("SELECT %1 FROM %2 o WHERE NOT EXISTS (SELECT 1 FROM Users "
                                       "u WHERE %3)")
                            .arg(shown(type, QStringLiteral("o.userid")), table, sameValue(type)));
                    QFAIL(qPrintable(QStringLiteral("%1: user01 [%2] written as [%3]")
                                         .arg(table, read.join(QStringLiteral("] [")),
                                              instead.join(QStringLiteral("] [")))));
                }
            }
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        const QString typeName = type.section(u'(', 0, 0).trimmed();
        QVERIFY2(run.err.contains(QStringLiteral("'user01'")) &&
                     run.err.contains(typeName, Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("not refused by name (field 'user01', type %1): %2")
                                .arg(typeName, run.err)));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }
};

QTEST_GUILESS_MAIN(TestTsqlUserIds)
#include "tst_tsqluserids.moc"
