#include "ProgramRun.h"
#include "TestDatabase.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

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
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Closed as a person would, through the close box.
        whenStarted() = [] { Form1->close(); };
        const ProgramRun run = ProgramRun::run("/opt/tools/SEED.V2.EXE");
        QDir::setCurrent(previous);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.boxes.isEmpty()); // no settings file, no press: no box
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // nothing written
    }

    void theJobDoneEndsTheProgramWithZero()
    {
        REQUIRE_TEST_DATABASE();
        QTemporaryDir dir;
        QFile settings(dir.filePath(QStringLiteral("RerAzeViv.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(TestDatabase::settingsFile());
        settings.close();
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        WorkDir.clear();
        // Database work needs the program's application object, so it happens
        // inside the run: empty the tables, press the button, count.
        QString error;
        int rowsWritten = -1;
        whenStarted() = [&error, &rowsWritten] {
            TestDatabase db;
            if (!db.isOpen() || !db.reset()) {
                error = db.lastError();
                Form1->close();
                return;
            }
            QTest::mouseClick(Form1->Button2, Qt::LeftButton);
            rowsWritten = db.count(QStringLiteral("ObjectTbl"));
        };
        const ProgramRun run = ProgramRun::run("set-scaffolding");
        QDir::setCurrent(previous);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.boxes.size(), 1);
        QCOMPARE(run.boxes[0].text, QStringLiteral("Completed!")); // empty Users
        QCOMPARE(rowsWritten, 0);
    }
};

int main(int argc, char **argv)
{
    qAddPreRoutine(runWhenStarted);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
