#include "CommandLine.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program, run as an administrator would run it from a shell, in a
// folder holding its settings file, with no display at all.
class ProgramFolder
{
  public:
    void writeSettings(const QString &password, const QString &server) const
    {
        QFile file(m_dir.filePath(QStringLiteral("RerAzeViv.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestDatabase::settingsFile(password, server));
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(SCAFFOLDING_PROGRAM), arguments);
    }

    Outcome run(const QStringList &arguments) const
    {
        QProcess process;
        start(process, arguments);
        Outcome outcome;
        if (!process.waitForFinished(120000))
            return outcome;
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

  private:
    QTemporaryDir m_dir;
};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        using M = CommandLine::Mode;
        QTest::newRow("none") << QStringList{} << int(M::Window);
        QTest::newRow("run") << QStringList{"--run"} << int(M::Run);
        QTest::newRow("check") << QStringList{"--check"} << int(M::Check);
        QTest::newRow("help") << QStringList{"--help"} << int(M::Help);
        QTest::newRow("version") << QStringList{"--version"} << int(M::Version);
        QTest::newRow("mistyped") << QStringList{"--rn"} << int(M::Invalid);
        QTest::newRow("single dash") << QStringList{"-run"} << int(M::Invalid);
        QTest::newRow("stray") << QStringList{"run"} << int(M::Invalid);
        QTest::newRow("two") << QStringList{"--check", "--run"} << int(M::Invalid);
        QTest::newRow("empty") << QStringList{""} << int(M::Invalid);
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QCOMPARE(int(CommandLine::parse(arguments).mode), mode);
    }

    void runThenRunAgain()
    {
        REQUIRE_TEST_DATABASE();
        TestDatabase db;
        QVERIFY2(db.isOpen() && db.reset(), qPrintable(db.lastError()));
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        ProgramFolder folder;
        folder.writeSettings(TestDatabase::password(), TestDatabase::dsn());

        const Outcome check = folder.run({QStringLiteral("--check")});
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.out, QStringLiteral("Scaffolding is missing: 2 users would receive it in "
                                           "ObjectTbl and BackObjectTbl.\n"));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);

        const Outcome first = folder.run({QStringLiteral("--run")});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, QStringLiteral("Completed!\n"));
        QCOMPARE(first.err, QString()); // not a terminal: no progress
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 2);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 2);

        const Outcome second = folder.run({QStringLiteral("--run")});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QStringLiteral("Update is already!\n"));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 2);

        const Outcome checkAgain = folder.run({QStringLiteral("--check")});
        QCOMPARE(checkAgain.exitCode, 0);
        QCOMPARE(checkAgain.out, QStringLiteral("Update is already!\n"));
    }

    void errorGoesToStderrWithExitCodeOne_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("run") << "--run";
        QTest::newRow("check") << "--check";
    }
    void errorGoesToStderrWithExitCodeOne()
    {
        QFETCH(QString, option);
        REQUIRE_TEST_DATABASE();
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("Not-The;Password"), TestDatabase::dsn());
        const Outcome outcome = folder.run({option});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(outcome.err));
        QVERIFY(outcome.err.contains(QStringLiteral("password authentication failed")));
        QVERIFY(!outcome.err.contains(QStringLiteral("Not-The")));
        QVERIFY(!outcome.err.contains(QStringLiteral("Provider=")));
    }

    void badCommandLineConnectsNowhere_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("mistyped") << QStringList{"--rnu"};
        QTest::newRow("stray") << QStringList{"now"};
        QTest::newRow("two options") << QStringList{"--run", "--check"};
    }
    void badCommandLineConnectsNowhere()
    {
        QFETCH(QStringList, arguments);
        // A server that only counts who knocks.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("pw"),
                             QStringLiteral("127.0.0.1,%1").arg(listener.serverPort()));

        const Outcome outcome = folder.run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QString());
        QVERIFY(outcome.err.contains(QStringLiteral("Usage: set-scaffolding")));
        QVERIFY(!listener.waitForNewConnection(200));

        // The same folder with a valid option does knock: the listener would have seen it.
        QProcess control;
        folder.start(control, {QStringLiteral("--check")});
        QVERIFY(listener.waitForNewConnection(30000));
        delete listener.nextPendingConnection(); // hang up: the program fails at once
        listener.close();
        QVERIFY(control.waitForFinished(60000));
        QCOMPARE(control.exitCode(), 1);
    }

    void helpAndVersion()
    {
        ProgramFolder folder;
        const Outcome help = folder.run({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Usage: set-scaffolding")));
        const Outcome version = folder.run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("set-scaffolding ")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
