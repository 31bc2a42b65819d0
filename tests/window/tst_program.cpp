#include "ProgramRun.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs once the program's application object exists: closes the window as a
// person would, through the close box.
void closeWindowSoon()
{
    QTimer::singleShot(100, [] {
        if (Form1)
            Form1->close();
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
        qAddPreRoutine(closeWindowSoon);
        const ProgramRun run = ProgramRun::run("/opt/tools/SEED.V2.EXE");
        QDir::setCurrent(previous);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.boxes.isEmpty()); // no settings file, no press: no box
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // nothing written
    }
};

int main(int argc, char **argv)
{
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
