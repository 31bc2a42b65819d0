#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// This build's program, run as an administrator runs it from a shell.
namespace ToolRun {

struct Outcome
{
    int exitCode = -1; // -2 when it crashed, -1 when it did not end within two minutes
    QString out;
    QString err;
};

QString program();

// Starts the program with `arguments` in `folder`, without a display (Qt's
// platform `platform` when given).
void start(QProcess &process, const QString &folder, const QStringList &arguments,
           const QString &platform = {});
// The same, waiting for it to end.
Outcome run(const QString &folder, const QStringList &arguments, const QString &platform = {});
// The same with nothing in the environment but unixODBC's files and
// `variables` ("NAME=value"), as cron or `env -i` would start it.
Outcome runInBareEnvironment(const QString &folder, const QStringList &arguments,
                             const QStringList &variables);
// A bash command line in `folder`, with the program as $0.
Outcome runInShell(const QString &folder, const QString &commandLine);
// Waits for a started `process` and takes what it printed.
Outcome finish(QProcess &process);

} // namespace ToolRun
