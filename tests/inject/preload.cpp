// Fault injection for the programs' own system calls, loaded with LD_PRELOAD.
//
// Each interposed function belongs to one logical function (open covers
// open, open64, openat, openat64, creat and the fortified __open_2 family;
// stat covers stat, stat64 and the old __xstat entry points; and so on, see
// `symbols` below). Calls are counted per logical function from the moment
// the program's main is entered (start-up and the loader are not counted),
// and only calls the program makes through the dynamic symbol: glibc's
// calls among its own functions bypass us and are neither seen nor counted.
//
// Environment:
//   QINJ_FUNC   logical function (or any symbol of it) to act on
//   QINJ_N      which call of it, counted from 1
//   QINJ_MODE   once    the Nth call fails with QINJ_ERRNO
//               always  the Nth and every later call fail with QINJ_ERRNO
//               short   the Nth read/write moves half the bytes asked (>= 1)
//               eintr   the Nth read/write fails with EINTR, moving nothing
//               delay   the Nth call waits QINJ_DELAY_MS milliseconds, then
//                       goes through (a window for a test to kill in)
//   QINJ_ERRNO  errno name or number for once/always (default EIO)
//   QINJ_LOG    file that gets one line when the Nth call happens:
//               "fired FUNC N detail" or, when the mode cannot apply to that
//               call (a short transfer of one byte), "noop FUNC N detail"
//   QINJ_TRACE  file that gets one line per counted call: "FUNC N detail",
//               " FAILED" at the end when it was failed here; the file a
//               write, fsync, fchmod, link or rename acts on is named by
//               its inode ("ino=N"), for checks of the order of the calls
//   QINJ_FUNC2, QINJ_N2, QINJ_MODE2, QINJ_ERRNO2: a second fault, so that a
//               failure in the clean-up after the first can be staged
//   QINJ_NO_TMPFILE  every open with O_TMPFILE fails with EOPNOTSUPP, as on a
//               file system that cannot make unnamed files (not counted)
//
// A failing close still releases the descriptor, as close does on Linux.
// Written in C++ only so that the project needs no C compiler: everything
// here has C linkage and uses nothing of the C++ library.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {

enum logical {
    F_OPEN, F_READ, F_WRITE, F_CLOSE, F_RENAME, F_LINK, F_UNLINK, F_FCHMOD, F_FSYNC,
    F_MKOSTEMP, F_OPENDIR, F_READDIR, F_FSTAT, F_FSTATAT, F_LSTAT, F_STAT, F_GETCWD,
    F_THREAD, F_SYNCFS, F_COUNT
};

static const char *const logical_names[F_COUNT] = {
    "open", "read", "write", "close", "rename", "link", "unlink", "fchmod", "fsync",
    "mkostemp", "opendir", "readdir", "fstat", "fstatat", "lstat", "stat", "getcwd",
    "pthread_create", "syncfs",
};

static const struct {
    const char *symbol;
    logical fn;
} symbols[] = {
    {"openat", F_OPEN}, {"open64", F_OPEN}, {"openat64", F_OPEN}, {"creat", F_OPEN},
    {"creat64", F_OPEN}, {"__open_2", F_OPEN}, {"__open64_2", F_OPEN},
    {"__openat_2", F_OPEN}, {"__openat64_2", F_OPEN}, {"__read_chk", F_READ},
    {"renameat", F_RENAME}, {"renameat2", F_RENAME}, {"linkat", F_LINK},
    {"unlinkat", F_UNLINK}, {"fdatasync", F_FSYNC}, {"mkostemp64", F_MKOSTEMP},
    {"mkstemp", F_MKOSTEMP}, {"mkstemp64", F_MKOSTEMP}, {"fdopendir", F_OPENDIR},
    {"readdir64", F_READDIR}, {"fstat64", F_FSTAT}, {"__fxstat", F_FSTAT},
    {"__fxstat64", F_FSTAT}, {"fstatat64", F_FSTATAT}, {"__fxstatat", F_FSTATAT},
    {"__fxstatat64", F_FSTATAT}, {"lstat64", F_LSTAT}, {"__lxstat", F_LSTAT},
    {"__lxstat64", F_LSTAT}, {"stat64", F_STAT}, {"__xstat", F_STAT}, {"__xstat64", F_STAT},
    {"__getcwd_chk", F_GETCWD},
};

enum how { M_ONCE, M_ALWAYS, M_SHORT, M_EINTR, M_DELAY };
enum action { PASS, FAIL, SHORTEN, INTERRUPT };

