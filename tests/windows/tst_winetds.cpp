#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "SilentServer.h"
#include "TdsCases.h"
#include "TdsEndpoint.h"
#include "db/FreeTdsBraces.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace TdsCases;
using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    int exitCode = -1; // -1 when it did not end within two minutes
    QString out;
    QString err;
    qint64 milliseconds = 0;
};

// The Windows console program under the Wine of scripts/with-wine, started in
// `folder` as an administrator starts it from cmd.exe there. Wine's odbc32.dll
// hands its ODBC calls to this host's unixODBC, and so to the FreeTDS driver
// that initTestCase() registered.
Outcome runOnWine(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(qEnvironmentVariable("WINE"),
                  QStringList{qEnvironmentVariable("SCAFFOLDING_WINDOWS_PROGRAM")} + arguments);
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.milliseconds = clock.elapsed();
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // Windows' C library ends lines with CR LF; the texts are compared without.
    outcome.out = QString::fromUtf8(process.readAllStandardOutput()).remove(u'\r');
    outcome.err = QString::fromUtf8(process.readAllStandardError()).remove(u'\r');
    return outcome;
}

struct Driven
{
    int exitCode = -1;
    QStringList lines;
    QString why; // what it said on stderr
};

// One command of window-driver.exe (SCAFFOLDING_WINDOW_DRIVER), under the same Wine.
Driven drive(const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("WINE"),
                  QStringList{qEnvironmentVariable("SCAFFOLDING_WINDOW_DRIVER")} + arguments);
    Driven driven;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return driven;
    }
    driven.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    driven.lines = QString::fromUtf8(process.readAllStandardOutput())
                       .remove(u'\r')
                       .split(u'\n', Qt::SkipEmptyParts);
    driven.why = QString::fromUtf8(process.readAllStandardError()).remove(u'\r').trimmed();
    return driven;
}

// The window program beside the console one, started in `folder` and pressed
// once as a user presses it. The box's text stands for the output; the
// window must close after the box, and what kept it from doing so is told
// as the error.
Outcome pressWindowOnWine(const QString &folder)
{
    const QString title = u"Set Scaffolding"_s;
    QString program = qEnvironmentVariable("SCAFFOLDING_WINDOWS_PROGRAM");
    program.replace(program.size() - 4, 4, u".exe"_s);
    QProcess window;
    window.setWorkingDirectory(folder);
    window.start(qEnvironmentVariable("WINE"), {program});
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    QString trouble;
    if (drive({u"wait"_s, title, u"60"_s}).exitCode != 0) {
        trouble = u"the window did not open"_s;
    } else if (const Driven press = drive({u"press"_s, title}); press.exitCode != 0) {
        trouble = u"the button could not be pressed (%1)"_s.arg(
            press.exitCode == -1 ? u"no answer in 120 s"_s
                                 : u"exit %1: %2"_s.arg(press.exitCode).arg(press.why));
    } else {
        const Driven box = drive({u"box"_s, u"set-scaffolding"_s, u"90"_s});
        for (const QString &line : box.lines) {
            if (line.startsWith(u"text: "))
                outcome.out += line.mid(6) + u'\n';
        }
        if (box.exitCode != 0)
            trouble = u"no box came"_s;
        else if (drive({u"gone"_s, title, u"30"_s}).exitCode != 0)
            trouble = u"the window did not close after the box"_s;
    }
    if (!window.waitForFinished(60000)) {
        window.kill();
        window.waitForFinished();
        outcome.exitCode = -1;
    } else {
        outcome.exitCode = window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -2;
    }
    outcome.milliseconds = clock.elapsed();
    outcome.err = trouble + QString::fromUtf8(window.readAllStandardError()).remove(u'\r');
    return outcome;
}

enum class Shell { Console, Window };

// A run of the action with these settings: `arguments` to the console
// program, or a press of the window's button.
Outcome runAs(const QByteArray &user, const QByteArray &password, const QString &server,
              const QStringList &arguments, Shell shell = Shell::Console)
{
    const SettingsFolder folder(tdsSettingsFile(user, password, server));
    return shell == Shell::Window ? pressWindowOnWine(folder.path())
                                  : runOnWine(folder.path(), arguments);
}

QString at(const TdsEndpoint &endpoint)
{
    return QStringLiteral("127.0.0.1,%1").arg(endpoint.port());
}

} // namespace

