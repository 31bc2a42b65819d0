#include "OdbcDataSources.h"
#include "SeedingFixture.h"
#include "CoreValues.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "db/DbCommand.h"
#include "seeding/ObjectRecord.h"
#include "seeding/SeedingParts.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr qsizetype run = DbCommand::mostSetsPerRoundTrip;

// The SQLite data source of this test, beside the test database's.
const QString SqliteSource = QStringLiteral("ScaffoldingOrderSqlite");
QString &sqliteFile()
{
    static QString path;
    return path;
}

// The action's parts on one settings file, kept from run to run as the
// window keeps them.
struct Parts
{
    explicit Parts(const QByteArray &settings) : file(settings), parts(SettingsValues::read(CoreValues::toUtf8(file.settingsFile()))) {}
    QString run() { return SeedingFixture::runWithParts(parts); }

    SettingsFolder file;
    SeedingParts parts;
};

// The user ids, in the order Users holds them: descending, so that the order
// of arrival cannot come from sorting by id; a Null and a repeat where asked.
QVariantList userIds(qsizetype count, bool nullAndRepeat)
{
    QVariantList ids;
    for (qsizetype i = count; i > 0; --i)
        ids.append(int(i * 10));
    if (nullAndRepeat && count >= 3) {
        ids[1] = QVariant(QMetaType::fromType<int>());
        ids[count - 1] = ids[count - 3];
    }
    return ids;
}

QString idText(const QVariant &id)
{
    return id.isNull() ? QStringLiteral("null") : id.toString();
}

// What the triggers must record: for each user, in the order of Users,
// ObjectTbl's row then BackObjectTbl's, each before and after it is stored,
// and (where the database has them) the end of each insert statement.
QStringList expectedArrivals(const QVariantList &ids, bool statementTriggers)
{
    QStringList expected;
    for (const QVariant &id : ids) {
        for (const char *table : {"objecttbl", "backobjecttbl"}) {
            const QString t = QString::fromLatin1(table);
            expected << t + QStringLiteral(" BEFORE ") + idText(id)
                     << t + QStringLiteral(" AFTER ") + idText(id);
            if (statementTriggers)
                expected << t + QStringLiteral(" AFTER STATEMENT");
        }
    }
    return expected;
}

QString firstDifference(const QStringList &seen, const QStringList &expected)
{
    for (qsizetype i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        const QString s = i < seen.size() ? seen[i] : QStringLiteral("<nothing>");
        const QString e = i < expected.size() ? expected[i] : QStringLiteral("<nothing>");
        if (s != e)
            return QStringLiteral("arrival %1 of %2: '%3', expected '%4'")
                .arg(i + 1)
                .arg(expected.size())
                .arg(s, e);
    }
    return {};
}

QStringList arrivals(QSqlDatabase db)
{
    QStringList seen;
    QSqlQuery q(db);
    q.exec(QStringLiteral("select tbl, timing, userid from arrivals order by n"));
    while (q.next()) {
        QString line = q.value(0).toString().toLower() + u' ' + q.value(1).toString();
        if (!q.value(1).toString().endsWith(QStringLiteral("STATEMENT")))
            line += u' ' + idText(q.value(2));
        seen << line;
    }
    return seen;
}

// Rows of `table` that carry the whole record, checked on the server.
int wholeRecords(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from %1 where ObjName = 'Scaffolding' and "
                             "Caption = ? and BMP = ? and JPG = ? and JPGGray = ? and Enabled "
                             "and GroupID = 3 and ShortKey = '' and not ShortKeyPass and IsDesktop")
                  .arg(table));
    q.addBindValue(CoreValues::fromUtf16(ObjectRecord::caption));
    q.addBindValue(SeedingFixture::asset(QStringLiteral("ScaffoldingBmp.bmp")));
    q.addBindValue(SeedingFixture::asset(QStringLiteral("Scaffolding.jpg")));
    q.addBindValue(SeedingFixture::asset(QStringLiteral("ScaffoldingGray.jpg")));
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

const char *const recordingFunction =
    "create or replace function record_arrival() returns trigger as $$ begin "
    "if TG_LEVEL = 'ROW' then "
    "insert into arrivals(tbl, timing, userid) values (TG_TABLE_NAME, TG_WHEN, new.userid); "
    "else insert into arrivals(tbl, timing) values (TG_TABLE_NAME, TG_WHEN || ' STATEMENT'); "
    "end if; return new; end $$ language plpgsql";

} // namespace

