#pragma once

#include <QString>
#include <QStringList>

// What the tool found of its settings file when it read it, shown with a
// connection error and by --check, so that an administrator sees which file
// was meant and whether it was there. Holds no value from the file.
struct SettingsFileFacts
{
    enum class State { NotFound, NotAFile, NotReadable, Empty, Read };
    QString path;
    State state = State::NotFound;
    QString reason; // for NotReadable: the system's reason

    static SettingsFileFacts inspect(const QString &path);

    // "Settings file: /srv/seed/RerAzeViv.ini (not found)"
    QString text() const;
    // What is wrong with the file, when it was not read, and what to do:
    // "The settings file /srv/seed/RerAzeViv.ini was not found: start the
    // tool in the folder that holds RerAzeViv.ini"; empty when it was read.
    QString problem() const;
};

// A connection error with the settings file's facts after it, on a line of their own.
QString withSettingsFacts(const QString &error, const SettingsFileFacts &facts);

class SeedingParts;

// Connects the parts (see SeedingParts::connect); a failure is thrown again
// with the settings file's facts after the component's text.
void connectParts(SeedingParts &parts, const SettingsFileFacts &facts);

// What --check prints before it connects: the settings file as above, then the
// server or data source and the login name as read from it; never the password.
QStringList checkSettingsLines(const SettingsFileFacts &facts);
