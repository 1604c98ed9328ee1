// outputs are written under a temporary name and renamed into place whole;
// a signal or a fatal error removes the temporary file and nothing else
#include "qarvel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

static char tmp_name[] = ".qarvel-XXXXXX";
static volatile sig_atomic_t tmp_live = 0;
static volatile sig_atomic_t progress_live = 0;

static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

static void block_signals(sigset_t *old)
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

static void on_signal(int sig)
{
    int saved = errno;
    if (tmp_live && unlink(tmp_name) != 0) {
        say("Cannot remove temporary file ");
        say(tmp_name);
        say("\n");
    }
    getch_restore();
    if (progress_live)
        say("\r    \r");
    // die by the signal itself, so that a calling shell or loop sees it
    signal(sig, SIG_DFL);
    if (sig == SIGQUIT) {
        rlimit none{0, 0};  // the user asked to stop, not for a core file
        setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    errno = saved;
    _exit(128 + sig);
}

void setup_signals()
{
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

int open_input(const std::string &path, int64_t &size)
{
    // without blocking: a fifo put in the file's place must not hang us
    stream_in.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!stream_in.is_open())
        return errno;
    struct stat st;
    if (fstat(stream_in.fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return -1;
    int flags = fcntl(stream_in.fd, F_GETFL);
    if (flags < 0 || fcntl(stream_in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    size = st.st_size;
    return 0;
}

int check_output(const std::string &name)
{
    static const long name_max = [] {
        long n = pathconf(".", _PC_NAME_MAX);
        return n > 0 ? n : 255;
    }();
    if (static_cast<long>(name.size()) > name_max)
        return ENAMETOOLONG;
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return errno == ENAMETOOLONG ? errno : 0;  // absent, or asked about later
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // what an open for writing would refuse, we refuse before the work
    if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int create_output()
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
    int err = errno;
    tmp_live = stream_out.fd >= 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!tmp_live)
        return err;
    if (fchmod(stream_out.fd, 0666 & ~mask) != 0) {
        err = errno;
        discard_output();
        return err;
    }
    return 0;
}

// puts the temporary in place as `name` only if nothing is there: 0 done,
// else an errno value (EEXIST: somebody's file took the name meanwhile)
static int place_new(const std::string &name)
{
    if (renameat2(AT_FDCWD, tmp_name, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // a file system without an exclusive rename: a new link fails on any
    // existing name just the same
    if (link(tmp_name, name.c_str()) != 0)
        return errno;
    if (unlink(tmp_name) != 0)
        error(texts::remove_failed, tmp_name, reason(errno)), exit_status = 1;
    return 0;
}

int commit_output(const std::string &name, bool replace, int &err)
{
    sigset_t old;
    if (!replace) {
        block_signals(&old);
        err = place_new(name);
        if (err == 0)
            tmp_live = 0;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (err == EEXIST)
            return COMMIT_EXISTS;
        if (err == 0 && !stream_out.close()) {
            // the data may not all have reached the file: take back our name
            err = errno;
            unlink(name.c_str());
            return COMMIT_FAILED;
        }
        if (err != 0) {
            discard_output();
            return COMMIT_FAILED;
        }
        return COMMIT_OK;
    }
    // A file we replace keeps its permissions, as it would if overwritten,
    // and the new data reach the disk before the name moves over, so that a
    // crash cannot leave the user with neither version.
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            err = errno;
            discard_output();
            return COMMIT_FAILED;
        }
    } else if (S_ISREG(st.st_mode) &&
               (fchmod(stream_out.fd, st.st_mode & 07777) != 0 || fdatasync(stream_out.fd) != 0)) {
        err = errno;
        discard_output();
        return COMMIT_FAILED;
    }
    if (!stream_out.close()) {
        err = errno;
        discard_output();
        return COMMIT_FAILED;
    }
    block_signals(&old);
    bool ok = rename(tmp_name, name.c_str()) == 0;
    err = errno;
    if (ok)
        tmp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!ok) {
        discard_output();
        return COMMIT_FAILED;
    }
    return COMMIT_OK;
}

void finish_file(const char *prompt, bool replace)
{
    if (!stream_in.close()) {
        error(texts::read_failed, in_path, reason(errno));
        leave(1);
    }
    int err = 0;
    int r = commit_output(out_name, replace, err);
    if (r == COMMIT_EXISTS) {
        // somebody made a file of that name while we worked: ask, as if it
        // had been there from the start
        if (int bad = check_output(out_name)) {
            error(texts::write_failed, out_name, reason(bad));
            leave(1);
        }
        if (!ask(prompt, out_name)) {
            discard_output();
            return;
        }
        r = commit_output(out_name, true, err);
    }
    if (r != COMMIT_OK) {
        error(texts::write_failed, out_name, reason(err));
        leave(1);
    }
}

void discard_output()
{
    sigset_t old;
    block_signals(&old);
    stream_out.close();
    int err = 0;
    if (tmp_live && unlink(tmp_name) != 0 && errno != ENOENT)
        err = errno;
    tmp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) {
        error(texts::remove_failed, tmp_name, reason(err));
        exit_status = 1;
    }
}

bool same_as_input(const std::string &name)
{
    struct stat a, b;
    return stream_in.is_open() && fstat(stream_in.fd, &a) == 0 &&
           stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- progress ------------------------------------------------------------

static constexpr int64_t PROGRESS_FROM = 64 << 20;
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
    if (progress_live && ms < 250)
        return;
    progress_last = now;
    progress_live = 1;
    fflush(stdout);
    fprintf(stderr, "\r%3d%%", static_cast<int>(done * 100 / total));
}

void progress_end()
{
    if (progress_live)
        fprintf(stderr, "\r    \r");
    progress_live = 0;
}
