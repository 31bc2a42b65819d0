/*
 * Checks how parseCommandText rewrites ":name" markers to "?" and lists the names it took out, and
 * how sameParameterName compares two names. Qt Test runs each test slot once per row of the slot
 * named after it with "_data", and QFETCH reads that row's columns by name. No row depends on
 * another and no database is reached.
 */
#include "CoreValues.h"
#include "db/CommandText.h"

#include <QtTest>

// Markers in statement texts and how parameter names compare.
class TestCommandText : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void markersBecomePositional_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("markers");

        QTest::newRow("no markers") << "select * from Users"
                                    << "select * from Users" << QStringList{};
        QTest::newRow("at the end")
            << "select * from ObjectTbl where objname=:obj"
            << "select * from ObjectTbl where objname=?" << QStringList{"obj"};
        QTest::newRow("insert list")
            << "insert into T(a,b,c) values(:a,:Bee,:c)"
            << "insert into T(a,b,c) values(?,?,?)" << QStringList{"a", "Bee", "c"};
        // A blank, a comma, ')', ';', CR, LF or the end of the text ends a name. The terminator is
        // not consumed: it stays in the SQL right after its "?".
        QTest::newRow("every terminator")
            << ":s x,:c, :sc;:p):cr\r:lf\n:end"
            << "? x,?, ?;?)?\r?\n?" << QStringList{"s", "c", "sc", "p", "cr", "lf", "end"};
        QTest::newRow("tab and '(' belong to the name")
            << "f(:a\t1) or (:b("
            << "f(?) or (?" << QStringList{"a\t1", "b("};
        // A repeated name yields one entry per place, each as spelled there, so the list stays in
        // step with the question marks by position.
        QTest::newRow("a name twice") << "values(:x, :y, :X)"
                                      << "values(?, ?, ?)" << QStringList{"x", "y", "X"};
        QTest::newRow("apostrophes hold none") << "where a=':not' and b=:yes"
                                               << "where a=':not' and b=?" << QStringList{"yes"};
        QTest::newRow("double quotes hold none")
            << "select \":col\" from t where x=:v"
            << "select \":col\" from t where x=?" << QStringList{"v"};
        QTest::newRow("backquotes hold none")
            << "select `a:b` from t where x=:v"
            << "select `a:b` from t where x=?" << QStringList{"v"};
        QTest::newRow("doubled apostrophe stays inside")
            << "where a='it''s :no' and b=:yes"
            << "where a='it''s :no' and b=?" << QStringList{"yes"};
        QTest::newRow("other quote inside a literal")
            << "where a='\":no' and b=:yes"
            << "where a='\":no' and b=?" << QStringList{"yes"};
        QTest::newRow("unclosed quote to the end") << "where a=':no"
                                                   << "where a=':no" << QStringList{};
        // The pair is read before a marker can start, so "x::int" becomes "x:int" and "int" is no
        // parameter.
        QTest::newRow("doubled colon gives one") << "select x::int, :v"
                                                 << "select x:int, ?" << QStringList{"v"};
        QTest::newRow("doubled colon inside quotes stays") << "select 'a::b'"
                                                           << "select 'a::b'" << QStringList{};
        // Read from the left, the first two colons make one plain ':' and the third starts the
        // marker "v", which gives ":?".
        QTest::newRow("three colons") << ":::v"
                                      << ":?" << QStringList{"v"};
        QTest::newRow("colon without a name") << "a : b, :"
                                              << "a : b, :" << QStringList{};
        QTest::newRow("non-ASCII name") << "values(:نام)"
                                        << "values(?)" << QStringList{"نام"};
        QTest::newRow("empty") << ""
                               << "" << QStringList{};
    }
    void markersBecomePositional()
    {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        QFETCH(QStringList, markers);
        const CommandText parsed = parseCommandText(CoreValues::toUtf8(text));
        // Both halves are compared, since the n-th marker has to belong to the n-th "?".
        QCOMPARE(CoreValues::fromUtf8(parsed.sql), sql);
        QCOMPARE(CoreValues::fromUtf8(parsed.markers), markers);
    }

    void namesMatchIgnoringAsciiCase_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");

        QTest::newRow("ASCII case") << "objname"
                                    << "ObjName" << true;
        QTest::newRow("equal") << "GroupID"
                               << "GroupID" << true;
        QTest::newRow("different") << "obj"
                                   << "objname" << false;
        QTest::newRow("prefix") << "ObjName"
                                << "ObjNam" << false;
        QTest::newRow("non-ASCII case is not folded") << "ä"
                                                      << "Ä" << false;
        // '@' and '[' lie next to 'A' and 'Z' and differ from '`' and '{' by the same 0x20 as a
        // capital from its small letter. Folding that bit without checking for a letter would make
        // them equal.
        QTest::newRow("neighbours of the letters") << "@["
                                                   << "`{" << false;
    }
    void namesMatchIgnoringAsciiCase()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameParameterName(CoreValues::toUtf8(a), CoreValues::toUtf8(b)), same);
        // The same pair with its sides exchanged: the answer must not depend on which name comes
        // first, which matters for a prefix.
        QCOMPARE(sameParameterName(CoreValues::toUtf8(b), CoreValues::toUtf8(a)), same);
    }
};

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
