#pragma once

#include <filesystem>
#include <string>
#include <vector>

class SeedingParts;
struct SettingsValues;

// What the tool found of its settings file when it read it, shown with a
// connection error and by --check, so that an administrator sees which file
// was meant and whether it was there. Holds no value from the file.
struct SettingsFileFacts
{
    enum class State { NotFound, NotAFile, NotReadable, Empty, Read };

    std::filesystem::path path;
    State state = State::NotFound;
    std::string reason; // for NotReadable: the system's reason

    static SettingsFileFacts inspect(const std::filesystem::path &path);

    // "Settings file: /srv/seed/RerAzeViv.ini (not found)"
    std::string text() const;
    // What is wrong with the file, when it was not read, and what to do:
    // "The settings file /srv/seed/RerAzeViv.ini was not found: start the
    // tool in the folder that holds RerAzeViv.ini"; empty when it was read.
    std::string problem() const;
};

// A connection error with the settings file's facts after it, on a line of their own.
std::string withSettingsFacts(const std::string &error, const SettingsFileFacts &facts);

// Connects the parts (see SeedingParts::connect); a failure is thrown again
// with the settings file's facts after the component's text. What is wrong
// with the file itself comes first, and nothing is tried then.
void connectParts(SeedingParts &parts, const SettingsFileFacts &facts);

// What --check prints before it connects: the settings file as above, then the
// server or data source and the login name as read from it; never the password.
std::vector<std::string> checkSettingsLines(const SettingsFileFacts &facts,
                                            const SettingsValues &values);
