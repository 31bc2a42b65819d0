#pragma once

#include <filesystem>

// The current directory when the program first asked for it: set once, never
// changed after, even when the process moves elsewhere.
extern std::filesystem::path WorkDir;

// Sets WorkDir on the first call; later calls leave it as it is. Throws when
// the current directory cannot be had (it was deleted, or a folder above it
// may not be searched): WorkDir then stays empty, and no file is ever looked
// for in another folder.
void initWorkDir();

// The settings file's full name: "RerAzeViv.ini" in WorkDir.
std::filesystem::path settingsFileInWorkDir();
