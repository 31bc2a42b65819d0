// scaffolding-bench: the Set Scaffolding action against its lower bound and
// the tool's first, naive way, and the window's run against --run, on the
// throwaway database of scripts/with-testdb or (--target tsql) on the T-SQL
// server of scripts/bench-tsql, directly or through latency-relay at a
// network's round-trip time, with or without wide Users rows. Every figure
// comes from a child process of its own (see bench-measure).
#include "BenchDatabase.h"
#include "BenchOptions.h"
#include "ChildRun.h"
#include "LowerBoundSeeding.h"
#include "NaiveSeeding.h"
#include "Relay.h"
#include "ResultTable.h"
#include "SettingsFolder.h"
#include "db/DbError.h"
#include "seeding/CarriedPictures.h"
#include "seeding/PictureHolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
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
                  const Relay *relay)
{
    // Every program reads its settings in the folder it starts in, as the
    // tool does: the server name leads to the target's server or the relay.
    folder.write(Target::settingsFile(options.target, relay));
    const QStringList target{QStringLiteral("--target"), Target::name(options.target)};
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
                           QStringList{QStringLiteral("--seed"), QStringLiteral("lower")} + target,
                           folder.path());
    case SeedingMethod::Naive:
        return runMeasured(QCoreApplication::applicationFilePath(),
                           QStringList{QStringLiteral("--seed"), QStringLiteral("naive")} + target,
                           folder.path());
    }
    return {};
}

// A run counts only if every user got the whole record in both tables.
void checkWritten(BenchDatabase &db, const BenchDialect &texts, qint64 users, qint64 pictureBytes,
                  ChildCost &cost)
{
    if (!cost.ok)
        return;
    for (const QString &text : {texts.writtenObjectTbl, texts.writtenBackObjectTbl}) {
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
    const SettingsFolder folder;
    const double serverBefore = db.serverCpuSeconds();
    ChildCost cost = runOnce(method, options, folder, relay);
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
    checkWritten(db, Target::texts(options.target), users, pictureBytes, cost);
    return cost;
}

int drive(const BenchOptions &options)
{
    QString why;
    if (!Target::running(options.target, &why)) {
        say(stderr, why + u'\n');
        return 1;
    }
    QTemporaryDir driverFolder;
    why = Target::registerDriver(options.target, driverFolder.path());
    if (!why.isEmpty()) {
        say(stderr, why + u'\n');
        return 1;
    }
    const qint64 pictureBytes = pictureBytesPerRecord();
    const SettingsFolder settings(Target::settingsFile(options.target));
    BenchDatabase db(BenchDatabase::connectionStringFrom(settings.settingsFile()),
                     Target::texts(options.target));
    ResultTable table(pictureBytes);
    for (const double rtt : options.common.rttMs) {
        // At 0 the programs connect directly, as before there was a relay.
        std::unique_ptr<Relay> relay;
        if (rtt > 0)
            relay = std::make_unique<Relay>(rtt, options.target);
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
                        // Photos are measured on the test database only.
                        if (options.target == BenchTarget::PostgreSql)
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
        QStringLiteral("Set Scaffolding, %1 cores; %2 through %3; Qt %4; "
                       "median of %5 runs; pictures %6 bytes per record\n\n")
            .arg(QThread::idealThreadCount())
            .arg(db.serverDescription(), db.driverDescription(), QString::fromLatin1(qVersion()))
            .arg(options.common.runs)
            .arg(pictureBytes));
    say(stdout, table.text());
    return 0;
}

QString settingsFileHere()
{
    return QDir::current().filePath(QStringLiteral("RerAzeViv.ini"));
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
        // A child starts, like the tool, in the folder of its settings file.
        case BenchOptions::Role::LowerBoundChild:
            runLowerBoundSeeding(BenchDatabase::connectionStringFrom(settingsFileHere()),
                                 Target::texts(options.target));
            return 0;
        case BenchOptions::Role::NaiveChild:
            runNaiveSeeding(BenchDatabase::connectionStringFrom(settingsFileHere()),
                            QDir::currentPath());
            return 0;
        }
    } catch (const DbError &e) {
        say(stderr, QString::fromUtf8(e.what()) + u'\n');
    } catch (const std::exception &e) {
        say(stderr, QString::fromLocal8Bit(e.what()) + u'\n');
    }
    return 1;
}
