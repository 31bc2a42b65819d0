#pragma once

// The login's password passes through this process's memory. Makes the
// process keep it off disk, before anything reads the settings:
//  - no core dump, whatever `ulimit -c` or a signal asks (the process is not
//    dumpable, and its core size limit is 0);
//  - no FreeTDS dump file from the TDSDUMP variable of the environment.
// A note on stderr says when TDSDUMP was set and is not honoured. Call it
// first thing in main(), before any thread runs.
void keepSecretsOffDisk();
