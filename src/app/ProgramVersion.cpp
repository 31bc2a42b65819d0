#include "app/ProgramVersion.h"

// The build defines the version for this file alone, so that a new version
// recompiles one file rather than the whole program.
std::string programVersion()
{
    return SCAFFOLDING_VERSION;
}
