#pragma once

#include <QString>

// The project's version, as the build gives it ("1.0.0").
QString programVersion();
