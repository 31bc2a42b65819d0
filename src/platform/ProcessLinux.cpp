#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Process {

namespace {

// The categories besides the character type, POSIX's and the GNU C library's.
constexpr const char *otherCategories[] = {
    "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",       "LC_NUMERIC",
    "LC_TIME",    "LC_ADDRESS",  "LC_IDENTIFICATION", "LC_MEASUREMENT",
    "LC_NAME",    "LC_PAPER",    "LC_TELEPHONE",
};

// The character type's locale as the C library takes it from the
// environment: the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty; none is the C locale.
std::string characterTypeLocale()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

} // namespace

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
    turnOffFreeTdsDump();
    // The tool itself writes no file, but a driver may: psqlODBC's Debug log,
    // when the driver's entry asks for it, opens as the driver loads, before
    // the login's terms turn it off, and takes the login text, password and
    // all, into /tmp until the tool removes it at the close. Whatever is
    // written for this process is for its user alone.
    umask(S_IRWXG | S_IRWXO);
}

void useUtf8CharacterType()
{
    if (namesUtf8(characterTypeLocale()))
        return;
    if (const char *all = std::getenv("LC_ALL"); all && *all) {
        // LC_ALL would win over LC_CTYPE: its locale goes to every other
        // category by name instead.
        const std::string locale = all;
        for (const char *category : otherCategories)
            setenv(category, locale.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
}

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool isTerminal(std::FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

std::filesystem::path currentFolder()
{
    errno = 0;
    std::unique_ptr<char, void (*)(void *)> path(::getcwd(nullptr, 0), std::free);
    if (!path)
        throw std::runtime_error(std::strerror(errno));
    return std::filesystem::path(path.get());
}

} // namespace Process
