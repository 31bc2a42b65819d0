/*
 * Tests the command line from two sides. In process it calls the parser, the usage text and the
 * locale setup directly; from outside it runs the built program in a scratch folder and compares
 * exit code, stdout and stderr, and for some runs the rows left in the database. The exit codes
 * expected are 0 for a finished job, a check, help or version, 1 for a job that failed, and 2 for
 * a command line that was refused. Tests that need a server which hangs, or one that notices a
 * connection, put a local QTcpServer in its place.
 */
#include "SettingsFolder.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "ToolRun.h"
#include "CoreValues.h"
#include "app/CommandLine.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

using Outcome = ToolRun::Outcome;

// The real program, run as an administrator would run it from a shell, in a
// folder holding its settings file, with no display at all.
class ProgramFolder
{
  public:
    // The login name is left at its default, the test user, which is why checkedSettings() can
    // print TestServer::user(). A test may call this again to change the settings between two
    // runs.
    void writeSettings(const QString &password, const QString &server) const
    {
        m_folder.write(TestServer::settingsFile(password, server));
    }

    QString path() const { return m_folder.path(); }
    QString settingsPath() const { return m_folder.settingsFile(); }

    // The lines --check prints first for a settings file from writeSettings().
    QString checkedSettings(const QString &server = TestServer::dataSource()) const
    {
        // The three values go in with one arg() call, so a '%2' that happened to be part of the
        // path would not be replaced in turn.
        return QStringLiteral("Settings file: %1 (read)\nServer or data source (ServerName): "
                              "%2\nLogin name (UserName): %3\n")
            .arg(settingsPath(), server, TestServer::user());
    }

    // Applies to start() and run(). The bare environment takes its variables from the caller's
    // list alone, and the shell inherits those of the test.
    void setPlatform(const QString &platform) { m_platform = platform; }

    void start(QProcess &process, const QStringList &arguments) const
    {
        ToolRun::start(process, path(), arguments, m_platform);
    }

    Outcome run(const QStringList &arguments) const
    {
        return ToolRun::run(path(), arguments, m_platform);
    }
    Outcome runInBareEnvironment(const QStringList &arguments, const QStringList &variables) const
    {
        return ToolRun::runInBareEnvironment(path(), arguments, variables);
    }
    // The display variables are not removed here, so the command lines given to it name --run or
    // --check, which need no window.
    Outcome runInShell(const QString &commandLine) const
    {
        return ToolRun::runInShell(path(), commandLine);
    }

  private:
    // No settings file until a test writes one.
    SettingsFolder m_folder;
    // Empty leaves QT_QPA_PLATFORM out of the child's environment.
    QString m_platform;
};

} // namespace

