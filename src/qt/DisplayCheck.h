#pragma once

#include <QByteArray>
#include <QString>

// Why the window cannot open, or an empty text when it can. Without a display
// Qt would abort the program (exit 134) with no hint; this is asked before the
// application object is built. `platform` is Qt's platform choice
// (QT_QPA_PLATFORM or the -platform argument: names separated by ';', each
// with optional ":options"); the other two are DISPLAY and WAYLAND_DISPLAY.
// Platforms that need neither (offscreen, minimal, vnc, ...) are let through.
QString missingDisplayText(const QByteArray &platform, const QByteArray &display,
                           const QByteArray &waylandDisplay);

// The same for this process: its environment and its -platform argument.
QString missingDisplayText(int argc, char **argv);
