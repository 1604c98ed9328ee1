// outputs are written under a temporary name and renamed into place whole;
// a signal or a fatal error removes the temporary file and nothing else
#include "qarvel.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char tmp_name[] = ".qarvel-XXXXXX";
static volatile sig_atomic_t tmp_live = 0;

static void block_signals(sigset_t *old)
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    sigaddset(&s, SIGPIPE);
    sigprocmask(SIG_BLOCK, &s, old);
}

static void on_signal(int sig)
{
    if (tmp_live)
        unlink(tmp_name);
    getch_restore();
    _exit(128 + sig);
}

void setup_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigfillset(&sa.sa_mask);
    // a reader of our output that goes away ends the run like an interrupt
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(sig, &sa, nullptr);
    // past the file size limit a write should fail and be reported, not kill us
    signal(SIGXFSZ, SIG_IGN);
}

bool create_output()
{
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    sigset_t old;
    block_signals(&old);
    memcpy(tmp_name + sizeof tmp_name - 7, "XXXXXX", 6);
    stream_out.fd = mkostemp(tmp_name, O_CLOEXEC);
    tmp_live = stream_out.fd >= 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!tmp_live)
        return false;
    if (fchmod(stream_out.fd, 0666 & ~mask) != 0) {
        discard_output();
        return false;
    }
    return true;
}

bool commit_output(const std::string &name)
{
    // A file we replace keeps its permissions, as it would if overwritten,
    // and the new data reach the disk before the name moves over, so that a
    // crash cannot leave the user with neither version.
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (fchmod(stream_out.fd, st.st_mode & 07777) != 0 || fdatasync(stream_out.fd) != 0)) {
        discard_output();
        return false;
    }
    sigset_t old;
    block_signals(&old);
    bool ok = stream_out.close() && rename(tmp_name, name.c_str()) == 0;
    if (ok)
        tmp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!ok)
        discard_output();
    return ok;
}

void finish_file()
{
    if (!stream_in.close()) {
        error(texts::read_failed, in_path);
        leave(1);
    }
    if (!commit_output(out_name)) {
        error(texts::write_failed, out_name);
        leave(1);
    }
}

void discard_output()
{
    sigset_t old;
    block_signals(&old);
    stream_out.close();
    if (tmp_live)
        unlink(tmp_name);
    tmp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool same_as_input(const std::string &name)
{
    struct stat a, b;
    return stream_in.is_open() && fstat(stream_in.fd, &a) == 0 &&
           stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- progress ------------------------------------------------------------

static constexpr int64_t PROGRESS_FROM = 64 << 20;
static bool progress_shown = false;
static timespec progress_last{};

void progress(int64_t done, int64_t total)
{
    if (total <= PROGRESS_FROM)
        return;
    static const bool tty = isatty(STDERR_FILENO);
    if (!tty)
        return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (now.tv_sec - progress_last.tv_sec) * 1000 +
              (now.tv_nsec - progress_last.tv_nsec) / 1000000;
    if (progress_shown && ms < 250)
        return;
    progress_last = now;
    progress_shown = true;
    fflush(stdout);
    fprintf(stderr, "\r%3d%%", static_cast<int>(done * 100 / total));
}

void progress_end()
{
    if (progress_shown)
        fprintf(stderr, "\r    \r");
    progress_shown = false;
}