// The Windows build, run under Wine, against the TDS endpoint through the
// same FreeTDS driver as the Linux tests: the logins arrive exactly, a whole
// run, of the console program or the window, writes every row and commits
// once, a refused row leaves nothing committed, and a server that never
// answers ends at the limit. What each run printed is shown, as the record
// of what the Windows program said. Run by scripts/test-windows
// (`ctest -L wine`), inside xvfb-run and scripts/with-wine.
class TestWineTds : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;
    FreeTdsBraces braces = FreeTdsBraces::Unknown;

  private Q_SLOTS:
    void initTestCase()
    {
        for (const char *name : {"WINE", "WINEPREFIX", "SCAFFOLDING_WINDOWS_PROGRAM",
                                 "SCAFFOLDING_WINDOW_DRIVER", "DISPLAY"}) {
            if (qEnvironmentVariableIsEmpty(name))
                QFAIL(qPrintable(QStringLiteral("%1 is not set: run under xvfb-run and "
                                                "scripts/with-wine, by scripts/test-windows")
                                     .arg(QLatin1StringView(name))));
        }
        for (const char *name : {"SCAFFOLDING_WINDOWS_PROGRAM", "SCAFFOLDING_WINDOW_DRIVER"}) {
            QVERIFY2(QFileInfo::exists(qEnvironmentVariable(name)),
                     "a Windows program is not built: run scripts/build-windows");
        }
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        braces = freeTdsBracesOf("FreeTDS");
        QVERIFY2(braces != FreeTdsBraces::Unknown, "could not tell how this FreeTDS reads braces");
    }

    // Every login of the Linux tests, from the settings file to the wire. A
    // value holding "};" cannot be carried by a FreeTDS that reads braces as
    // they stand: that login is refused by name, and nothing is sent.
    void credentialsArriveExactly_data() { TdsCases::addHostileLoginRows(braces); }
    void credentialsArriveExactly()
    {
        QFETCH(QByteArray, userInFile);
        QFETCH(QByteArray, passwordInFile);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, refusedSetting);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers({5});

        const Outcome check = runAs(userInFile, passwordInFile, at(endpoint), {u"--check"_s});
        qInfo("exit %d; stderr: %s", check.exitCode, qPrintable(check.err.trimmed()));
        // --check shows the login name: a password that it holds is no leak.
        for (const QString &printed : {check.out, check.err}) {
            if (!user.contains(password))
                QVERIFY2(!printed.contains(password), qPrintable(printed));
            QVERIFY2(!printed.contains(u"PWD="_s, Qt::CaseInsensitive), qPrintable(printed));
        }
        if (!refusedSetting.isEmpty()) {
            QCOMPARE(check.exitCode, 1);
            QVERIFY2(check.err.contains(refusedSetting), qPrintable(check.err));
            QCOMPARE(endpoint.connections(), 0); // nothing was sent, not even a PRELOGIN
            return;
        }
        QVERIFY2(check.exitCode == 0, qPrintable(check.err));
        QVERIFY2(check.out.contains(u"Scaffolding is missing: 1 user would receive it"_s),
                 qPrintable(check.out));
        const QList<TdsLogin> logins = endpoint.logins();
        QVERIFY(!logins.isEmpty());
        for (const TdsLogin &login : logins) {
            QCOMPARE(printable(login.userName), printable(user));
            QCOMPARE(printable(login.password), printable(password));
            QCOMPARE(login.database, u"ZevuvezAdeVI"_s);
        }
    }

    // The server refuses the login: its own text, exit 1, nothing written.
    void aRefusedLoginIsTheServersText()
    {
        TdsEndpoint endpoint(TdsEndpoint::Logins::Refuse);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        const Outcome run = runAs("seeder", "S3cret!", at(endpoint), {u"--run"_s});
        qInfo("exit %d; stderr: %s", run.exitCode, qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(serverTextComesFirst(run.err, u"ADOQuery2"_s, u"Login failed for user 'seeder'"_s),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains(u"S3cret!"_s), qPrintable(run.err));
        QCOMPARE(endpoint.inserts().size(), 0);
    }

    // Both rows for every user, each value exactly as the program carries it,
    // committed once; then, with the object there, nothing is written.
    void aWholeRunThenUpdateIsAlready_data()
    {
        QTest::addColumn<int>("users");
        QTest::addColumn<bool>("window");
        QTest::newRow("one user") << 1 << false;
        QTest::newRow("arrays and single inserts (23 users)") << 23 << false;
        QTest::newRow("the window, 23 users") << 23 << true;
    }
    void aWholeRunThenUpdateIsAlready()
    {
        QFETCH(int, users);
        QFETCH(bool, window);
        const Shell shell = window ? Shell::Window : Shell::Console;
        const QList<qint32> ids = descendingIds(users);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers(ids);
        const Outcome run = runAs("seeder", "S3cret!", at(endpoint), {u"--run"_s}, shell);
        qInfo("%s: exit %d, says %s, %lld ms", shell == Shell::Window ? "press" : "--run",
              run.exitCode, qPrintable(run.out.trimmed()), run.milliseconds);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, u"Completed!\n"_s);

        const QList<TdsInsert> rows = endpoint.inserts();
        QCOMPARE(rows.size(), 2 * ids.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TdsInsert &row = rows[i];
            const QString where = QStringLiteral("row %1").arg(i);
            QVERIFY2(row.table == (i % 2 == 0 ? u"ObjectTbl" : u"BackObjectTbl"),
                     qPrintable(where + u": "_s + row.table));
            QCOMPARE(row.value(u"userid"_s).toLongLong(), qlonglong(ids[i / 2]));
            const QString differences = differencesFromTheObject(row);
            QVERIFY2(differences.isEmpty(), qPrintable(where + u": "_s + differences));
            QVERIFY2(row.fate == TdsInsert::Fate::Committed, qPrintable(where));
        }
        QCOMPARE(transactionEnds(endpoint.statements()).count(u"COMMIT"_s), 1);

        TdsEndpoint after(TdsEndpoint::Logins::Accept);
        QVERIFY2(after.listen(), qPrintable(after.errorString()));
        after.setUsers(ids);
        after.setObjectPresent(true);
        const Outcome again = runAs("seeder", "S3cret!", at(after), {u"--run"_s}, shell);
        qInfo("%s again: exit %d, says %s", shell == Shell::Window ? "press" : "--run",
              again.exitCode, qPrintable(again.out.trimmed()));
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(again.out, u"Update is already!\n"_s);
        QCOMPARE(after.inserts().size(), 0);
    }

    // A row the server refuses in the middle: the server's text, exit 1, and
    // every row sent before it rolled back.
    void aRefusedRowLeavesNothingCommitted()
    {
        const QList<qint32> ids = descendingIds(15);
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers(ids);
        endpoint.refuseInsertOf(ids[12]);
        const Outcome run = runAs("seeder", "S3cret!", at(endpoint), {u"--run"_s});
        qInfo("exit %d; stderr: %s", run.exitCode, qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(serverTextComesFirst(run.err, u"ADOCommand1"_s,
                                      u"The INSERT statement conflicted with the CHECK "
                                      "constraint \"CK_ObjectTbl_userid\""_s),
                 qPrintable(run.err));
        const QList<TdsInsert> rows = endpoint.inserts();
        QVERIFY(rows.size() >= 2 * 12 + 1);
        for (const TdsInsert &row : rows)
            QVERIFY(row.fate != TdsInsert::Fate::Committed && row.fate != TdsInsert::Fate::Open);
        QVERIFY(!transactionEnds(endpoint.statements()).contains(u"COMMIT"_s));
    }

    // A server whose host does not answer the connect (down, or behind a
    // firewall that drops): FreeTDS keeps the login limit for the connect
    // and tries once more, so the run ends within twice the limit, naming
    // the server. (A server that takes the connection and then says nothing
    // is not bounded on Windows through FreeTDS: there the tool has no cut,
    // and Windows' own "SQL Server" driver, which keeps the limit, comes
    // before FreeTDS.)
    void aConnectNeverAnsweredEndsNearTheLimit()
    {
        const SilentServer silent(SilentServer::Handshake::Dropped);
        QVERIFY2(silent.port() != 0, "could not listen on 127.0.0.1");
        const Outcome run =
            runAs("seeder", "S3cret!", QStringLiteral("127.0.0.1,%1").arg(silent.port()),
                  {u"--run"_s, u"--timeout"_s, u"3"_s});
        qInfo("exit %d after %lld ms; stderr: %s", run.exitCode, run.milliseconds,
              qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("did not answer the login within 3 s")),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains(u"S3cret!"_s), qPrintable(run.err));
        QVERIFY2(run.milliseconds < 2 * 3000 + 5000, "the login waited far past its limit");
    }
};

QTEST_GUILESS_MAIN(TestWineTds)
#include "tst_winetds.moc"
