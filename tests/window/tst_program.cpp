#include "ProgramRun.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What the next run does, 100 ms after its application object exists.
std::function<void()> &whenStarted()
{
    static std::function<void()> action;
    return action;
}

void runWhenStarted()
{
    QTimer::singleShot(100, [] {
        if (whenStarted())
            whenStarted()();
    });
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void closingTheWindowEndsTheProgramWithZero()
    {
        const WindowFixture fixture;
        // Closed as a person would, through the close box.
        whenStarted() = [] { Form1->close(); };
        const ProgramRun run = ProgramRun::run("/opt/tools/SEED.V2.EXE");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.boxes.isEmpty()); // no settings file, no press: no box
        QCOMPARE(Form1, nullptr);
        QVERIFY(QDir(fixture.path()).entryList(QDir::Files).isEmpty()); // nothing written
    }

    void theJobDoneEndsTheProgramWithZero()
    {
        REQUIRE_TEST_DATABASE();
        const WindowFixture fixture;
        fixture.writeSettings(TestServer::settingsFile());
        // Database work needs the program's application object, so it happens
        // inside the run: two users, press the button, count once it is done.
        QString error;
        int rowsWritten = -1;
        std::unique_ptr<TestDatabase> db;
        whenStarted() = [&] {
            db = std::make_unique<TestDatabase>();
            if (!db->isOpen() || !db->reset() ||
                !db->exec(QStringLiteral("insert into Users(user01) values (1), (2)"))) {
                error = db->lastError();
                Form1->close();
                return;
            }
            connect(Form1, &TForm1::runEnded, Form1,
                    [&] { rowsWritten = db->count(QStringLiteral("ObjectTbl")); });
            QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        };
        const ProgramRun run = ProgramRun::run("set-scaffolding");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.boxes.size(), 1);
        QCOMPARE(run.boxes[0].text, QStringLiteral("Completed!"));
        QCOMPARE(rowsWritten, 2);
        QVERIFY(db->reset());
    }
};

int main(int argc, char **argv)
{
    qAddPreRoutine(runWhenStarted);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
