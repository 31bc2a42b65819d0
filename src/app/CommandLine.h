#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Anything it does not know is refused before
// anything connects, so a mistyped flag never runs the job.
struct CommandLine
{
    enum class Mode { Window, Run, Check, Help, Version, Invalid };
    Mode mode = Mode::Window;
    QString error; // for Invalid: what was wrong

    static CommandLine parse(const QStringList &arguments); // without the program name
};

QString UsageText(const QString &programName);
