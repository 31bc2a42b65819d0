#include "app/SecretsOffDisk.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <sys/prctl.h>
#include <sys/resource.h>

void keepSecretsOffDisk()
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A process that is not dumpable writes no core even where cores go to a
    // handler (core_pattern "|..."), which ignores the size limit. The leak
    // checker of a sanitized build stops the process's threads through
    // ptrace, which that forbids: there the size limit alone keeps cores off.
#if !defined(__SANITIZE_ADDRESS__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    for (const char *variable : {"TDSDUMP", "TDSDUMPCONFIG"}) {
        if (!std::getenv(variable))
            continue;
        std::fprintf(stderr,
                     "%s is set: FreeTDS's dump is turned off for this tool, whose logins carry "
                     "a password.\n",
                     variable);
        unsetenv(variable);
    }
}