// two faults at most: the second reaches the clean-up after the first
static struct fault {
    int fn;  // -1: none
    long n;
    how mode;
    int err;
} faults[2] = {{-1, 0, M_ONCE, EIO}, {-1, 0, M_ONCE, EIO}};
static __thread int fail_errno = EIO;  // of the fault that applies to the call in hand
static char log_path[4096];
static char trace_path[4096];
static int no_tmpfile;
static long delay_ms = 3000;

static int armed;  // main has been entered
static __thread int busy;   // inside our own bookkeeping: calls made now are ours
static long counts[F_COUNT];

// ---- the real functions ------------------------------------------------

[[noreturn]] static void die(const char *msg)
{
    // the raw system call: a call of write here would come back to us
    (void)!syscall(SYS_write, 2, "qarvel inject: ", 15);
    (void)!syscall(SYS_write, 2, msg, strlen(msg));
    _exit(125);
}

static void *next(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr)
        die("a real function is missing\n");
    return p;
}

#define REAL(name) \
    static decltype(&name) real_##name; \
    if (real_##name == nullptr) \
        real_##name = reinterpret_cast<decltype(&name)>(next(#name))

// the few real functions our bookkeeping uses, resolved before main
static int (*sys_open)(const char *, int, ...);
static ssize_t (*sys_write)(int, const void *, size_t);
static int (*sys_close)(int);

static int errno_by_name(const char *s)
{
    static const struct {
        const char *name;
        int value;
    } table[] = {
        {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"ENOENT", ENOENT},
        {"EPERM", EPERM}, {"EROFS", EROFS}, {"EDQUOT", EDQUOT}, {"ENOMEM", ENOMEM},
        {"EBADF", EBADF}, {"EEXIST", EEXIST}, {"ENOTDIR", ENOTDIR}, {"EMFILE", EMFILE},
        {"ENAMETOOLONG", ENAMETOOLONG}, {"ELOOP", ELOOP}, {"EINTR", EINTR},
        {"EFBIG", EFBIG}, {"EAGAIN", EAGAIN}, {"ESTALE", ESTALE}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS},
        {"ENOTSUP", ENOTSUP}, {"EXDEV", EXDEV}, {"EBUSY", EBUSY}, {"EISDIR", EISDIR}, {"EOPNOTSUPP", EOPNOTSUPP},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (strcmp(s, table[i].name) == 0)
            return table[i].value;
    if (atoi(s) > 0)
        return atoi(s);
    // a misspelt setting must not quietly test something else
    die("unknown errno name\n");
}

static int logical_by_name(const char *s)
{
    for (int i = 0; i < F_COUNT; ++i)
        if (strcmp(s, logical_names[i]) == 0)
            return i;
    for (size_t i = 0; i < sizeof symbols / sizeof symbols[0]; ++i)
        if (strcmp(s, symbols[i].symbol) == 0)
            return symbols[i].fn;
    return -1;
}

static void read_fault(fault *f, const char *suffix)
{
    char name[32];
    const char *v[4];
    static const char *const keys[4] = {"QINJ_FUNC", "QINJ_N", "QINJ_MODE", "QINJ_ERRNO"};
    for (int i = 0; i < 4; ++i) {
        snprintf(name, sizeof name, "%s%s", keys[i], suffix);
        v[i] = getenv(name);
    }
    if (v[0] == nullptr || v[1] == nullptr)
        return;
    f->fn = logical_by_name(v[0]);
    if (f->fn < 0)
        die("unknown function name\n");
    f->n = atol(v[1]);
    if (v[3])
        f->err = errno_by_name(v[3]);
    if (v[2] == nullptr || strcmp(v[2], "once") == 0)
        f->mode = M_ONCE;
    else if (strcmp(v[2], "always") == 0)
        f->mode = M_ALWAYS;
    else if (strcmp(v[2], "short") == 0)
        f->mode = M_SHORT;
    else if (strcmp(v[2], "eintr") == 0)
        f->mode = M_EINTR;
    else if (strcmp(v[2], "delay") == 0)
        f->mode = M_DELAY;
    else
        die("unknown mode\n");
}

__attribute__((constructor)) static void setup(void)
{
    sys_open = reinterpret_cast<decltype(sys_open)>(next("open"));
    sys_write = reinterpret_cast<decltype(sys_write)>(next("write"));
    sys_close = reinterpret_cast<decltype(sys_close)>(next("close"));
    const char *l = getenv("QINJ_LOG"), *t = getenv("QINJ_TRACE");
    if (l)
        snprintf(log_path, sizeof log_path, "%s", l);
    if (t)
        snprintf(trace_path, sizeof trace_path, "%s", t);
    no_tmpfile = getenv("QINJ_NO_TMPFILE") != nullptr;
    if (const char *d = getenv("QINJ_DELAY_MS"))
        delay_ms = atol(d);
    read_fault(&faults[0], "");
    read_fault(&faults[1], "2");
}

// ---- counting and deciding ----------------------------------------------

static void append(const char *path, const char *line)
{
    int fd = sys_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!sys_write(fd, line, strlen(line));
    sys_close(fd);
}

/// Counts a call of `fn` and says what to do with it. `detail` describes the
/// call for the log; `bytes` is the transfer size of read and write (else 0).
static action decide(logical fn, size_t bytes, const char *fmt, ...)
{
    if (!armed || busy)
        return PASS;
    int saved = errno;
    ++busy;
    // the programs' second thread makes calls too
    long n = __atomic_add_fetch(&counts[fn], 1, __ATOMIC_SEQ_CST);
    int hit = -1;
    for (int i = 0; i < 2; ++i)
        if (faults[i].fn == static_cast<int>(fn) && hit < 0 &&
            (n == faults[i].n || (faults[i].mode == M_ALWAYS && n > faults[i].n)))
            hit = i;
    char detail[512] = "";
    if (fmt && (trace_path[0] || hit >= 0)) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(detail, sizeof detail, fmt, ap);
        va_end(ap);
    }
    char line[700];
    action a = PASS;
    if (hit >= 0) {
        const fault *f = &faults[hit];
        switch (f->mode) {
        case M_ONCE:
        case M_ALWAYS:
            a = FAIL;
            fail_errno = f->err;
            break;
        case M_SHORT:
            a = (fn == F_READ || fn == F_WRITE) && bytes > 1 ? SHORTEN : PASS;
            break;
        case M_EINTR:
            a = fn == F_READ || fn == F_WRITE ? INTERRUPT : PASS;
            break;
        case M_DELAY:
            break;
        }
    }
    if (trace_path[0]) {
        snprintf(line, sizeof line, "%s %ld %s%s\n", logical_names[fn], n, detail, a == FAIL ? " FAILED" : "");
        append(trace_path, line);
    }
    if (hit >= 0) {
        const fault *f = &faults[hit];
        if (f->mode == M_DELAY && n == f->n) {
            struct timespec t = {delay_ms / 1000, delay_ms % 1000 * 1000000};
            while (nanosleep(&t, &t) != 0 && errno == EINTR) {
            }
        }
        if (n == f->n && log_path[0]) {
            snprintf(line, sizeof line, "%s %s %ld %s\n", a == PASS ? "noop" : "fired",
                     logical_names[fn], n, detail);
            append(log_path, line);
        }
    }
    --busy;
    errno = saved;
    return a;
}

