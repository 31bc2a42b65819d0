#pragma once

#include <string>

// The title of every box and of the taskbar entry, from the program file's name:
// the directory is dropped, the rest cut at its first ".", and every character
// after the first lowered ("SEED.V2.EXE" gives "Seed").
std::string applicationTitleFromProgramFile(const std::string &programFile);
