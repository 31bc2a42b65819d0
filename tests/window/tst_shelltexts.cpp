#include "ApplicationTitle.h"
#include "BoxTexts.h"

#include <QtTest>

class TestShellTexts : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QString>("programFile");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case, two dots") << "C:/Tools/SEED.V2.EXE"
                                              << "Seed";
        QTest::newRow("lower case") << "seed.exe"
                                    << "seed";
        QTest::newRow("no extension") << "/usr/bin/set-scaffolding"
                                      << "set-scaffolding";
        QTest::newRow("dotted directory") << "/opt/tools.v2/SetScaffolding"
                                          << "Setscaffolding";
        QTest::newRow("leading dot") << "/tmp/.hidden"
                                     << "";
        QTest::newRow("one letter") << "X.EXE"
                                    << "X";
    }
    void title()
    {
        QFETCH(QString, programFile);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFromProgramFile(programFile), title);
    }

    void exceptionText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exclamation") << "Update failed!"
                                     << "Update failed!";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("parenthesis") << "Failed (code 5)"
                                     << "Failed (code 5)";
        QTest::newRow("blank") << "Failed "
                               << "Failed ";
        QTest::newRow("letter") << "Field 'x' not found"
                                << "Field 'x' not found.";
        QTest::newRow("digit") << "Error 42"
                               << "Error 42.";
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("colon") << "Reason:"
                               << "Reason:.";
        QTest::newRow("persian letter") << QStringLiteral("داربست") << QStringLiteral("داربست.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void exceptionText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ExceptionBoxText(message), shown);
    }

    void startupErrorText()
    {
        QCOMPARE(StartupErrorText(QStringLiteral("std::runtime_error"),
                                  QStringLiteral("set-scaffolding"), 0x1234abcd,
                                  QStringLiteral("Picture missing")),
                 QStringLiteral("Exception std::runtime_error in module set-scaffolding at "
                                "1234ABCD.\nPicture missing.\n"));
        QCOMPARE(
            StartupErrorText(QStringLiteral("E"), QStringLiteral("m"), 0, QStringLiteral("Ends.")),
            QStringLiteral("Exception E in module m at 00000000.\nEnds.\n"));
    }
};

QTEST_APPLESS_MAIN(TestShellTexts)
#include "tst_shelltexts.moc"
