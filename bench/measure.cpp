// Runs one program and reports what it cost: wall time, CPU time and peak
// resident memory, the last as the kernel counts it for that process alone.
//
//   bench-measure WORKDIR OUTPUT PROGRAM [ARG...]
//
// prints "exit <code> wall <s> user <s> sys <s> maxrss_kib <n>" on stdout.
// It is its own small program, not part of the Qt driver, because Linux
// counts the resident set a child had before exec towards its peak: forked
// straight from a large parent, every child would seem at least as large.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double since(const timespec &start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WORKDIR OUTPUT PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    const char *workDir = argv[1];
    const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        if (chdir(workDir) != 0 || dup2(output, STDOUT_FILENO) < 0 ||
            dup2(output, STDERR_FILENO) < 0)
            _exit(126);
        execv(argv[3], argv + 3);
        std::fprintf(stderr, "%s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    const double wall = since(start);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("exit %d wall %.6f user %.6f sys %.6f maxrss_kib %ld\n", code, wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
