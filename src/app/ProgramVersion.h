#pragma once

#include <string>

// The project's version, as the build gives it ("1.0.0").
std::string programVersion();
