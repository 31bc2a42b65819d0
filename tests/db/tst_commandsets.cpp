#include "CoreValues.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "db/DbError.h"

#include <QSqlQuery>
#include <QtTest>

Q_DECLARE_METATYPE(std::vector<DbValue>)

namespace {

constexpr std::size_t run = DbCommand::mostSetsPerRoundTrip;

DbValue block(std::size_t size, int seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 7 + seed) % 256); // every byte value, zeros included
    return bytes;
}

std::vector<DbValue> numbers(std::size_t count)
{
    std::vector<DbValue> values;
    for (std::size_t i = 0; i < count; ++i)
        values.emplace_back(
            std::int32_t(count - i)); // descending: the order cannot come from sorting
    return values;
}

// What arrived, in the order it arrived, as the server's own text of it:
// "null" for Null, the bytes of a block as hex.
QStringList arrived(TestDatabase &db, const QString &column)
{
    QStringList values;
    QSqlQuery q(db.db());
    q.exec(QStringLiteral("select coalesce(%1, 'null') from Sets order by seq")
               .arg(column == u"bin" ? QStringLiteral("encode(bin, 'hex')")
                                     : column + QStringLiteral("::text")));
    while (q.next())
        values << q.value(0).toString();
    return values;
}

QString expectedText(const DbValue &value)
{
    if (value.isNull())
        return QStringLiteral("null");
    if (value.is<Bytes>())
        return QString::fromLatin1(CoreValues::fromBytes(value.as<Bytes>()).toHex());
    return CoreValues::fromUtf8(value.toString());
}

} // namespace

// DbCommand::executeForEach against the test database: every value arrives
// once, unchanged and in order, whatever its kind, both as an array (psqlODBC
// takes one; the first run of values goes that way) and one at a time (the
// second run, while both ways are timed); the command is itself again after.
class TestCommandSets : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

  private Q_SLOTS:
    void init()
    {
        REQUIRE_TEST_DATABASE();
        db = std::make_unique<TestDatabase>();
        QVERIFY2(db->isOpen(), qPrintable(db->lastError()));
        QVERIFY2(db->exec(QStringLiteral("drop table if exists Sets")) &&
                     db->exec(QStringLiteral("create table Sets (seq serial primary key, tag "
                                             "text, i integer, t text, bin bytea)")),
                 qPrintable(db->lastError()));
    }
    void cleanup()
    {
        if (db)
            db->exec(QStringLiteral("drop table if exists Sets"));
        db.reset();
    }

    void everyValueArrivesOnceInOrder_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<std::vector<DbValue>>("values");
        QTest::newRow("one integer") << "i" << numbers(1);
        QTest::newRow("integers over two round trips and one") << "i" << numbers(2 * run + 1);
        QTest::newRow("texts: short, long, empty, Null")
            << "t"
            << std::vector<DbValue>{
                   DbValue::text("a"),
                   CoreValues::text(QString(5000, u'x') + QStringLiteral("فاکتور")),
                   DbValue::text(""), DbValue::null(DbValue::Kind::Text)};
        QTest::newRow("blocks of different sizes, empty, Null")
            << "bin"
            << std::vector<DbValue>{block(27486, 1), block(3, 2), DbValue(Bytes()),
                                    DbValue::null(DbValue::Kind::Bytes), block(11193, 3)};
        // Values of different kinds cannot share one array: they go one at a time.
        QTest::newRow("kinds that differ from value to value")
            << "t"
            << std::vector<DbValue>{DbValue(1), DbValue::text("two"), DbValue(), DbValue(4.5)};
    }
    void everyValueArrivesOnceInOrder()
    {
        QFETCH(QString, column);
        QFETCH(std::vector<DbValue>, values);
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(TestServer::connectionString()));
        command.setCommandText("insert into Sets(tag, " + CoreValues::toUtf8(column) +
                               ") values(:tag, :value)");
        command.setParameter("tag", DbValue::text("kept"));
        command.executeForEach("VALUE", values);

        QStringList expected;
        for (const DbValue &value : values)
            expected << expectedText(value);
        QCOMPARE(arrived(*db, column), expected);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from Sets where tag = 'kept'")).toInt(),
                 int(values.size()));

        // Afterwards one execution is one row again, with the values as set.
        command.setParameter("tag", DbValue::text("single"));
        command.execute();
        QCOMPARE(db->count(QStringLiteral("Sets")), int(values.size()) + 1);
        QCOMPARE(
            db->scalar(QStringLiteral("select count(*) from Sets where tag = 'single'")).toInt(),
            1);
    }

    void errorsNameTheComponent()
    {
        DbCommand command("ADOCommand1");
        command.setConnectionString(CoreValues::toUtf8(TestServer::connectionString()));
        command.setCommandText("insert into Sets(i) values(:value)");
        const auto messageOf = [&](const std::string &name, const std::vector<DbValue> &values) {
            try {
                command.executeForEach(name, values);
            } catch (const DbError &e) {
                return CoreValues::fromUtf8(e.message());
            }
            return QStringLiteral("(no error)");
        };
        QCOMPARE(messageOf("missing", {DbValue(1)}),
                 QStringLiteral("ADOCommand1: Parameter 'missing' not found"));
        QVERIFY(db->exec(QStringLiteral("alter table Sets add check (i <> 7)")));
        const QString refused = messageOf("value", numbers(run + 3));
        QVERIFY2(refused.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("check constraint")), qPrintable(refused));
    }
};

QTEST_GUILESS_MAIN(TestCommandSets)
#include "tst_commandsets.moc"
