/*
 * Judges from a few strings, without touching Qt's GUI classes, whether a window has a display to
 * open on. The overload taking argc and argv gathers the platform choice and the two display
 * variables, then passes them to the overload that decides. An empty QString means go ahead;
 * otherwise the text names the unset variable. What counts is whether a variable is non-empty, not
 * whether a display answers there.
 */
#include "qt/DisplayCheck.h"

#include <QList>

#include <cstring>

namespace {

QString noDisplay(const QString &unset)
{
    return QStringLiteral("There is no display for the window (%1). Run the job without a window "
                          "with --run, or look first with --check")
        .arg(unset);
}

} // namespace

QString missingDisplayText(const QByteArray &platform, const QByteArray &display,
                           const QByteArray &waylandDisplay)
{
    const bool x11 = !display.isEmpty();
    const bool wayland = !waylandDisplay.isEmpty();
    QList<QByteArray> names;
    for (const QByteArray &entry : platform.split(';')) {
        const qsizetype options = entry.indexOf(':');
        // Cuts the options off and trims: "xcb:a=1; wayland" gives "xcb" and "wayland". Blank
        // entries are dropped, so ";" counts as no choice.
        const QByteArray name = (options < 0 ? entry : entry.left(options)).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    // Qt's own choice when none is given: X11 on Debian, or Wayland in a Wayland session.
    if (names.isEmpty()) {
        return x11 || wayland
                   ? QString()
                   : noDisplay(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
    }
    bool x11Wanted = false;
    for (const QByteArray &name : names) {
        if (name == "xcb") {
            x11Wanted = true;
            if (x11)
                return {};
        } else if (name.startsWith("wayland")) {
            if (wayland)
                return {};
        } else {
            // A platform that is neither xcb nor wayland needs no variable, so "xcb;offscreen"
            // passes even with DISPLAY unset.
            return {};
        }
    }
    // Reached when no listed platform can start. With "wayland;xcb" and both variables unset, only
    // DISPLAY is named.
    return noDisplay(x11Wanted ? QStringLiteral("DISPLAY is not set")
                               : QStringLiteral("WAYLAND_DISPLAY is not set"));
}

QString missingDisplayText(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Qt takes the argument over the environment, with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop ends one short of argc so that argv[i + 1] is a real argument. The last of
        // several choices wins.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    return missingDisplayText(platform, qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
}
