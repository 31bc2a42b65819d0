#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// psqlODBC's log files, as a test looks for them around a process it starts:
// "psqlodbc_<program>_<user><pid>.log" (CommLog) and "mylog_..." (Debug).
// Their folders outlive processes, so a file with a process's pid in its
// name can be an earlier process's; what counts is what changed since a
// listing taken before the process started.
namespace DriverLogs {

// The log files in `folders`, with their sizes.
QHash<QString, qint64> list(const QStringList &folders);

struct OfProcess
{
    QStringList made;  // not there in the listing before
    QStringList grown; // there before, and longer now
};
// The log files of the process `pid` in `folders` that changed since `before`.
OfProcess ofProcess(qint64 pid, const QStringList &folders, const QHash<QString, qint64> &before);

} // namespace DriverLogs
