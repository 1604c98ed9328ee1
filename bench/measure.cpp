// measure [-f PATH] CMD ARGS...: runs a command and prints
// "wall-seconds peak-KiB status user-seconds system-seconds sync-seconds"
// on standard error, from the kernel's own accounting of the child. With
// -f, the file system holding PATH is synced (syncfs) once the command has
// ended, and the wall time counts that sync: a plain copy gets its
// durability the way the programs do, so the two compare like with like.
// Without -f the sync takes 0 seconds.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *sync_path = nullptr;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-f") == 0) {
        sync_path = argv[2];
        first = 3;
    }
    if (argc <= first) {
        fprintf(stderr, "usage: measure [-f PATH] COMMAND [ARGS...]\n");
        return 2;
    }
    // opened before the clock starts: only the sync itself is timed
    int sync_fd = -1;
    if (sync_path) {
        sync_fd = open(sync_path, O_RDONLY | O_CLOEXEC);
        if (sync_fd < 0) {
            fprintf(stderr, "measure: cannot open %s: %s\n", sync_path, strerror(errno));
            return 1;
        }
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "measure: cannot start %s: %s\n", argv[first], strerror(errno));
        return 1;
    }
    if (pid == 0) {
        execvp(argv[first], argv + first);
        fprintf(stderr, "measure: cannot run %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "measure: waiting for %s: %s\n", argv[first], strerror(errno));
            return 1;
        }
    }
    auto ended = std::chrono::steady_clock::now();
    if (sync_fd >= 0) {
        if (syncfs(sync_fd) != 0) {
            fprintf(stderr, "measure: cannot sync the file system of %s: %s\n", sync_path, strerror(errno));
            return 1;
        }
        close(sync_fd);
    }
    auto now = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(now - start).count();
    double synced = std::chrono::duration<double>(now - ended).count();
    auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    fprintf(stderr, "%.3f %ld %d %.3f %.3f %.3f\n", s, ru.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            secs(ru.ru_utime), secs(ru.ru_stime), synced);
    return 0;
}
