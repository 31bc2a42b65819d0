/*
 * Runs the program at its fixed path and checks how it ends when a picture it needs is absent:
 * exit code 1 and exactly one startup error box.
 */
#include "ProgramRun.h"

#include <QtTest>

// This test program is linked without the pictures, as a broken build would be.
class TestStartupFailure : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void missingPictureIsAStartupFailure()
    {
        const ProgramRun run = ProgramRun::run("/usr/local/bin/set-scaffolding");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.size(), 1);
        const BoxRequest &box = run.boxes[0];
        QCOMPARE(box.kind, BoxRequest::Kind::StartupError);
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        // The box text is two full lines, the second naming the picture; the exception's name and
        // address may vary.
        const QRegularExpression layout(
            QStringLiteral("^Exception \\S+ in module set-scaffolding at [0-9A-F]{8}\\.\n"
                           "[^\n]*Scaffolding\\.jpg[^\n]*\\.\n$"));
        QVERIFY2(layout.match(box.text).hasMatch(), qPrintable(box.text));
    }
};

int main(int argc, char **argv)
{
    TestStartupFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_failure.moc"
