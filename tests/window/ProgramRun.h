#pragma once

#include "WindowProgram.h"
#include "qt/Application.h"

#include <QByteArray>
#include <QList>

// Runs the whole windowed program in this process, as main() would, with the
// boxes answered at once and recorded. Run it inside a WindowFixture for a
// fresh folder and WorkDir.
struct ProgramRun
{
    int exitCode = -1;
    QList<BoxRequest> boxes;

    static ProgramRun run(const QByteArray &programFile)
    {
        ProgramRun result;
        Application::setBoxAnswerer([&result](const BoxRequest &box) { result.boxes.append(box); });
        QByteArray name = programFile;
        QByteArray platform = "-platform";
        QByteArray offscreen = "offscreen";
        char *argv[] = {name.data(), platform.data(), offscreen.data(), nullptr};
        int argc = 3;
        result.exitCode = runWindowProgram(argc, argv);
        Application::setBoxAnswerer({});
        return result;
    }
};
