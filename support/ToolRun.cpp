/*
 * Starts the built program or a bash line in a given folder and collects exit code, stdout and
 * stderr through finish(), the common end of the three blocking runs. They differ in the
 * environment the child gets: without display variables, almost empty, or inherited.
 */
#include "ToolRun.h"

#include <QProcess>

namespace ToolRun {

QString program()
{
    return QStringLiteral(SCAFFOLDING_PROGRAM);
}

void start(QProcess &process, const QString &folder, const QStringList &arguments,
           const QString &platform)
{
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Comes after the removal above, which would otherwise drop the platform again.
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
}

Outcome run(const QString &folder, const QStringList &arguments, const QString &platform)
{
    QProcess process;
    start(process, folder, arguments, platform);
    return finish(process);
}

Outcome runInBareEnvironment(const QString &folder, const QStringList &arguments,
                             const QStringList &variables)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Starts out empty, unlike systemEnvironment().
    QProcessEnvironment env;
    for (const char *name : {"ODBCSYSINI", "ODBCINI"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    // Splits at the first '=': "A=b=c" sets A to "b=c", and "LC_ALL=" sets an empty value.
    for (const QString &variable : variables)
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
    return finish(process);
}

Outcome runInShell(const QString &folder, const QString &commandLine)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // bash -c takes the first argument after the command as $0.
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), commandLine, program()});
    return finish(process);
}

Outcome finish(QProcess &process)
{
    Outcome outcome;
    // Also false when the program could not be started; exitCode then stays -1.
    if (!process.waitForFinished(120000))
        return outcome;
    // After a crash exitCode() means nothing, hence -2.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

} // namespace ToolRun
