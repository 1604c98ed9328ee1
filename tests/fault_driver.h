// What the two fault suites' drivers share (tests/inject: a preload library
// fails the C library's calls; tests/fuse: a file system of our own fails
// the kernel's): files, running one program with a deadline, and the
// plaintexts every run works on. Each driver is a program of its own that
// includes this once; messages carry the driver's own name.
#ifndef QARVEL_TESTS_FAULT_DRIVER_H
#define QARVEL_TESTS_FAULT_DRIVER_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fault_driver {

// ---- files -----------------------------------------------------------------

inline std::optional<std::string> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &bytes, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fchmod(fd, mode) != 0 || close(fd) != 0) {
        fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, path.c_str(),
                strerror(errno));
        exit(2);
    }
}

inline std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(g());
    return s;
}

inline std::string first_line(const std::string &s)
{
    std::string l = s.substr(0, s.find('\n'));
    return l.size() > 100 ? l.substr(0, 100) + "..." : l;
}

inline std::string last_line(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    size_t at = s.rfind('\n');
    return first_line(at == std::string::npos ? s : s.substr(at + 1));
}

// ---- running a program -------------------------------------------------------

struct outcome {
    bool hung = false;
    int signal = 0;   // the signal that ended it, if one did
    int status = -1;  // exit status otherwise
    std::string out, err;
};

/// In the child between fork and exec: a process group of its own, the
/// signals as a shell leaves them, no core file, umask 022, and standard
/// input from `in`, output and error to the files named. Only
/// async-signal-safe calls. False when a stream cannot be set up.
inline bool child_streams(const std::string &in, const std::string &out_path,
                          const std::string &err_path)
{
    setpgid(0, 0);  // so that a hung run goes with anything it started
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(sig, SIG_DFL);
    rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);  // a crash is reported, not dumped
    umask(022);
    // close-on-exec: the program must see only the three standard streams
    int i = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return i >= 0 && o >= 0 && e >= 0 && dup2(i, 0) >= 0 && dup2(o, 1) >= 0 && dup2(e, 2) >= 0;
}

/// Waits for the child `pid` for at most `timeout_s` seconds (then kills
/// its group: hung), and reads what it wrote to the two files. SIGCHLD must
/// be blocked on every thread. When `stop` is set meanwhile, the child goes
/// and `stopped` ends the driver.
inline outcome wait_child(pid_t pid, int timeout_s, const volatile sig_atomic_t &stop,
                          void (*stopped)(), const std::string &out_path,
                          const std::string &err_path)
{
    outcome r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int st = 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid)
            break;
        if (stop) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            stopped();
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            r.hung = true;
            break;
        }
        // wait for SIGCHLD, or the deadline
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        sigtimedwait(&chld, nullptr, &ts);
    }
    if (!r.hung) {
        if (WIFSIGNALED(st))
            r.signal = WTERMSIG(st);
        else
            r.status = WEXITSTATUS(st);
    }
    r.out = read_file(out_path).value_or("");
    r.err = read_file(err_path).value_or("");
    return r;
}

// ---- the files each run works on -------------------------------------------

struct plain_file {
    std::string name, bytes;
};

// one of six chunks of 384000 bytes (more than the ring of four holds, so
// the two threads wait for each other), one whose output exists, one small
inline const std::vector<plain_file> plains = {
    {"BIG.TXT", random_bytes(5 * 384000 + 3, 1)},
    {"OLD.TXT", random_bytes(5001, 2)},
    {"SMALL.TXT", "a few words\n"},
};
inline const std::string old_bytes = "the previous contents, which must survive a failed run\n";

}  // namespace fault_driver

#endif
