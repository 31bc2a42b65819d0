#pragma once

#include "app/SettingsFacts.h"
#include "seeding/SettingsValues.h"

#include <string>
#include <vector>

// The steps every start takes, the window's and the headless run's alike.

// First thing in main(), before any thread runs and before anything reads
// the settings: the password kept off disk, the character type UTF-8.
void prepareProcess();

// What a start found of its settings: the file's facts, and its values,
// read once for the connection, the window and --check.
struct StartedSettings
{
    SettingsFileFacts facts;
    SettingsValues values;
};

// Sets WorkDir (once) and reads the settings file there. Throws when the
// current folder cannot be had.
StartedSettings readSettingsInWorkDir();

// The program's arguments as UTF-8 texts, without its name.
std::vector<std::string> programArguments(int argc, char **argv);
// The program file's name, without its folder.
std::string programFileName(int argc, char **argv);
