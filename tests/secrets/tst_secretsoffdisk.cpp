#include "DriverLogs.h"
#include "FreeTdsSetup.h"
#include "SettingsFolder.h"
#include "SilentServer.h"
#include "TdsEndpoint.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// Every file under `folder` changed since `since`, but `except`.
QStringList filesChangedSince(const QString &folder, const QDateTime &since,
                              const QStringList &except)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!except.contains(file) && it.fileInfo().lastModified() >= since)
            files.append(file);
    }
    return files;
}

// The files among `files` that hold `secret`, or any 8 characters of it in
// a row (a log that masks a password up to its first ';' shows the rest),
// in UTF-8 or in UTF-16.
QStringList holding(const QStringList &files, const QString &secret)
{
    const qsizetype length = std::min<qsizetype>(8, secret.size());
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at + length <= secret.size(); ++at) {
        const QString piece = secret.mid(at, length);
        pieces.append(piece.toUtf8());
        pieces.append(QByteArray(reinterpret_cast<const char *>(piece.utf16()), length * 2));
    }
    QStringList found;
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray &piece : std::as_const(pieces)) {
            if (bytes.contains(piece)) {
                found.append(name);
                break;
            }
        }
    }
    return found;
}

// psqlODBC's Debug log ("mylog_...") made for the process `pid` since
// `before`; empty when there is none yet.
QString debugLogOf(qint64 pid, const QStringList &folders, const QHash<QString, qint64> &before)
{
    for (const QString &log : DriverLogs::ofProcess(pid, folders, before).made) {
        if (QFileInfo(log).fileName().startsWith(QStringLiteral("mylog_")))
            return log;
    }
    return {};
}

// A program started with no limit on the size of its core file.
void allowCores(QProcess &process)
{
    process.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
    });
}

