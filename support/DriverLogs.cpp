/*
 * Finds which psqlODBC logs a process touched by comparing two path-to-size listings: the caller
 * takes one with list() before the process starts, and ofProcess() takes the second itself.
 */
#include "DriverLogs.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace DriverLogs {

QHash<QString, qint64> list(const QStringList &folders)
{
    QHash<QString, qint64> logs;
    // Keys keep each folder as it was spelled, so both listings must name the folders alike to
    // match.
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &file : dir.entryInfoList(
                 {QStringLiteral("psqlodbc_*"), QStringLiteral("mylog_*")}, QDir::Files))
            logs.insert(file.filePath(), file.size());
    }
    return logs;
}

OfProcess ofProcess(qint64 pid, const QStringList &folders, const QHash<QString, qint64> &before)
{
    const passwd *account = getpwuid(getuid());
    const QString ending = QString::fromLocal8Bit(account ? account->pw_name : "") +
                           QString::number(pid) + QStringLiteral(".log");
    OfProcess logs;
    const QHash<QString, qint64> now = list(folders);
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // For user test and pid 42, only names ending in "test42.log" count.
        if (!it.key().endsWith(ending))
            continue;
        if (!before.contains(it.key()))
            logs.made.append(it.key());
        else if (it.value() > before.value(it.key()))
            logs.grown.append(it.key());
    }
    return logs;
}

} // namespace DriverLogs