// The rows, their values and the order in which they reach the tables, as
// triggers on the server record it: ObjectTbl then BackObjectTbl for each
// user in the order of Users, however the users go to the server. On
// PostgreSQL psqlODBC takes a batch of statements with an array of values,
// and the first runs of users alternate between an array and one insert at a
// time (DbCommand times both), so a few dozen users take both ways; on SQLite
// (sqliteodbc takes no batch) every insert goes alone. A refused row anywhere
// leaves nothing behind.
class TestRowsOrder : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    bool addUsers(const QVariantList &ids)
    {
        for (const QVariant &id : ids) {
            if (!db->exec(QStringLiteral("insert into Users(user01) values(?)"), {id}))
                return false;
        }
        return true;
    }

  private Q_SLOTS:
    void init()
    {
        FRESH_TEST_DATABASE_IN(db);
        const QStringList setup{
            QStringLiteral("drop table if exists arrivals"),
            QStringLiteral("create table arrivals(n serial primary key, tbl text, timing text, "
                           "userid integer)"),
            QString::fromLatin1(recordingFunction)};
        for (const QString &sql : setup)
            QVERIFY2(db->exec(sql), qPrintable(db->lastError()));
        for (const char *table : {"ObjectTbl", "BackObjectTbl"}) {
            for (const char *when :
                 {"before insert on %1 for each row", "after insert on %1 for each row",
                  "after insert on %1 for each statement"}) {
                const QString name = QStringLiteral("arrival_%1")
                                         .arg(QString::fromLatin1(when).section(u' ', 0, 0) +
                                              QString::fromLatin1(when).section(u' ', -1));
                QVERIFY2(
                    db->exec(QStringLiteral("create trigger %1_%2 %3 execute function "
                                            "record_arrival()")
                                 .arg(name, QString::fromLatin1(table),
                                      QString::fromLatin1(when).arg(QString::fromLatin1(table)))),
                    qPrintable(db->lastError()));
            }
        }
    }
    void cleanup()
    {
        if (db) {
            QVERIFY2(db->exec(QStringLiteral("drop table if exists arrivals")) &&
                         db->exec(QStringLiteral("drop function if exists record_arrival() "
                                                 "cascade")) &&
                         db->reset(),
                     qPrintable(db->lastError()));
        }
        db.reset();
    }

    void rowsArriveInTheOrderOfUsers_data()
    {
        QTest::addColumn<qsizetype>("users");
        QTest::addColumn<bool>("nullAndRepeat");
        QTest::newRow("one user") << qsizetype(1) << false;
        QTest::newRow("one run but one") << run - 1 << false;
        QTest::newRow("one whole run") << run << false;
        QTest::newRow("one run and one user") << run + 1 << false;
        QTest::newRow("two runs and three, a Null and a repeated id") << 2 * run + 3 << true;
        // The same bindings filled again: an array after an array of its shape.
        QTest::newRow("four runs and three") << 4 * run + 3 << false;
    }
    void rowsArriveInTheOrderOfUsers()
    {
        QFETCH(qsizetype, users);
        QFETCH(bool, nullAndRepeat);
        const QVariantList ids = userIds(users, nullAndRepeat);
        QVERIFY2(addUsers(ids), qPrintable(db->lastError()));

        Parts components(TestServer::settingsFile());
        QCOMPARE(components.run(), QStringLiteral("Completed!"));

        const QString difference = firstDifference(arrivals(db->db()), expectedArrivals(ids, true));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(wholeRecords(db->db(), QStringLiteral("ObjectTbl")), int(users));
        QCOMPARE(wholeRecords(db->db(), QStringLiteral("BackObjectTbl")), int(users));
    }

    // A row refused anywhere in a run, or in a later run, fails the whole
    // action naming the component, and nothing stays; the same components
    // then do the whole job once the refusal is gone.
    void aRefusedRowLeavesNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qsizetype>("refused"); // index into Users
        QTest::newRow("the first user's first row") << "ObjectTbl" << qsizetype(0);
        QTest::newRow("inside the first run, second row") << "BackObjectTbl" << qsizetype(2);
        QTest::newRow("the first run's last user") << "ObjectTbl" << run - 1;
        QTest::newRow("inside the second run, one insert at a time") << "BackObjectTbl" << run + 1;
        QTest::newRow("inside the third run, an array again") << "ObjectTbl" << 2 * run + 1;
    }
    void aRefusedRowLeavesNothing()
    {
        QFETCH(QString, table);
        QFETCH(qsizetype, refused);
        const QVariantList ids = userIds(2 * run + 3, false);
        QVERIFY2(addUsers(ids), qPrintable(db->lastError()));
        QVERIFY2(db->exec(QStringLiteral("create or replace function refuse_one() returns trigger "
                                         "as $$ begin if new.userid = %1 then raise exception "
                                         "'user %1 is refused here'; end if; return new; end $$ "
                                         "language plpgsql")
                              .arg(ids.at(refused).toInt())),
                 qPrintable(db->lastError()));
        QVERIFY2(db->exec(QStringLiteral("create trigger refuse before insert on %1 for each row "
                                         "execute function refuse_one()")
                              .arg(table)),
                 qPrintable(db->lastError()));

        Parts components(TestServer::settingsFile());
        const QString failure = components.run();
        QVERIFY2(failure.startsWith(QStringLiteral("ADOCommand1: ")), qPrintable(failure));
        QVERIFY2(failure.contains(
                     QStringLiteral("user %1 is refused here").arg(ids.at(refused).toInt())),
                 qPrintable(failure));
        QCOMPARE(db->count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("BackObjectTbl")), 0);
        QCOMPARE(db->count(QStringLiteral("arrivals")), 0);

        QVERIFY(db->exec(QStringLiteral("drop trigger refuse on %1").arg(table)));
        QCOMPARE(components.run(), QStringLiteral("Completed!"));
        const QString difference = firstDifference(arrivals(db->db()), expectedArrivals(ids, true));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // sqliteodbc runs one statement per execution: the inserts go one at a
    // time, in the same order.
    void oneAtATimeOnSqlite()
    {
        QFile::remove(sqliteFile());
        QFile schema(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/scripts/demo-data/schema.sql"));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QStringList statements;
        for (const QString &statement :
             QString::fromUtf8(schema.readAll()).split(u';', Qt::SkipEmptyParts)) {
            QString sql;
            for (const QString &line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--")))
                    sql += line + u'\n';
            if (!sql.trimmed().isEmpty())
                statements << sql;
        }
        statements << QStringLiteral("create table arrivals(n integer primary key "
                                     "autoincrement, tbl text, timing text, userid integer)");
        for (const char *table : {"ObjectTbl", "BackObjectTbl"}) {
            for (const char *when : {"before", "after"})
                statements << QStringLiteral("create trigger %1_%2 %2 insert on %1 begin insert "
                                             "into arrivals(tbl, timing, userid) values ('%3', "
                                             "'%4', new.userid); end")
                                  .arg(QString::fromLatin1(table), QString::fromLatin1(when),
                                       QString::fromLatin1(table).toLower(),
                                       QString::fromLatin1(when).toUpper());
        }
        const QVariantList ids = userIds(run + 2, true);
        {
            QSqlDatabase sqlite =
                QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("sqlite"));
            sqlite.setDatabaseName(QStringLiteral("DRIVER=SQLite3;Database=") + sqliteFile());
            QVERIFY2(sqlite.open(), qPrintable(sqlite.lastError().text()));
            QSqlQuery q(sqlite);
            for (const QString &sql : std::as_const(statements))
                QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u' ' + sql));
            for (const QVariant &id : ids) {
                QVERIFY(q.prepare(QStringLiteral("insert into Users(user01) values(?)")));
                q.addBindValue(id);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }

            {
                Parts components(TestServer::settingsFile(QStringLiteral("unused"), SqliteSource));
                QCOMPARE(components.run(), QStringLiteral("Completed!"));
            }

            const QString difference =
                firstDifference(arrivals(sqlite), expectedArrivals(ids, false));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(wholeRecords(sqlite, QStringLiteral("ObjectTbl")), int(ids.size()));
            QCOMPARE(wholeRecords(sqlite, QStringLiteral("BackObjectTbl")), int(ids.size()));
            sqlite.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sqlite"));
    }
};

int main(int argc, char **argv)
{
    // The test database's data sources and one more for the SQLite file.
    QTemporaryDir folder;
    sqliteFile() = folder.filePath(QStringLiteral("order.sqlite"));
    const QString error = OdbcDataSources::addSources(
        folder.path(), "[" + SqliteSource.toUtf8() +
                           "]\nDriver=SQLite3\nDatabase=" + QFile::encodeName(sqliteFile()) + "\n");
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));

    QCoreApplication app(argc, argv);
    TestRowsOrder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rowsorder.moc"
