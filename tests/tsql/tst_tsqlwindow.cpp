/*
 * Presses the main window's button against a T-SQL server, then checks both what the user sees and
 * what the database holds. FreeTDS is registered first, in a temporary folder. The test then fills
 * Users, puts the settings file in the fixture's current folder, opens the window, and waits for
 * the box and for the window to close before it counts rows.
 */
#include "FreeTdsSetup.h"
#include "TsqlChecks.h"
#include "TsqlServer.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowProgram.h"
#include "qt/Application.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace TsqlChecks;

// The real window's button against the real T-SQL server.
class TestTsqlWindow : public QObject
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

    void theButtonSeedsAndSaysCompleted()
    {
        FRESH_TSQL_TABLES(db);
        QVERIFY2(addUsers(db, 7001, 15), qPrintable(db.lastError()));
        // Made before the window opens: it changes the current folder and clears WorkDir.
        WindowFixture fixture;
        fixture.writeSettings(TsqlServer::settingsFile());
        const std::unique_ptr<TForm1> form = openMainWindow();

        QTest::mouseClick(form->Button2, Qt::LeftButton);
        // The run goes on a thread of its own; the window serves events meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes.size(), 1, 60000);
        const BoxRequest box = fixture.boxes[0];
        qInfo("box: %s", qPrintable(box.text));
        QCOMPARE(box.kind, BoxRequest::Kind::Message);
        QCOMPARE(box.text, QStringLiteral("Completed!"));
        QTRY_VERIFY(!form->isVisible());

        for (const QString &table :
             {QStringLiteral("ObjectTbl"), QStringLiteral("BackObjectTbl")}) {
            QCOMPARE(db.count(table), 15);
            // The count is an invalid QVariant when the query fails, which is unequal to
            // QVariant(0), so a failed query cannot pass as zero.
            QCOMPARE(usersWithoutExactlyOneRow(db, table), QVariant(0));
            QCOMPARE(rowsUnlikeTheObject(db, table), QVariant(0));
        }
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestTsqlWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tsqlwindow.moc"
