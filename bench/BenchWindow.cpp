// bench-window: one run of the program's window with nobody in front of it.
// Started in the folder of a settings file, it opens the window the one way
// the program does, presses its button, answers the closing box at once and
// ends. scaffolding-bench measures it beside `set-scaffolding --run`: the
// same action, so the difference is what the window costs during a run (its
// progress step, the events it serves) and at its start.
//
// Exit code 0 only after the run's "Completed!"; otherwise 1, with the boxes
// the window would have shown on stderr.
#include "Unit1.h"
#include "WindowProgram.h"
#include "base/Utf.h"
#include "qt/Application.h"
#include "seeding/SetScaffolding.h"

#include <QByteArray>
#include <QList>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

void say(const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stderr);
}

} // namespace

int main(int argc, char **argv)
{
    // Drawn and served as on a display, but nowhere: the benchmark runs on
    // machines without one, and a visible window would add a compositor's
    // work that differs from machine to machine.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Application app(argc, argv);

    QList<BoxRequest> boxes;
    Application::setBoxAnswerer([&boxes](const BoxRequest &box) {
        boxes.append(box);
        // Any box but the run's message is an error, after which the window
        // stays open for another press: nobody is there to press.
        if (box.kind != BoxRequest::Kind::Message)
            QCoreApplication::exit(1);
    });

    std::unique_ptr<TForm1> form;
    try {
        form = openMainWindow();
    } catch (const std::exception &error) {
        say(QStringLiteral("the window could not be built: ") + exceptionMessage(error));
        return 1;
    }
    // Pressed once the loop runs, as a person's click arrives: through the
    // button's signal, so that the press takes the program's own path.
    QTimer::singleShot(0, form.get(), [&form] { form->Button2->click(); });
    // The window closes after the message, and its close ends the loop.
    const int exitCode = QCoreApplication::exec();
    Application::setBoxAnswerer({});

    const bool completed =
        exitCode == 0 && boxes.size() == 1 && boxes.first().kind == BoxRequest::Kind::Message &&
        boxes.first().text ==
            QStringView(Utf::toUtf16(seedingResultMessage(SeedingResult::Completed)));
    if (completed)
        return 0;
    say(QStringLiteral("the window's run did not complete (loop exit code %1)").arg(exitCode));
    for (const BoxRequest &box : std::as_const(boxes))
        say(QStringLiteral("box: ") + box.text);
    return 1;
}