// the inode a descriptor or a path is on, for the trace: 0 when not tracing
// (the raw system call: stat and its kin are counted here)
static unsigned long long ino_of(int dir, const char *path, int flags)
{
    if (!trace_path[0])
        return 0;
    struct statx sx;
    if (syscall(SYS_statx, dir, path, flags, STATX_INO, &sx) != 0)
        return 0;
    return sx.stx_ino;
}

static unsigned long long fd_ino(int fd)
{
    return ino_of(fd, "", AT_EMPTY_PATH);
}

static unsigned long long path_ino(int dir, const char *path)
{
    // a link from /proc/self/fd/N names the descriptor's file
    return ino_of(dir, path, strncmp(path, "/proc/self/fd/", 14) == 0 ? 0 : AT_SYMLINK_NOFOLLOW);
}

#define FAIL_WITH(value) \
    do { \
        errno = fail_errno; \
        return value; \
    } while (0)

// counting starts in main: wrap it
typedef int (*main_fn)(int, char **, char **);
static main_fn program_main;

static int counted_main(int argc, char **argv, char **envp)
{
    armed = 1;
    return program_main(argc, argv, envp);
}

int __libc_start_main(main_fn main, int argc, char **argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void *stack_end)
{
    REAL(__libc_start_main);
    program_main = main;
    return real___libc_start_main(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// ---- open ----------------------------------------------------------------

static mode_t mode_arg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

static const char *tmpfile_mark(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE ? " tmpfile" : "";
}

static int refuse_tmpfile(int flags)
{
    if (!no_tmpfile || (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    errno = EOPNOTSUPP;
    return 1;
}

int open(const char *path, int flags, ...)
{
    REAL(open);
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    if (refuse_tmpfile(flags))
        return -1;
    if (decide(F_OPEN, 0, "%s%s", path, tmpfile_mark(flags)) == FAIL)
        FAIL_WITH(-1);
    return real_open(path, flags, m);
}

int open64(const char *path, int flags, ...)
{
    REAL(open64);
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    if (refuse_tmpfile(flags))
        return -1;
    if (decide(F_OPEN, 0, "%s%s", path, tmpfile_mark(flags)) == FAIL)
        FAIL_WITH(-1);
    return real_open64(path, flags, m);
}

int openat(int dir, const char *path, int flags, ...)
{
    REAL(openat);
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    if (refuse_tmpfile(flags))
        return -1;
    if (decide(F_OPEN, 0, "%s%s", path, tmpfile_mark(flags)) == FAIL)
        FAIL_WITH(-1);
    return real_openat(dir, path, flags, m);
}

int openat64(int dir, const char *path, int flags, ...)
{
    REAL(openat64);
    va_list ap;
    va_start(ap, flags);
    mode_t m = mode_arg(flags, ap);
    va_end(ap);
    if (refuse_tmpfile(flags))
        return -1;
    if (decide(F_OPEN, 0, "%s%s", path, tmpfile_mark(flags)) == FAIL)
        FAIL_WITH(-1);
    return real_openat64(dir, path, flags, m);
}

int creat(const char *path, mode_t m)
{
    REAL(creat);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_creat(path, m);
}

int creat64(const char *path, mode_t m)
{
    REAL(creat64);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_creat64(path, m);
}

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dir, const char *path, int flags);
int __openat64_2(int dir, const char *path, int flags);

int __open_2(const char *path, int flags)
{
    REAL(__open_2);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___open_2(path, flags);
}

int __open64_2(const char *path, int flags)
{
    REAL(__open64_2);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___open64_2(path, flags);
}

int __openat_2(int dir, const char *path, int flags)
{
    REAL(__openat_2);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___openat_2(dir, path, flags);
}

int __openat64_2(int dir, const char *path, int flags)
{
    REAL(__openat64_2);
    if (decide(F_OPEN, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___openat64_2(dir, path, flags);
}

// ---- read, write, close -------------------------------------------------

static ssize_t read_as_told(ssize_t (*real)(int, void *, size_t), int fd, void *p, size_t n)
{
    switch (decide(F_READ, n, "fd=%d count=%zu", fd, n)) {
    case FAIL:
        FAIL_WITH(-1);
    case INTERRUPT:
        errno = EINTR;
        return -1;
    case SHORTEN:
        return real(fd, p, n / 2);
    case PASS:
        break;
    }
    return real(fd, p, n);
}

ssize_t read(int fd, void *p, size_t n)
{
    REAL(read);
    return read_as_told(real_read, fd, p, n);
}

ssize_t __read_chk(int fd, void *p, size_t n, size_t room);
ssize_t __read_chk(int fd, void *p, size_t n, size_t room)
{
    REAL(read);
    if (n > room)
        abort();  // what the checked read does on an overflow
    return read_as_told(real_read, fd, p, n);
}

ssize_t write(int fd, const void *p, size_t n)
{
    REAL(write);
    switch (decide(F_WRITE, n, "fd=%d count=%zu ino=%llu", fd, n, fd_ino(fd))) {
    case FAIL:
        FAIL_WITH(-1);
    case INTERRUPT:
        errno = EINTR;
        return -1;
    case SHORTEN:
        return real_write(fd, p, n / 2);
    case PASS:
        break;
    }
    return real_write(fd, p, n);
}

int close(int fd)
{
    REAL(close);
    if (decide(F_CLOSE, 0, "fd=%d", fd) == FAIL) {
        real_close(fd);
        FAIL_WITH(-1);
    }
    return real_close(fd);
}

// ---- names: rename, link, unlink ----------------------------------------

int rename(const char *from, const char *to)
{
    REAL(rename);
    if (decide(F_RENAME, 0, "%s -> %s ino=%llu", from, to, path_ino(AT_FDCWD, from)) == FAIL)
        FAIL_WITH(-1);
    return real_rename(from, to);
}

int renameat(int fd1, const char *from, int fd2, const char *to)
{
    REAL(renameat);
    if (decide(F_RENAME, 0, "%s -> %s ino=%llu", from, to, path_ino(fd1, from)) == FAIL)
        FAIL_WITH(-1);
    return real_renameat(fd1, from, fd2, to);
}

int renameat2(int fd1, const char *from, int fd2, const char *to, unsigned flags)
{
    REAL(renameat2);
    if (decide(F_RENAME, 0, "%s -> %s flags=%u ino=%llu", from, to, flags, path_ino(fd1, from)) == FAIL)
        FAIL_WITH(-1);
    return real_renameat2(fd1, from, fd2, to, flags);
}

int link(const char *from, const char *to)
{
    REAL(link);
    if (decide(F_LINK, 0, "%s -> %s ino=%llu", from, to, path_ino(AT_FDCWD, from)) == FAIL)
        FAIL_WITH(-1);
    return real_link(from, to);
}

int linkat(int fd1, const char *from, int fd2, const char *to, int flags)
{
    REAL(linkat);
    // AT_EMPTY_PATH links the descriptor itself
    unsigned long long ino = from[0] == '\0' ? fd_ino(fd1) : path_ino(fd1, from);
    if (decide(F_LINK, 0, "%s -> %s ino=%llu", from, to, ino) == FAIL)
        FAIL_WITH(-1);
    return real_linkat(fd1, from, fd2, to, flags);
}

int unlink(const char *path)
{
    REAL(unlink);
    if (decide(F_UNLINK, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_unlink(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    REAL(unlinkat);
    if (decide(F_UNLINK, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_unlinkat(dir, path, flags);
}

// ---- fchmod, fsync -------------------------------------------------------

int fchmod(int fd, mode_t m)
{
    REAL(fchmod);
    if (decide(F_FCHMOD, 0, "fd=%d mode=%o ino=%llu", fd, static_cast<unsigned>(m), fd_ino(fd)) == FAIL)
        FAIL_WITH(-1);
    return real_fchmod(fd, m);
}

int fsync(int fd)
{
    REAL(fsync);
    if (decide(F_FSYNC, 0, "fd=%d ino=%llu", fd, fd_ino(fd)) == FAIL)
        FAIL_WITH(-1);
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    if (decide(F_FSYNC, 0, "fd=%d ino=%llu data only", fd, fd_ino(fd)) == FAIL)
        FAIL_WITH(-1);
    return real_fdatasync(fd);
}

int syncfs(int fd)
{
    REAL(syncfs);
    if (decide(F_SYNCFS, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(-1);
    return real_syncfs(fd);
}

// ---- temporary files -------------------------------------------------------

int mkostemp(char *tmpl, int flags)
{
    REAL(mkostemp);
    if (decide(F_MKOSTEMP, 0, "%s", tmpl) == FAIL)
        FAIL_WITH(-1);
    return real_mkostemp(tmpl, flags);
}

int mkostemp64(char *tmpl, int flags)
{
    REAL(mkostemp64);
    if (decide(F_MKOSTEMP, 0, "%s", tmpl) == FAIL)
        FAIL_WITH(-1);
    return real_mkostemp64(tmpl, flags);
}

int mkstemp(char *tmpl)
{
    REAL(mkstemp);
    if (decide(F_MKOSTEMP, 0, "%s", tmpl) == FAIL)
        FAIL_WITH(-1);
    return real_mkstemp(tmpl);
}

int mkstemp64(char *tmpl)
{
    REAL(mkstemp64);
    if (decide(F_MKOSTEMP, 0, "%s", tmpl) == FAIL)
        FAIL_WITH(-1);
    return real_mkstemp64(tmpl);
}

// ---- directories -----------------------------------------------------------

DIR *opendir(const char *path)
{
    REAL(opendir);
    if (decide(F_OPENDIR, 0, "%s", path) == FAIL)
        FAIL_WITH(nullptr);
    return real_opendir(path);
}

DIR *fdopendir(int fd)
{
    REAL(fdopendir);
    if (decide(F_OPENDIR, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(nullptr);
    return real_fdopendir(fd);
}

struct dirent *readdir(DIR *d)
{
    REAL(readdir);
    if (decide(F_READDIR, 0, "fd=%d", dirfd(d)) == FAIL)
        FAIL_WITH(nullptr);
    return real_readdir(d);
}

struct dirent64 *readdir64(DIR *d)
{
    REAL(readdir64);
    if (decide(F_READDIR, 0, "fd=%d", dirfd(d)) == FAIL)
        FAIL_WITH(nullptr);
    return real_readdir64(d);
}

// ---- the stat family ---------------------------------------------------------

int fstat(int fd, struct stat *st)
{
    REAL(fstat);
    if (decide(F_FSTAT, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(-1);
    return real_fstat(fd, st);
}

int fstat64(int fd, struct stat64 *st)
{
    REAL(fstat64);
    if (decide(F_FSTAT, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(-1);
    return real_fstat64(fd, st);
}

int fstatat(int dir, const char *path, struct stat *st, int flags)
{
    REAL(fstatat);
    if (decide(F_FSTATAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_fstatat(dir, path, st, flags);
}

int fstatat64(int dir, const char *path, struct stat64 *st, int flags)
{
    REAL(fstatat64);
    if (decide(F_FSTATAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_fstatat64(dir, path, st, flags);
}

int lstat(const char *path, struct stat *st)
{
    REAL(lstat);
    if (decide(F_LSTAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_lstat(path, st);
}

int lstat64(const char *path, struct stat64 *st)
{
    REAL(lstat64);
    if (decide(F_LSTAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_lstat64(path, st);
}

int stat(const char *path, struct stat *st)
{
    REAL(stat);
    if (decide(F_STAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_stat(path, st);
}

int stat64(const char *path, struct stat64 *st)
{
    REAL(stat64);
    if (decide(F_STAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real_stat64(path, st);
}

// the entry points of programs built against a glibc older than 2.33
int __fxstat(int ver, int fd, struct stat *st);
int __fxstat64(int ver, int fd, struct stat64 *st);
int __fxstatat(int ver, int dir, const char *path, struct stat *st, int flags);
int __fxstatat64(int ver, int dir, const char *path, struct stat64 *st, int flags);
int __lxstat(int ver, const char *path, struct stat *st);
int __lxstat64(int ver, const char *path, struct stat64 *st);
int __xstat(int ver, const char *path, struct stat *st);
int __xstat64(int ver, const char *path, struct stat64 *st);

int __fxstat(int ver, int fd, struct stat *st)
{
    REAL(__fxstat);
    if (decide(F_FSTAT, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(-1);
    return real___fxstat(ver, fd, st);
}

int __fxstat64(int ver, int fd, struct stat64 *st)
{
    REAL(__fxstat64);
    if (decide(F_FSTAT, 0, "fd=%d", fd) == FAIL)
        FAIL_WITH(-1);
    return real___fxstat64(ver, fd, st);
}

int __fxstatat(int ver, int dir, const char *path, struct stat *st, int flags)
{
    REAL(__fxstatat);
    if (decide(F_FSTATAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___fxstatat(ver, dir, path, st, flags);
}

int __fxstatat64(int ver, int dir, const char *path, struct stat64 *st, int flags)
{
    REAL(__fxstatat64);
    if (decide(F_FSTATAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___fxstatat64(ver, dir, path, st, flags);
}

int __lxstat(int ver, const char *path, struct stat *st)
{
    REAL(__lxstat);
    if (decide(F_LSTAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___lxstat(ver, path, st);
}

int __lxstat64(int ver, const char *path, struct stat64 *st)
{
    REAL(__lxstat64);
    if (decide(F_LSTAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___lxstat64(ver, path, st);
}

int __xstat(int ver, const char *path, struct stat *st)
{
    REAL(__xstat);
    if (decide(F_STAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___xstat(ver, path, st);
}

int __xstat64(int ver, const char *path, struct stat64 *st)
{
    REAL(__xstat64);
    if (decide(F_STAT, 0, "%s", path) == FAIL)
        FAIL_WITH(-1);
    return real___xstat64(ver, path, st);
}

// ---- getcwd ------------------------------------------------------------------

char *getcwd(char *b, size_t n)
{
    REAL(getcwd);
    if (decide(F_GETCWD, 0, nullptr) == FAIL)
        FAIL_WITH(nullptr);
    return real_getcwd(b, n);
}

char *__getcwd_chk(char *b, size_t n, size_t room);
char *__getcwd_chk(char *b, size_t n, size_t room)
{
    REAL(getcwd);
    if (n > room)
        abort();
    if (decide(F_GETCWD, 0, nullptr) == FAIL)
        FAIL_WITH(nullptr);
    return real_getcwd(b, n);
}

// ---- pthread_create --------------------------------------------------------

int pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg)
{
    REAL(pthread_create);
    if (decide(F_THREAD, 0, nullptr) == FAIL)
        return fail_errno;  // an error number, not -1 and errno
    return real_pthread_create(t, a, fn, arg);
}

}  // extern "C"
