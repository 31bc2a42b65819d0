/*
 * Runs the whole job on an SQLite file through the main window and then reads the tables it
 * filled. main() puts the path of a private odbc.ini into userDataSources() and ODBCINI before the
 * application starts. The test slot builds the database with createDatabase(), names it in that
 * ini with writeDataSource(), and points the settings at the same data source. Only then does it
 * press the button, so the job finds the file by the data source name alone.
 */
#include "CoreValues.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"
#include "seeding/ObjectRecord.h"

#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The ini section and the ServerName in the settings both come from this one constant; if they
// differed, the job would ask for a data source that does not exist.
const QString DataSource = QStringLiteral("ScaffoldingDemoTest");

// unixODBC reads the user data sources from here at each connect.
QString &userDataSources()
{
    // Empty until main() assigns it, which has to happen before writeDataSource() opens the file
    // it names.
    static QString path;
    return path;
}

bool writeDataSource(const QString &databaseFile)
{
    QFile ini(userDataSources());
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    // encodeName() gives the path in the bytes the file system uses, so a temporary folder with
    // non-ASCII letters is still found.
    ini.write("[" + DataSource.toUtf8() +
              "]\nDriver=SQLite3\nDatabase=" + QFile::encodeName(databaseFile) + "\n");
    return true;
}

// The embedded database of the demo: one SQLite file, its tables made by the
// demo's own schema, reached through a data source of sqliteodbc.
bool createDatabase(const QString &file, QString *error)
{
    QFile schema(QStringLiteral(SCAFFOLDING_SOURCE_DIR "/scripts/demo-data/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        *error = schema.errorString();
        return false;
    }
    bool ok = true;
    {
        // The connection and the query live in this inner block because removeDatabase() may run
        // only after the last QSqlDatabase and QSqlQuery on that name are gone.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("setup"));
        // Names the driver and the file directly, so this works before the data source has been
        // written.
        db.setDatabaseName(QStringLiteral("DRIVER=SQLite3;Database=") + file);
        ok = db.open();
        // Splits at each ';', which fits only a schema with no ';' inside a literal, a comment or
        // a trigger body.
        const QStringList statements =
            QString::fromUtf8(schema.readAll()).split(u';', Qt::SkipEmptyParts);
        QSqlQuery q(db);
        for (const QString &statement : statements) {
            QString sql;
            for (const QString &line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--")))
                    sql += line + u'\n';
            // Once ok is false nothing more is executed, so lastError() still belongs to the first
            // statement that failed. Text left after the last ';' is blank and is skipped.
            if (ok && !sql.trimmed().isEmpty())
                ok = q.exec(sql);
        }
        // The NULL in the middle lets the test see that a user without an id still gets a row, and
        // gets it in the right place.
        ok = ok && q.exec(QStringLiteral("insert into Users(user01) values (1), (NULL), (3)"));
        // A failed open is reported by the connection and a failed statement by the query, so both
        // texts are joined, before close().
        if (!ok)
            *error = q.lastError().text() + db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

} // namespace

class TestSqliteRun : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void wholeJobOnTheEmbeddedDatabase()
    {
        WindowFixture fixture;
        const QString file = fixture.path() + QStringLiteral("/demo.sqlite");
        QString error;
        QVERIFY2(createDatabase(file, &error), qPrintable(error));
        QVERIFY(writeDataSource(file));
        fixture.writeSettings("[Password]\nPassword=unused\n[UserName]\nUserName=demo\n"
                              "[ServerName]\nServerName=" +
                              DataSource.toUtf8() + "\n");
        const std::unique_ptr<TForm1> form = openMainWindow();

        QTest::mouseClick(form->Button2, Qt::LeftButton);
        // Keeps the event loop turning for up to 30 s, so work that goes on after the click can
        // finish.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes.size(), 1, 30000);
        QCOMPARE(fixture.boxes[0].text, QStringLiteral("Completed!"));

        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("check"));
            db.setDatabaseName(QStringLiteral("DRIVER=SQLite3;Database=") + file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select userid, Caption, length(JPG), length(JPGGray), "
                                          "length(BMP), ShortKey from ObjectTbl order by seq")));
            // Kept as QVariant because toInt() would turn NULL into 0 and hide the difference.
            QList<QVariant> ids;
            while (q.next()) {
                ids.append(q.value(0));
                QCOMPARE(q.value(1).toString(), CoreValues::fromUtf16(ObjectRecord::caption));
                // For a blob, SQLite's length() counts bytes, so these lines compare stored sizes
                // and not contents.
                QCOMPARE(q.value(2).toInt(), 11193);
                QCOMPARE(q.value(3).toInt(), 9327);
                QCOMPARE(q.value(4).toInt(), 6966);
                QVERIFY(!q.value(5).isNull());
            }
            QCOMPARE(ids.size(), 3);
            QCOMPARE(ids[0].toInt(), 1);
            QVERIFY(ids[1].isNull());
            QVERIFY(q.exec(QStringLiteral("select count(*) from BackObjectTbl")) && q.next());
            QCOMPARE(q.value(0).toInt(), 3);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        // SQLite creates a missing file when it opens a database, so a run that took this name for
        // a file would leave one here.
        QVERIFY(!QFile::exists(fixture.path() + QStringLiteral("/ZevuvezAdeVI")));
    }
};

int main(int argc, char **argv)
{
    // A data source of this test's own, beside the system's.
    QTemporaryDir odbc;
    userDataSources() = odbc.filePath(QStringLiteral("odbc.ini"));
    qputenv("ODBCINI", QFile::encodeName(userDataSources()));

    // Comes after qputenv(), so that whatever connects from here on sees the private data sources.
    // The temporary folder is declared first and is therefore removed last.
    Application app(argc, argv);
    TestSqliteRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqliterun.moc"
