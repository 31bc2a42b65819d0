#pragma once

#include "Unit1.h"
#include "WindowProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// One press of the window's button in the program's event loop, and the
// window closed by a person while the run goes on: when it closed, when the
// run ended, and whether the window stayed live all the while.
struct WindowClosing
{
    int exitCode = -1;
    qint64 closedAt = -1; // ms after the press
    qint64 endedAt = -1;  // ms after the press: the run's end, its box shown
    // The longest the window went without serving its events.
    qint64 longestPause = 0;
    bool openAtEnd = false;

    // Presses the button, asks `closeNow` (ms since the press) every 5 ms
    // while the run goes on and closes the window once it holds, and
    // returns once the window has closed, or once the run has ended with
    // the window still open.
    static WindowClosing pressAndClose(TForm1 &form, const std::function<bool(qint64)> &closeNow)
    {
        WindowClosing result;
        QElapsedTimer clock;
        qint64 lastServed = 0;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, &form, [&] {
            const qint64 now = clock.elapsed();
            result.longestPause = std::max(result.longestPause, now - lastServed);
            lastServed = now;
            if (result.closedAt < 0 && form.isRunning() && closeNow(now)) {
                result.closedAt = now;
                form.close();
            }
        });
        QObject::connect(&form, &TForm1::runEnded, &form, [&] {
            result.endedAt = clock.elapsed();
            // A closed window has ended the loop already.
            if (form.isVisible())
                QCoreApplication::exit(0);
        });
        QTimer::singleShot(0, &form, [&] {
            clock.start();
            watch.start();
            QTest::mouseClick(form.Button2, Qt::LeftButton);
        });
        QTimer hung;
        hung.setSingleShot(true);
        QObject::connect(&hung, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        hung.start(120000);
        result.exitCode = QCoreApplication::exec();
        result.openAtEnd = form.isVisible();
        qInfo("closed %lld ms after the press, ended %lld ms after it; the window's longest "
              "pause %lld ms",
              result.closedAt, result.endedAt, result.longestPause);
        return result;
    }

    // The same on a window of its own, opened into `form`, whose components
    // wait at most `limit` seconds.
    static WindowClosing openPressAndClose(std::unique_ptr<TForm1> &form, int limit,
                                           const std::function<bool(qint64)> &closeNow)
    {
        form = openMainWindow();
        form->Parts.setCommandTimeout(limit);
        return pressAndClose(*form, closeNow);
    }
};
