// the process on a POSIX system: signals that end a run cleanly, the
// terminal, the clock and the system's words for an error
#include "../host.h"
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
static volatile sig_atomic_t progress_showing = 0;

void block_signals(sigset_t *old)
{
    sigset_t s;
    sigemptyset(&s);
    for (int sig : cleanup_signals)
        sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, old);
}

static void say(const char *s)
{
    ssize_t r = write(STDERR_FILENO, s, strlen(s));
    (void)r;
}

// the line the clean-up says; set by the main thread with the signals blocked
// (every output not yet in place has a line: a batch of them may wait)
static char note_text[1 << 19];

void signal_note(const char *text)
{
    sigset_t old;
    block_signals(&old);
    size_t n = strlen(text);
    if (n >= sizeof note_text)
        n = sizeof note_text - 1;
    memcpy(note_text, text, n);
    note_text[n] = '\0';
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

static void on_signal(int sig)
{
    getch_restore();
    if (progress_showing)
        say("\r    \r");
    say(note_text);
    temps_remove_now();
    // die by the signal itself, so that a calling shell or loop sees it
    signal(sig, SIG_DFL);
    if (sig == SIGQUIT) {
        // the user asked to stop, not for a core file
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        no_core_dump();
    }
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void host_start(int &argc, char **&argv)
{
    hide_password(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // a reader of our output that goes away ends the run like an interrupt;
    // a signal ignored by whoever started us (nohup) stays ignored
    for (int sig : cleanup_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    // past the file size limit a write should fail and be reported, not kill us
    signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(int fd)
{
    return isatty(fd) == 1;
}

void console_write(int fd, const std::string &text)
{
    // a terminal here takes the bytes as they are
    fwrite(text.data(), 1, text.size(), fd == 2 ? stderr : stdout);
}

int64_t clock_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void progress_live(bool live)
{
    progress_showing = live;
}

std::string error_text(int err)
{
    return strerror(err);
}

std::thread start_thread(std::function<void()> work)
{
    // a new thread starts with its parent's mask: block everything here
    // for the moment it takes to start one
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread t;
    try {
        t = std::thread(std::move(work));
    } catch (const std::exception &) {
        // no thread to be had (a process limit, no memory): the caller
        // works alone
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}

std::string current_dir()
{
    std::string s;
    if (char *cwd = getcwd(nullptr, 0)) {
        s = cwd;
        free(cwd);
    }
    return s;
}