// Sends SIGQUIT, whose default action writes a core, once `process` has run a
// moment, and waits for it to end; the files it left in `folder` after.
QStringList quitAndList(QProcess &process, const QString &folder)
{
    QTest::qWait(1500);
    ::kill(pid_t(process.processId()), SIGQUIT);
    process.waitForFinished(30000);
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

class TestSecretsOffDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir odbcFolder;
    QTemporaryDir traces;

  private Q_SLOTS:
    // Every log the driver manager and the drivers have is asked for, here
    // and in the programs this test starts: unixODBC's trace, psqlODBC's
    // CommLog and Debug (in its entry and in the data source, with a log
    // folder of the data source's own), FreeTDS's dump (TDSDUMP and
    // freetds.conf's dump file). unixODBC reads its files once per process:
    // all is in place before anything asks it.
    void initTestCase()
    {
        REQUIRE_TEST_DATABASE();
        QVERIFY(traces.isValid());
        const QString why = ensureFreeTdsRegistered(odbcFolder.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));

        QFile drivers(qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbcinst.ini"));
        QVERIFY2(drivers.open(QIODevice::ReadOnly), qPrintable(drivers.fileName()));
        QByteArray entries;
        for (const QByteArray &line : drivers.readAll().split('\n')) {
            const QByteArray key = line.trimmed().toLower();
            if (!key.startsWith("commlog") && !key.startsWith("debug"))
                entries += line + '\n';
            if (line.trimmed().startsWith("[PostgreSQL"))
                entries += "CommLog=1\nDebug=1\n";
        }
        entries +=
            "[ODBC]\nTrace=Yes\nTraceFile=" + traces.filePath("unixodbc.trace").toUtf8() + "\n";
        QFile copy(traces.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(entries);
        copy.close();
        qputenv("ODBCSYSINI", QFile::encodeName(traces.path()));

        QFile sources(qEnvironmentVariable("ODBCINI"));
        QVERIFY2(sources.open(QIODevice::ReadOnly), qPrintable(sources.fileName()));
        QByteArray own = sources.readAll();
        QVERIFY(QDir(traces.path()).mkdir(QStringLiteral("psqlodbc-logs")));
        own += "\n[ScaffoldingLogged]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
               QByteArray::number(TestServer::port()) +
               "\nSSLmode=disable\nCommLog=1\nDebug=1\nLogDir=" +
               traces.filePath("psqlodbc-logs").toUtf8() + "\n";
        QFile ownSources(traces.filePath(QStringLiteral("odbc.ini")));
        QVERIFY(ownSources.open(QIODevice::WriteOnly));
        ownSources.write(own);
        ownSources.close();
        qputenv("ODBCINI", QFile::encodeName(ownSources.fileName()));

        QFile freetds(traces.filePath(QStringLiteral("freetds.conf")));
        QVERIFY(freetds.open(QIODevice::WriteOnly));
        freetds.write("[global]\ndump file = " + traces.filePath("freetds.conf.dump").toUtf8() +
                      "\ndebug flags = 0xffff\n");
        freetds.close();
        qputenv("FREETDSCONF", QFile::encodeName(freetds.fileName()));
        qputenv("TDSDUMP", QFile::encodeName(traces.filePath(QStringLiteral("tdsdump.log"))));
    }

    // What every run writes, /tmp included, holds no password in UTF-8 or
    // UTF-16, whether the login is taken or refused; the notes say once
    // which logs stayed off.
    void noLogHoldsThePassword_data()
    {
        QTest::addColumn<QString>("server"); // "endpoint": the TDS endpoint's address
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("note");
        const QString tdsNote = QStringLiteral("TDSDUMP is set: FreeTDS's dump is turned off");
        const QString pgNote =
            QStringLiteral("The ODBC data source ScaffoldingLogged asks for psqlODBC's logs "
                           "(CommLog, Debug): they are turned off for this tool's logins");
        QTest::newRow("psqlODBC, logged in")
            << "ScaffoldingLogged" << TestServer::password() << 0 << pgNote;
        QTest::newRow("psqlODBC, login refused")
            << "ScaffoldingLogged" << QStringLiteral("No;t}Th\"e'0ne") << 1 << pgNote;
        QTest::newRow("FreeTDS") << "endpoint" << QStringLiteral("Fr;ee}}TDS\"S3c'ret") << 0
                                 << tdsNote;
    }
    void noLogHoldsThePassword()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, note);
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1), (2)")));
        TdsEndpoint endpoint(TdsEndpoint::Logins::Accept);
        QVERIFY2(endpoint.listen(), qPrintable(endpoint.errorString()));
        endpoint.setUsers({1, 2});
        const QByteArray settings =
            server == u"endpoint"
                ? tdsSettingsFile("seeder", password.toUtf8(),
                                  QStringLiteral("127.0.0.1,%1").arg(endpoint.port()))
                : TestServer::settingsFile(password, server);
        const SettingsFolder folder(settings);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        const ToolRun::Outcome run = ToolRun::run(folder.path(), {QStringLiteral("--run")});
        qInfo("exit %d, stderr: %s", run.exitCode, qPrintable(run.err.trimmed()));
        QCOMPARE(run.exitCode, exitCode);
        if (server == u"endpoint")
            QCOMPARE(endpoint.logins().value(0).password, password);
        QCOMPARE(run.err.count(note), 1);
        // The driver's entry here asks for psqlODBC's Debug log, which the
        // login cannot turn off: said once, with what to do.
        const QString entryNote =
            QStringLiteral(" sets Debug in odbcinst.ini: psqlODBC then writes the login, "
                           "password included, into its log before this tool can turn it off. ");
        QCOMPARE(run.err.count(entryNote), server == u"endpoint" ? 0 : 1);
        QVERIFY2(server == u"endpoint" ||
                     run.err.contains(QStringLiteral("set Debug=0 in the driver's entry")),
                 qPrintable(run.err));

        const QStringList except{folder.settingsFile()};
        QStringList written = filesChangedSince(QDir::tempPath(), before, except);
        written += filesChangedSince(traces.path(), before, except);
        written.removeDuplicates();
        QVERIFY2(QFile::exists(traces.filePath(QStringLiteral("unixodbc.trace"))),
                 "unixODBC wrote no trace: the test asked for none");
        qInfo("%lld files written, among them: %s", written.size(),
              qPrintable(QStringList(written.mid(0, 8)).join(u' ')));
        const QStringList leaks = holding(written, password);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u' ')));
    }

    // The driver's entry asks for psqlODBC's Debug log, which the driver opens
    // as soon as it is loaded, before the login's own terms can turn it off,
    // and the login text goes into it. The tool removes it when it closes;
    // until then, here while a lock holds the run, no one else may read it.
    void driverLogIsTheUsersAlone()
    {
        FRESH_TEST_DATABASE(db);
        QVERIFY(db.exec(QStringLiteral("insert into Users(user01) values (1)")));
        const SettingsFolder folder(
            TestServer::settingsFile(TestServer::password(), QStringLiteral("ScaffoldingLogged")));
        TestDatabase holder;
        QVERIFY2(holder.isOpen(), qPrintable(holder.lastError()));
        QVERIFY(holder.db().transaction());
        QVERIFY(holder.exec(QStringLiteral("lock table ObjectTbl in access exclusive mode")));

        const QStringList folders{QDir::tempPath(),
                                  traces.filePath(QStringLiteral("psqlodbc-logs"))};
        const QHash<QString, qint64> before = DriverLogs::list(folders);
        QProcess tool;
        ToolRun::start(tool, folder.path(), {QStringLiteral("--run")});
        QVERIFY(tool.waitForStarted());
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(!(log = debugLogOf(tool.processId(), folders, before)).isEmpty(),
                                 30000);
        const QFile::Permissions permissions = QFileInfo(log).permissions();
        QVERIFY(holder.db().rollback());
        const ToolRun::Outcome run = ToolRun::finish(tool);

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Completed!"));
        QVERIFY2(
            !(permissions &
              (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)),
            qPrintable(
                QStringLiteral("%1 is open to others: %2").arg(log).arg(int(permissions), 0, 16)));
        QVERIFY2(!QFile::exists(log), qPrintable(log));
        QCOMPARE(db.count(QStringLiteral("ObjectTbl")), 1);
    }

    // A signal whose default action writes a core (SIGQUIT), with no limit on
    // the core's size, during a login: the program writes none. A program
    // that does not protect itself does, here: otherwise the test shows nothing.
    void noCoreIsWritten()
    {
        QTemporaryDir folder;
        QProcess sleeper;
        sleeper.setWorkingDirectory(folder.path());
        allowCores(sleeper);
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        const QStringList left = quitAndList(sleeper, folder.path());
        QVERIFY2(left.size() == 1 && left.first().startsWith(QStringLiteral("core")),
                 qPrintable(QStringLiteral("cores are not written to the current folder here "
                                           "(/proc/sys/kernel/core_pattern), so the test cannot "
                                           "tell: %1")
                                .arg(left.join(u' '))));

        const SilentServer silent;
        QVERIFY2(silent.port() != 0, "could not listen on 127.0.0.1");
        const SettingsFolder settings(tdsSettingsFile(
            "seeder", "C0re;D}ump", QStringLiteral("127.0.0.1,%1").arg(silent.port())));
        QProcess tool;
        allowCores(tool);
        ToolRun::start(tool, settings.path(), {QStringLiteral("--run")});
        QVERIFY(tool.waitForStarted());
        const QStringList files = quitAndList(tool, settings.path());
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        QCOMPARE(files, QStringList{QStringLiteral("RerAzeViv.ini")});
    }
};

QTEST_GUILESS_MAIN(TestSecretsOffDisk)
#include "tst_secretsoffdisk.moc"