// Qt Test runs the private slots one after another and takes the rows for a slot from the one with
// the same name and "_data". The slot runs once per row, so its locals, such as the ProgramFolder,
// are new for each row.
class TestCommandLine : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // The mode is kept as an int, so a mismatch prints as two plain numbers. The rows with mode
    // Invalid expect timeout 0 even where a good number was given, as in "--timeout 5" alone: a
    // refused line hands no timeout on.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("timeout"); // 0: not given
        QTest::addColumn<QString>("error");
        using M = CommandLine::Mode;
        const QString noTimeout =
            QStringLiteral("--timeout takes a positive whole number of seconds, for example "
                           "--timeout 120; '%1' is not one");
        QTest::newRow("none") << QStringList{} << int(M::Window) << 0 << "";
        QTest::newRow("run") << QStringList{"--run"} << int(M::Run) << 0 << "";
        QTest::newRow("check") << QStringList{"--check"} << int(M::Check) << 0 << "";
        QTest::newRow("help") << QStringList{"--help"} << int(M::Help) << 0 << "";
        QTest::newRow("-h") << QStringList{"-h"} << int(M::Help) << 0 << "";
        QTest::newRow("version") << QStringList{"--version"} << int(M::Version) << 0 << "";
        QTest::newRow("run, timeout after")
            << QStringList{"--run", "--timeout", "120"} << int(M::Run) << 120 << "";
        QTest::newRow("check, timeout before")
            << QStringList{"--timeout", "5", "--check"} << int(M::Check) << 5 << "";
        QTest::newRow("timeout with '='")
            << QStringList{"--run", "--timeout=7"} << int(M::Run) << 7 << "";
        // Read as decimal: 0030 is 30, not the 24 that an octal reading would give.
        QTest::newRow("timeout, leading zeros")
            << QStringList{"--run", "--timeout", "0030"} << int(M::Run) << 30 << "";
        // 24 * 60 * 60 = 86400 is the largest value taken. The row with 86401 holds the other side
        // of the limit.
        QTest::newRow("timeout, one day")
            << QStringList{"--run", "--timeout", "86400"} << int(M::Run) << 86400 << "";
        QTest::newRow("mistyped") << QStringList{"--rn"} << int(M::Invalid) << 0
                                  << "unknown option '--rn'";
        QTest::newRow("single dash")
            << QStringList{"-run"} << int(M::Invalid) << 0 << "unknown option '-run'";
        QTest::newRow("stray") << QStringList{"run"} << int(M::Invalid) << 0
                               << "unexpected argument 'run'";
        // An empty word, as an unset shell variable in quotes leaves it, is refused like any other
        // stray word, not skipped.
        QTest::newRow("empty") << QStringList{""} << int(M::Invalid) << 0
                               << "unexpected argument ''";
        QTest::newRow("two") << QStringList{"--check", "--run"} << int(M::Invalid) << 0
                             << "only one of --run, --check, --help and --version may be given";
        QTest::newRow("timeout zero")
            << QStringList{"--run", "--timeout", "0"} << int(M::Invalid) << 0 << noTimeout.arg("0");
        QTest::newRow("timeout negative") << QStringList{"--run", "--timeout", "-5"}
                                          << int(M::Invalid) << 0 << noTimeout.arg("-5");
        // Number readers such as strtol() accept a plus sign and leading blanks. This row and the
        // one with " 30" make sure the option does not.
        QTest::newRow("timeout with a sign")
            << QStringList{"--run", "--timeout=+5"} << int(M::Invalid) << 0 << noTimeout.arg("+5");
        QTest::newRow("timeout fraction") << QStringList{"--run", "--timeout", "1.5"}
                                          << int(M::Invalid) << 0 << noTimeout.arg("1.5");
        QTest::newRow("timeout with unit") << QStringList{"--check", "--timeout", "30s"}
                                           << int(M::Invalid) << 0 << noTimeout.arg("30s");
        QTest::newRow("timeout blank") << QStringList{"--check", "--timeout", " 30"}
                                       << int(M::Invalid) << 0 << noTimeout.arg(" 30");
        // Larger than an int can hold (2147483647), so it gets the message for text that is not a
        // usable number, not the one about the one-day limit that 86401 gets.
        QTest::newRow("timeout beyond int") << QStringList{"--run", "--timeout", "99999999999"}
                                            << int(M::Invalid) << 0 << noTimeout.arg("99999999999");
        QTest::newRow("timeout over a day")
            << QStringList{"--run", "--timeout", "86401"} << int(M::Invalid) << 0
            << "--timeout takes at most 86400 seconds (one day); '86401' is more";
        QTest::newRow("timeout without value")
            << QStringList{"--run", "--timeout"} << int(M::Invalid) << 0
            << "--timeout needs a number of seconds, for example --timeout 120";
        // An empty value after '=' counts as no value, with the same message as a --timeout that
        // ends the line.
        QTest::newRow("timeout with empty '='")
            << QStringList{"--run", "--timeout="} << int(M::Invalid) << 0
            << "--timeout needs a number of seconds, for example --timeout 120";
        QTest::newRow("timeout twice")
            << QStringList{"--run", "--timeout", "5", "--timeout", "6"} << int(M::Invalid) << 0
            << "--timeout may be given only once";
        // The number itself is good; the line is refused because no mode that uses it was named.
        QTest::newRow("timeout for the window")
            << QStringList{"--timeout", "5"} << int(M::Invalid) << 0
            << "--timeout goes with --run or --check; the window waits the default 30 seconds";
        QTest::newRow("timeout with help")
            << QStringList{"--help", "--timeout", "5"} << int(M::Invalid) << 0
            << "--timeout goes with --run or --check; the window waits the default 30 seconds";
        // The word after --timeout is consumed whatever it looks like. Were "--run" read as an
        // option here, the message would be the one about a missing number.
        QTest::newRow("value taken as the timeout's, not as an option")
            << QStringList{"--timeout", "--run"} << int(M::Invalid) << 0 << noTimeout.arg("--run");
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(int, timeout);
        QFETCH(QString, error);
        // The parser takes and returns UTF-8 strings, so the Qt values are converted on the way in
        // and out.
        const CommandLine line = CommandLine::parse(CoreValues::toUtf8(arguments));
        QCOMPARE(int(line.mode), mode);
        // 0 can stand for "not given" because the parser refuses 0 as a timeout.
        QCOMPARE(line.timeoutSeconds.value_or(0), timeout);
        QCOMPARE(CoreValues::fromUtf8(line.error), error);
    }

    // Every option the parser takes is in the usage text.
    void usageNamesEveryOption_data()
    {
        QTest::addColumn<QString>("option");
        for (const char *option :
             {"--run", "--check", "--timeout SECONDS", "-h", "--help", "--version"})
            QTest::newRow(option) << QString::fromLatin1(option);
    }
    void usageNamesEveryOption()
    {
        QFETCH(QString, option);
        QVERIFY(CoreValues::fromUtf8(usageText("set-scaffolding")).contains(option));
    }

    // Check, run, run, check on one database: each step sees what the one before left. It shows
    // that checking writes nothing, that a run adds one row per user to both tables, and that a
    // second run adds none and still counts as success.
    void runThenRunAgain()
    {
        FRESH_TEST_DATABASE(db);
        // Two users at 1.5 s per 1,000 come to 0.003 s, hence "under a second" in the text
        // expected below.
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        ProgramFolder folder;
        folder.writeSettings(TestServer::password(), TestServer::dataSource());

        const Outcome check = folder.run({QStringLiteral("--check")});
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.out, folder.checkedSettings() +
                                QStringLiteral("Scaffolding is missing: 2 users would receive it "
                                               "in ObjectTbl and BackObjectTbl.\n"
                                               "Expected duration: under a second (an estimate "
                                               "from our benchmark, 1.5 s per 1,000 users; a "
                                               "slower or busier server takes longer).\n"));
        QCOMPARE(check.err, QString());
        // The check has counted the users but left the table empty, so the run below starts from
        // nothing.
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);

        const Outcome first = folder.run({QStringLiteral("--run")});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, QStringLiteral("Completed!\n"));
        QCOMPARE(first.err, QString()); // not a terminal: no progress
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 2);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 2);

        const Outcome second = folder.run({QStringLiteral("--run")});
        // Finding the work already done is not a failure, so a script can repeat the command.
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QStringLiteral("Update is already!\n"));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 2);

        const Outcome checkAgain = folder.run({QStringLiteral("--check")});
        QCOMPARE(checkAgain.exitCode, 0);
        QCOMPARE(checkAgain.out, folder.checkedSettings() + QStringLiteral("Update is already!\n"));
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
        // The semicolon also separates the items of a connection string. That the server answers
        // with a refused password shows the value did not break the string apart.
        folder.writeSettings(QStringLiteral("Not-The;Password"), TestServer::dataSource());
        const Outcome outcome = folder.run({option});
        QCOMPARE(outcome.exitCode, 1);
        // --check has said what it tries before it tried; --run says nothing on stdout.
        QCOMPARE(outcome.out, option == u"--check" ? folder.checkedSettings() : QString());
        // The text between this prefix and the last line comes from the database layer, so only
        // its start, its end and one known phrase are compared.
        QVERIFY2(outcome.err.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(outcome.err));
        QVERIFY(outcome.err.contains(QStringLiteral("password authentication failed")));
        QVERIFY2(outcome.err.endsWith(
                     QStringLiteral("\nSettings file: %1 (read)\n").arg(folder.settingsPath())),
                 qPrintable(outcome.err));
        // The part before the semicolon is looked for, so a password cut off there would be
        // noticed too.
        QVERIFY(!outcome.err.contains(QStringLiteral("Not-The")));
        // "Provider=" would mean that the connection string itself had been printed.
        QVERIFY(!outcome.err.contains(QStringLiteral("Provider=")));
    }

    // A settings file that is not there, or not what it should be, is named
    // on the first line with what is wrong with it; one that was read is
    // named after the database layer's error, with what was found.
    void connectionErrorSaysWhatWasFoundOfTheSettingsFile_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("found");
        QTest::newRow("no file") << "missing"
                                 << "was not found: start the tool in the folder that holds "
                                    "RerAzeViv.ini.\n";
        QTest::newRow("a folder of that name") << "folder"
                                               << "is not a file: RerAzeViv.ini must be a file "
                                                  "with the sections ServerName, UserName and "
                                                  "Password.\n";
        QTest::newRow("empty file") << "empty"
                                    << "is empty: it must have the sections ServerName, "
                                       "UserName and Password.\n";
        // "read" fills the brackets of the closing settings line, while the other rows hold the
        // rest of the whole message with its line end.
        QTest::newRow("server not answering") << "closed port"
                                              << "read";
    }
    void connectionErrorSaysWhatWasFoundOfTheSettingsFile()
    {
        QFETCH(QString, shape);
        QFETCH(QString, found);
        ProgramFolder folder;
        // The shape "missing" matches no branch: the folder then stays without a settings file.
        if (shape == u"folder") {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("RerAzeViv.ini")));
        } else if (shape == u"empty") {
            QFile file(folder.settingsPath());
            // Opening for writing creates the file with no bytes in it; it is closed at the end of
            // this block, before the program starts.
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (shape == u"closed port") {
            // Nothing listens on port 1.
            folder.writeSettings(QStringLiteral("secret-password"), QStringLiteral("127.0.0.1,1"));
        }
        const Outcome outcome = folder.run({QStringLiteral("--run")});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QString());
        // Here the file was read and the connection failed, so the message starts with the
        // database layer's error. In the other shapes the tool stops at the file, and the whole of
        // stderr is known and compared.
        if (shape == u"closed port") {
            QVERIFY2(outcome.err.startsWith(QStringLiteral("ADOQuery2: ")),
                     qPrintable(outcome.err));
            QVERIFY2(
                outcome.err.endsWith(
                    QStringLiteral("\nSettings file: %1 (%2)\n").arg(folder.settingsPath(), found)),
                qPrintable(outcome.err));
        } else {
            QCOMPARE(outcome.err,
                     QStringLiteral("The settings file %1 %2").arg(folder.settingsPath(), found));
        }
        QVERIFY(!outcome.err.contains(QStringLiteral("secret-password")));
        QVERIFY(!outcome.err.contains(QStringLiteral("Provider=")));
    }

    // --check says what it will try before it connects: a login that hangs
    // has already told where it goes. The listener takes the connection and
    // never answers.
    void checkSaysWhatItTriesBeforeConnecting()
    {
        QTcpServer listener;
        // With no port given the system picks a free one, so tests running side by side do not
        // collide.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString server = QStringLiteral("127.0.0.1,%1").arg(listener.serverPort());
        ProgramFolder folder;
        folder.writeSettings(QStringLiteral("secret-password"), server);
        QProcess process;
        folder.start(process, {QStringLiteral("--check")});
        // Once the connection is there, the program must already have written its lines, but they
        // may still be in the pipe. That is why the loop below goes on reading.
        QVERIFY(listener.waitForNewConnection(30000));
        QByteArray out = process.readAllStandardOutput();
        const QByteArray expected = folder.checkedSettings(server).toLocal8Bit();
        // Waits at most 50 times 100 ms, about 5 s, and stops as soon as enough bytes are in. No
        // event loop runs here, so waitForReadyRead() is what moves the child's output into the
        // QProcess.
        for (int i = 0; i < 50 && out.size() < expected.size(); ++i) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        // The login would hang, as nobody answers it. The process is ended before the comparison,
        // since a failing QCOMPARE leaves the function.
        process.kill();
        process.waitForFinished();
        QCOMPARE(out, expected);
        QVERIFY(!out.contains("secret-password"));
    }

    // A statement that waits for a lock longer than --timeout stops the run
    // with the limit named, and nothing is written.
    void timeoutStopsARunThatWaitsForALock()
    {
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        ProgramFolder folder;
        folder.writeSettings(TestServer::password(), TestServer::dataSource());

        // A second connection, separate from db, that keeps the lock for as long as its
        // transaction is open.
        TestDatabase holder;
        QVERIFY2(holder.isOpen(), qPrintable(holder.lastError()));
        QVERIFY(holder.db().transaction());
        // In PostgreSQL this mode conflicts with all others, so even a plain select from ObjectTbl
        // has to wait.
        QVERIFY(holder.exec(QStringLiteral("lock table ObjectTbl in access exclusive mode")));
        const Outcome outcome =
            folder.run({QStringLiteral("--run"), QStringLiteral("--timeout"), QStringLiteral("2")});
        // Must come before the counts below, which would themselves wait for the lock, and before
        // the comparisons, any of which may leave the function early.
        QVERIFY(holder.db().rollback());

        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith(QStringLiteral("ADOQuery2: ")), qPrintable(outcome.err));
        // The 2 is the value given to --timeout above, so this also shows that the option reaches
        // the database layer.
        QVERIFY2(outcome.err.contains(QStringLiteral("within 2 s")), qPrintable(outcome.err));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 0);
        QCOMPARE(db.count(QStringLiteral("BackObjectTbl")), 0);
    }

    // A result that cannot be written is an error on stderr, and the run's
    // own result is told there; the rows were committed before.
    void unwritableResultIsAnError_data()
    {
        QTest::addColumn<QString>("redirection");
        QTest::addColumn<QString>("reason");
        // The subshell closes its standard input and ends, which leaves the pipe without a reader;
        // a write to it then fails with EPIPE.
        QTest::newRow("reader gone") << "| (exec 0<&-)"
                                     << "Broken pipe";
        // On Linux /dev/full refuses each write with ENOSPC, as a full disk would.
        QTest::newRow("disk full") << ">/dev/full"
                                   << "No space left on device";
    }
    void unwritableResultIsAnError()
    {
        QFETCH(QString, redirection);
        QFETCH(QString, reason);
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1)")));
        ProgramFolder folder;
        folder.writeSettings(TestServer::password(), TestServer::dataSource());
        // The shell reports the program's own status, not the reader's.
        const Outcome outcome = folder.runInShell(
            QStringLiteral("\"$0\" --run %1; exit ${PIPESTATUS[0]}").arg(redirection));
        // This is the program's status in both rows: without a pipe, PIPESTATUS has the one
        // command as its first entry.
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err,
                 QStringLiteral("Could not write the result to standard output (%1). The result "
                                "was:\nCompleted!\n")
                     .arg(reason));
        // The row is there although the exit code is 1. This is why the message repeats
        // "Completed!": the caller can tell that the job itself was done.
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 1);
    }

    // Started in a folder that was deleted: a clear error, and no settings
    // file is looked for anywhere else.
    void deletedCurrentFolderIsAClearError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("run") << QStringList{"--run"};
        QTest::newRow("check") << QStringList{"--check"};
    }
    void deletedCurrentFolderIsAClearError()
    {
        QFETCH(QStringList, arguments);
        // No settings file is written, not even in the parent of the deleted folder.
        ProgramFolder folder;
        // A process cannot be started in a folder that no longer exists, so the shell enters it
        // first and removes it from inside. The exec then puts the program in the shell's place,
        // in that same folder.
        const Outcome outcome = folder.runInShell(
            QStringLiteral("mkdir gone && cd gone && rmdir ../gone && exec \"$0\" ") +
            arguments.join(u' '));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QString());
        QCOMPARE(outcome.err,
                 QStringLiteral("The current folder cannot be found (No such file or directory); "
                                "it may have been deleted. Start the tool again from the folder "
                                "that holds RerAzeViv.ini.\n"));
    }

    // No display and no --run: said plainly, where Qt would abort.
    void noDisplayPointsToRun_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("unset");
        // An empty platform leaves the choice to Qt, and either display variable would do, so the
        // message names both. With xcb it is DISPLAY alone that counts.
        QTest::newRow("Qt's choice") << ""
                                     << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("xcb") << "xcb"
                             << "DISPLAY is not set";
    }
    void noDisplayPointsToRun()
    {
        QFETCH(QString, platform);
        QFETCH(QString, unset);
        ProgramFolder folder;
        folder.setPlatform(platform);
        // No arguments means the window. ToolRun::start() has taken the display variables out, so
        // the result is the same on a desktop as on a server without one.
        const Outcome outcome = folder.run({});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QString());
        QCOMPARE(outcome.err, QStringLiteral("There is no display for the window (%1). Run the job "
                                             "without a window with --run, or look first with "
                                             "--check.\n")
                                  .arg(unset));
    }

    void badCommandLineConnectsNowhere_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("mistyped") << QStringList{"--rnu"};
        QTest::newRow("stray") << QStringList{"now"};
        QTest::newRow("two options") << QStringList{"--run", "--check"};
        QTest::newRow("zero timeout") << QStringList{"--run", "--timeout", "0"};
        QTest::newRow("timeout for the window") << QStringList{"--timeout", "60"};
    }
    void badCommandLineConnectsNowhere()
    {
        QFETCH(QStringList, arguments);
        // A server that only counts who knocks.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        ProgramFolder folder;
        // The settings are complete and point at the listener: a program that connected in spite
        // of its bad arguments would be seen there.
        folder.writeSettings(QStringLiteral("pw"),
                             QStringLiteral("127.0.0.1,%1").arg(listener.serverPort()));

        const Outcome outcome = folder.run(arguments);
        // 2 sets a wrong command line apart from a job that failed, which gives 1.
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QString());
        // The expected reason comes from the parser itself. Its wording is fixed by the rows of
        // parse(); here it matters that the reason comes first and the usage text follows after a
        // blank line.
        QCOMPARE(outcome.err, QStringLiteral("set-scaffolding: ") +
                                  CoreValues::fromUtf8(CommandLine::parse(CoreValues::toUtf8(arguments)).error) + QStringLiteral("\n\n") +
                                  CoreValues::fromUtf8(usageText("set-scaffolding")));
        // The program has ended by now, so a connection it made would already be queued; the short
        // wait is enough.
        QVERIFY(!listener.waitForNewConnection(200));

        // The same folder with a valid option does knock: the listener would have seen it.
        QProcess control;
        folder.start(control, {QStringLiteral("--check")});
        QVERIFY(listener.waitForNewConnection(30000));
        delete listener.nextPendingConnection(); // hang up: the program fails at once
        // Any further attempt to connect is now refused at once instead of waiting for an answer.
        listener.close();
        QVERIFY(control.waitForFinished(60000));
        QCOMPARE(control.exitCode(), 1);
    }

    // The character type the environment leaves the program, as the C
    // library reads it: UTF-8 wherever it named none, every other category
    // as it was.
    void characterTypeBecomesUtf8_data()
    {
        // "after" lists the complete set of locale variables expected, so one that was added, lost
        // or changed by mistake fails the row.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // What LC_ALL=C meant for the categories other than the character type, written out one by
        // one.
        QStringList allC;
        for (const char *category :
             {"LC_ADDRESS", "LC_COLLATE", "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_MESSAGES",
              "LC_MONETARY", "LC_NAME", "LC_NUMERIC", "LC_PAPER", "LC_TELEPHONE", "LC_TIME"})
            allC << QString::fromLatin1(category) + QStringLiteral("=C");
        QTest::newRow("nothing set") << QStringList{} << QStringList{"LC_CTYPE=C.UTF-8"};
        QTest::newRow("LANG=C") << QStringList{"LANG=C"}
                                << QStringList{"LANG=C", "LC_CTYPE=C.UTF-8"};
        // An empty LC_ALL counts as not set, so LANG decides. The empty variable is left as it is.
        QTest::newRow("LANG=POSIX, LC_ALL empty")
            << QStringList{"LANG=POSIX", "LC_ALL="}
            << QStringList{"LANG=POSIX", "LC_ALL=", "LC_CTYPE=C.UTF-8"};
        QTest::newRow("LANG in Latin-1")
            << QStringList{"LANG=de_DE.ISO-8859-1"}
            << QStringList{"LANG=de_DE.ISO-8859-1", "LC_CTYPE=C.UTF-8"};
        QTest::newRow("LC_CTYPE=C over a UTF-8 LANG")
            << QStringList{"LANG=fa_IR.UTF-8", "LC_CTYPE=C"}
            << QStringList{"LANG=fa_IR.UTF-8", "LC_CTYPE=C.UTF-8"};
        // LC_ALL overrides LC_CTYPE, so it has to go before a new character type can take effect.
        // To keep the other categories as they were, each gets LC_ALL's value: LC_NUMERIC ends as
        // C, not de_DE.UTF-8, because LC_ALL had been overriding it.
        QTest::newRow("LC_ALL=C over a UTF-8 LANG and LC_NUMERIC")
            << QStringList{"LANG=en_US.UTF-8", "LC_ALL=C", "LC_NUMERIC=de_DE.UTF-8"}
            << QStringList{"LANG=en_US.UTF-8", "LC_CTYPE=C.UTF-8"} + allC;
        QTest::newRow("UTF-8 LANG")
            << QStringList{"LANG=en_US.UTF-8"} << QStringList{"LANG=en_US.UTF-8"};
        // The "utf8" spelling names the same encoding, so nothing changes.
        QTest::newRow("utf8 LC_CTYPE over LANG=C")
            << QStringList{"LANG=C", "LC_CTYPE=C.utf8"} << QStringList{"LANG=C", "LC_CTYPE=C.utf8"};
        // LC_ALL wins over LC_CTYPE=C and already names UTF-8, so both stay.
        QTest::newRow("UTF-8 LC_ALL over LC_CTYPE=C")
            << QStringList{"LC_ALL=fa_IR.UTF-8", "LC_CTYPE=C"}
            << QStringList{"LC_ALL=fa_IR.UTF-8", "LC_CTYPE=C"};
        // What follows the '@' is not part of the encoding's name and must not hide it.
        QTest::newRow("UTF-8 with a modifier")
            << QStringList{"LANG=de_DE.UTF-8@euro"} << QStringList{"LANG=de_DE.UTF-8@euro"};
    }
    // Works on the test's own process: it saves and clears the locale variables, sets those of the
    // row, calls the function, notes the result and puts the old values back.
    void characterTypeBecomesUtf8()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        // A variable that is not in this list is neither cleared nor compared, so a category used
        // in a row above has to be here too.
        const QStringList names{"LANG",           "LC_ALL",      "LC_CTYPE",
                                "LC_ADDRESS",     "LC_COLLATE",  "LC_IDENTIFICATION",
                                "LC_MEASUREMENT", "LC_MESSAGES", "LC_MONETARY",
                                "LC_NAME",        "LC_NUMERIC",  "LC_PAPER",
                                "LC_TELEPHONE",   "LC_TIME"};
        // An empty optional means the variable was not set, which differs from one set to an empty
        // value; the restoring loop keeps the two apart.
        QHash<QString, std::optional<QByteArray>> saved;
        for (const QString &name : names) {
            const QByteArray n = name.toLatin1();
            saved.insert(name, qEnvironmentVariableIsSet(n.constData())
                                   ? std::optional<QByteArray>(qgetenv(n.constData()))
                                   : std::nullopt);
            // Otherwise the locale of the machine running the tests would mix with the row's.
            qunsetenv(n.constData());
        }
        for (const QString &variable : before)
            qputenv(variable.section(u'=', 0, 0).toLatin1().constData(),
                    variable.section(u'=', 1).toUtf8());

        Process::useUtf8CharacterType();

        QStringList set;
        for (const QString &name : names) {
            const QByteArray n = name.toLatin1();
            if (qEnvironmentVariableIsSet(n.constData()))
                set << name + u'=' + qEnvironmentVariable(n.constData());
        }
        // Restores before comparing: a failing QCOMPARE returns at once and would leave the row's
        // locale to the tests that follow.
        for (const QString &name : names) {
            const QByteArray n = name.toLatin1();
            if (saved.value(name))
                qputenv(n.constData(), *saved.value(name));
            else
                qunsetenv(n.constData());
        }
        // The result is in the order of "names", the expectation in the order its row was written,
        // so both are sorted first.
        set.sort();
        after.sort();
        QCOMPARE(set, after);
    }

    // Started by cron or `env -i`, with no locale or a non-UTF-8 one, the
    // program prints what it has to say and nothing else: not Qt's words on
    // the locale (Qt 6.8 warns on four lines when it finds no UTF-8).
    void headlessOutputIsTheToolsOwn_data()
    {
        QTest::addColumn<QStringList>("locale");
        QTest::newRow("nothing set") << QStringList{};
        QTest::newRow("LANG=C") << QStringList{"LANG=C"};
        QTest::newRow("LC_ALL=POSIX over a UTF-8 LANG")
            << QStringList{"LANG=C.UTF-8", "LC_ALL=POSIX"};
        QTest::newRow("LC_CTYPE=C") << QStringList{"LC_CTYPE=C"};
    }
    // Three runs in the same locale: a check that succeeds, a run that the server refuses, and a
    // start without arguments. In each of them stderr is where an extra warning would show.
    void headlessOutputIsTheToolsOwn()
    {
        QFETCH(QStringList, locale);
        FRESH_TEST_DATABASE(db);
        ProgramFolder folder;

        folder.writeSettings(TestServer::password(), TestServer::dataSource());
        const Outcome check = folder.runInBareEnvironment({QStringLiteral("--check")}, locale);
        // Compared before the exit code, so that a failure shows the unwanted text itself.
        QCOMPARE(check.err, QString());
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.startsWith(folder.checkedSettings()), qPrintable(check.out));

        // Replaces the good settings, so the next run gets as far as the server and is turned away
        // there.
        folder.writeSettings(QStringLiteral("Not-The;Password"), TestServer::dataSource());
        const Outcome refused = folder.runInBareEnvironment({QStringLiteral("--run")}, locale);
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.out, QString());
        const QStringList lines = refused.err.split(u'\n');
        // Two lines that each end in a line break split into three parts, the last one empty. A
        // single warning line more would make it four.
        QCOMPARE(lines.size(), 3); // the error, the settings file, and the end of the last line
        QVERIFY2(lines[0].startsWith(QStringLiteral("ADOQuery2: ")) &&
                     lines[0].contains(QStringLiteral("password authentication failed")),
                 qPrintable(refused.err));
        QCOMPARE(lines[1], QStringLiteral("Settings file: %1 (read)").arg(folder.settingsPath()));
        QCOMPARE(lines[2], QString());

        // The bare environment has no display variable unless the row names one, and none does.
        const Outcome window = folder.runInBareEnvironment({}, locale);
        QCOMPARE(window.exitCode, 1);
        QCOMPARE(window.err, QStringLiteral("There is no display for the window (neither DISPLAY "
                                            "nor WAYLAND_DISPLAY is set). Run the job without a "
                                            "window with --run, or look first with --check.\n"));
    }

    void helpAndVersion()
    {
        // Left without a settings file: help and version must work before anything is set up.
        ProgramFolder folder;
        for (const char *option : {"--help", "-h"}) {
            const Outcome help = folder.run({QString::fromLatin1(option)});
            QCOMPARE(help.exitCode, 0);
            QCOMPARE(help.out, CoreValues::fromUtf8(usageText("set-scaffolding")));
            QCOMPARE(help.err, QString());
        }
        const Outcome version = folder.run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // EXPECTED_VERSION must be defined as a string literal, since it is joined to its
        // neighbours when compiled.
        QCOMPARE(version.out, QStringLiteral("set-scaffolding " EXPECTED_VERSION "\n"));
        QCOMPARE(version.err, QString());
    }
};

// Uses a QCoreApplication, so the tests themselves need no display. The include that follows is
// needed because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
