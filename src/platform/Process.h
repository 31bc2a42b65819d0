#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

// The process's own settings that the core asks of its operating system.
namespace Process {

// The login's password passes through this process's memory. Makes the
// process keep it off disk, before anything reads the settings: no core
// dump, whatever `ulimit -c` or a signal asks, and no FreeTDS dump file from
// the TDSDUMP variable of the environment (a note on stderr says when it was
// set); on Linux, what a driver writes for the process (psqlODBC's logs) is
// readable by its user alone. Call it first thing in main(), before any
// thread runs.
void keepSecretsOffDisk();

// The part of keepSecretsOffDisk() that every platform shares: FreeTDS's dump
// file, which TDSDUMP or TDSDUMPCONFIG would turn on, is turned off, with a
// note on stderr.
void turnOffFreeTdsDump();

// Where the character type of the environment is not UTF-8 (no locale at
// all, as under cron or `env -i`, or LANG=C), names C.UTF-8 for it, as Qt
// would switch to by itself with a warning on stderr; every other category
// keeps the environment's locale. Call it before any thread runs.
void useUtf8CharacterType();

// Whether a locale name, as LC_ALL, LC_CTYPE or LANG hold one, has UTF-8 for
// its character set: "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro".
bool namesUtf8(std::string_view locale);

// A reader that closes a pipe early must not kill the process, least of all
// after a commit: the failed write is reported instead.
void ignoreBrokenPipes();

// Whether `stream` goes to a terminal (where a line of progress makes sense).
bool isTerminal(std::FILE *stream);

// The current folder as the system reports it. Throws std::runtime_error
// with the system's reason when it cannot be had (it was deleted, or a
// folder above it may not be searched).
std::filesystem::path currentFolder();

} // namespace Process
