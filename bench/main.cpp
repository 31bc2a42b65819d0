// scaffolding-bench: the Set Scaffolding action against its lower bound and
// the tool's first, naive way, and the window's run against --run, on the
// throwaway database of scripts/with-testdb, directly or through latency-relay
// at a network's round-trip time, with or without wide Users rows. Every
// figure comes from a child process of its own (see bench-measure).
#include "BenchDatabase.h"
#include "BenchOptions.h"
#include "BenchTexts.h"
#include "ChildRun.h"
#include "LowerBoundSeeding.h"
#include "NaiveSeeding.h"
#include "Relay.h"
#include "ResultTable.h"
#include "SettingsFolder.h"
#include "TestServer.h"
#include "db/DbError.h"
#include "seeding/CarriedPictures.h"
#include "seeding/PictureHolder.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

void say(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

qint64 pictureBytesPerRecord()
{
    PictureHolder jpg, jpgGray, bmp;
    loadCarriedPictures(jpg, jpgGray, bmp);
    return jpg.fileBytes().size() + jpgGray.fileBytes().size() + bmp.fileBytes().size();
}

ChildCost runOnce(SeedingMethod method, const BenchOptions &options, const SettingsFolder &folder,
                  const QString &dataSource)
{
    // The tool and the window read their settings in the folder they start
    // in; the server name is the data source they connect to.
    folder.write(TestServer::settingsFile(TestServer::password(), dataSource));
    const QStringList dsn{QStringLiteral("--dsn"), dataSource};
    switch (method) {
    case SeedingMethod::Tool:
        return runMeasured(options.common.toolProgram, {QStringLiteral("--run")}, folder.path());
    case SeedingMethod::Window:
        return runMeasured(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-window"),
                           {}, folder.path());
    case SeedingMethod::ToolBefore:
        return runMeasured(options.common.beforeProgram, {QStringLiteral("--run")}, folder.path());
    case SeedingMethod::LowerBound:
        return runMeasured(QCoreApplication::applicationFilePath(),
                           QStringList{QStringLiteral("--seed"), QStringLiteral("lower")} + dsn,
                           folder.path());
    case SeedingMethod::Naive:
        return runMeasured(QCoreApplication::applicationFilePath(),
                           QStringList{QStringLiteral("--seed"), QStringLiteral("naive")} + dsn,
                           folder.path());
    }
    return {};
}

// A run counts only if every user got the whole record in both tables.
void checkWritten(BenchDatabase &db, qint64 users, qint64 pictureBytes, ChildCost &cost)
{
    if (!cost.ok)
        return;
    for (const QString &text : {BenchTexts::writtenObjectTbl, BenchTexts::writtenBackObjectTbl}) {
        const BenchDatabase::Written written = db.writtenTo(text);
        if (written.rows != users || written.pictureBytes != users * pictureBytes) {
            cost.ok = false;
            cost.failure = QStringLiteral("wrote %1 rows, %2 picture bytes; expected %3, %4")
                               .arg(written.rows)
                               .arg(written.pictureBytes)
                               .arg(users)
                               .arg(users * pictureBytes);
            return;
        }
    }
}

// One run of one method on freshly prepared tables, with what the server
// spent on it and whether it wrote everything.
ChildCost measureRun(BenchDatabase &db, Relay *relay, SeedingMethod method,
                     const BenchOptions &options, qint64 users, qint64 pictureBytes, QString &note)
{
    const QString dataSource = relay ? Relay::dataSource() : TestServer::dataSource();
    const SettingsFolder folder;
    const double serverBefore = db.serverCpuSeconds();
    ChildCost cost = runOnce(method, options, folder, dataSource);
    if (relay) {
        const RelayProcess::Traffic traffic = relay->takeTraffic();
        cost.exchanges = traffic.exchanges;
        note = QStringLiteral(" (%1 round trips; the relay late by %2 us "
                              "on average, %3 us at most)")
                   .arg(traffic.exchanges)
                   .arg(traffic.lateMicrosecondsMean)
                   .arg(traffic.lateMicrosecondsMax);
    }
    // The run's session process has ended by now, or does so in a moment.
    QThread::msleep(200);
    const double serverAfter = db.serverCpuSeconds();
    if (serverBefore >= 0 && serverAfter >= 0)
        cost.serverCpuSeconds = serverAfter - serverBefore;
    checkWritten(db, users, pictureBytes, cost);
    return cost;
}

int drive(const BenchOptions &options)
{
    if (!TestServer::running()) {
        say(stderr,
            QStringLiteral("The test database is not running: run the benchmark through "
                           "scripts/bench (or scripts/with-testdb scaffolding-bench ...)\n"));
        return 1;
    }
    const qint64 pictureBytes = pictureBytesPerRecord();
    BenchDatabase db;
    ResultTable table(pictureBytes);
    for (const double rtt : options.common.rttMs) {
        // At 0 the programs connect directly, as before there was a relay.
        std::unique_ptr<Relay> relay;
        if (rtt > 0)
            relay = std::make_unique<Relay>(rtt);
        for (const qint64 photoKb : options.photoKb) {
            const BenchCase benchCase{rtt, photoKb};
            const QString photoNote =
                photoKb > 0 ? QStringLiteral(" with %1 KiB photos").arg(photoKb) : QString();
            for (const qint64 users : options.common.users) {
                for (int run = 1; run <= options.common.runs; ++run) {
                    // The methods take turns, so that a slow spell of the
                    // machine falls on all of them alike.
                    for (const SeedingMethod method : options.methods) {
                        db.prepare(users, photoKb);
                        table.setUsersBytes(benchCase, users, db.usersBytes());
                        QString note;
                        const ChildCost cost =
                            measureRun(db, relay.get(), method, options, users, pictureBytes, note);
                        const QString outcome =
                            cost.ok ? QStringLiteral("%1 s").arg(cost.wallSeconds, 0, 'f', 3)
                                    : QStringLiteral("FAILED: ") + cost.failure;
                        say(stderr, QStringLiteral("RTT %1 ms, %2 users%3, run %4/%5, %6: ")
                                            .arg(rtt)
                                            .arg(users)
                                            .arg(photoNote)
                                            .arg(run)
                                            .arg(options.common.runs)
                                            .arg(methodLabel(method)) +
                                        outcome + note + u'\n');
                        table.add(benchCase, users, method, cost);
                    }
                }
            }
        }
    }
    say(stdout,
        QStringLiteral("Set Scaffolding, %1 cores; PostgreSQL %2 through %3; Qt %4; "
                       "median of %5 runs; pictures %6 bytes per record\n\n")
            .arg(QThread::idealThreadCount())
            .arg(db.serverVersion(), db.driverDescription(), QString::fromLatin1(qVersion()))
            .arg(options.common.runs)
            .arg(pictureBytes));
    say(stdout, table.text());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const BenchOptions options = BenchOptions::parse(app.arguments());
        switch (options.role) {
        case BenchOptions::Role::Driver:
            return drive(options);
        case BenchOptions::Role::LowerBoundChild:
            runLowerBoundSeeding(BenchDatabase::connectionString(options.dataSource));
            return 0;
        case BenchOptions::Role::NaiveChild:
            runNaiveSeeding(BenchDatabase::connectionString(options.dataSource),
                            QDir::currentPath());
            return 0;
        }
    } catch (const DbError &e) {
        say(stderr, e.message() + u'\n');
    } catch (const std::exception &e) {
        say(stderr, QString::fromLocal8Bit(e.what()) + u'\n');
    }
    return 1;
}
