#include "WindowProgram.h"

#include "Unit1.h"
#include "app/BoxTexts.h"
#include "qt/Application.h"
#include "qt/DisplayCheck.h"

#include <QString>

#include <cstdio>

std::unique_ptr<TForm1> openMainWindow()
{
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    if (Application *app = Application::instance())
        app->setMainForm(form.get());
    // An exception here is shown, and the window still opens.
    Application::guard([&form] { form->FormCreate(form.get()); });
    form->show();
    form->activateWindow();
    return form;
}

int runWindowProgram(int &argc, char **argv)
{
    // Asked before the application object exists: without a display Qt
    // aborts while building it.
    const QString noDisplay = missingDisplayText(argc, argv);
    if (!noDisplay.isEmpty()) {
        std::fputs((exceptionBoxText(noDisplay.toStdString()) + "\n").c_str(), stderr);
        return 1;
    }

    Application app(argc, argv);
    const QString programFile = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    std::unique_ptr<TForm1> form;
    try {
        form = openMainWindow();
    } catch (const std::exception &error) {
        Application::showStartupError(error, programFile);
        return 1;
    }
    return app.exec();
}
