#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "db/DbError.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

constexpr qsizetype run = DbCommand::mostSetsPerRoundTrip;

QByteArray block(qsizetype size, int seed)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 256); // every byte value, zeros included
    return bytes;
}

QVariantList numbers(qsizetype count)
{
    QVariantList values;
    for (qsizetype i = 0; i < count; ++i)
        values.append(int(count - i)); // descending: the order cannot come from sorting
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

QString expectedText(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("null");
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex());
    return value.toString();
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
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("one integer") << "i" << numbers(1);
        QTest::newRow("integers over two round trips and one") << "i" << numbers(2 * run + 1);
        QTest::newRow("texts: short, long, empty, Null")
            << "t"
            << QVariantList{QStringLiteral("a"), QString(5000, u'x') + QStringLiteral("فاکتور"),
                            QString::fromLatin1("", 0), QVariant(QMetaType::fromType<QString>())};
        QTest::newRow("blocks of different sizes, empty, Null")
            << "bin"
            << QVariantList{block(27486, 1), block(3, 2), QByteArray("", 0),
                            QVariant(QMetaType::fromType<QByteArray>()), block(11193, 3)};
        // Values of different kinds cannot share one array: they go one at a time.
        QTest::newRow("kinds that differ from value to value")
            << "t" << QVariantList{1, QStringLiteral("two"), QVariant(), 4.5};
    }
    void everyValueArrivesOnceInOrder()
    {
        QFETCH(QString, column);
        QFETCH(QVariantList, values);
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(
            QStringLiteral("insert into Sets(tag, %1) values(:tag, :value)").arg(column));
        command.setParameter(QStringLiteral("tag"), QStringLiteral("kept"));
        command.executeForEach(QStringLiteral("VALUE"), values);

        QStringList expected;
        for (const QVariant &value : std::as_const(values))
            expected << expectedText(value);
        QCOMPARE(arrived(*db, column), expected);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from Sets where tag = 'kept'")).toInt(),
                 int(values.size()));

        // Afterwards one execution is one row again, with the values as set.
        command.setParameter(QStringLiteral("tag"), QStringLiteral("single"));
        command.execute();
        QCOMPARE(db->count(QStringLiteral("Sets")), int(values.size()) + 1);
        QCOMPARE(
            db->scalar(QStringLiteral("select count(*) from Sets where tag = 'single'")).toInt(),
            1);
    }

    void errorsNameTheComponent()
    {
        DbCommand command(QStringLiteral("ADOCommand1"));
        command.setConnectionString(TestServer::connectionString());
        command.setCommandText(QStringLiteral("insert into Sets(i) values(:value)"));
        const auto messageOf = [&](const QString &name, const QVariantList &values) {
            try {
                command.executeForEach(name, values);
            } catch (const DbError &e) {
                return e.message();
            }
            return QStringLiteral("(no error)");
        };
        QCOMPARE(messageOf(QStringLiteral("missing"), {1}),
                 QStringLiteral("ADOCommand1: Parameter 'missing' not found"));
        QVERIFY(db->exec(QStringLiteral("alter table Sets add check (i <> 7)")));
        const QString refused = messageOf(QStringLiteral("value"), numbers(run + 3));
        QVERIFY2(refused.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("check constraint")), qPrintable(refused));
    }
};

QTEST_GUILESS_MAIN(TestCommandSets)
#include "tst_commandsets.moc"
