// files on a POSIX system: checked transfers, the input, and the temporary
// output that is renamed into place whole or removed
#include "../host.h"
#include "posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

long stream::read(void *p, size_t n)
{
    auto *at = static_cast<unsigned char *>(p);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(static_cast<int>(fd), at + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            err = errno;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

bool stream::write(const void *p, size_t n)
{
    const auto *at = static_cast<const unsigned char *>(p);
    while (n > 0) {
        ssize_t w = ::write(static_cast<int>(fd), at, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            return false;
        }
        at += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool stream::close()
{
    if (fd < 0)
        return true;
    int r = ::close(static_cast<int>(fd));
    fd = -1;
    if (r != 0)
        err = errno;
    return r == 0;
}

int open_input(stream &s, const std::string &path, int64_t &size)
{
    s.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!s.is_open())
        return errno;
    struct stat st;
    if (fstat(static_cast<int>(s.fd), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return NOT_REGULAR;
    int flags = fcntl(static_cast<int>(s.fd), F_GETFL);
    if (flags < 0 || fcntl(static_cast<int>(s.fd), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    size = st.st_size;
    return 0;
}

int entry_exists(const std::string &name, int &err)
{
    // any entry counts, even one we cannot read: it is still somebody's
    // file; and an error other than "no such file" is no proof of absence
    struct stat st;
    err = 0;
    if (lstat(name.c_str(), &st) == 0)
        return 1;
    if (errno == ENOENT)
        return 0;
    err = errno;
    return 1;
}

bool same_file(const stream &s, const std::string &name)
{
    struct stat a, b;
    return s.is_open() && fstat(static_cast<int>(s.fd), &a) == 0 &&
           stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool name_fits(const std::string &name)
{
    static const long name_max = [] {
        long n = pathconf(".", _PC_NAME_MAX);
        return n > 0 ? n : 255;
    }();
    return static_cast<long>(name.size()) <= name_max;
}

std::string restored_name(const std::string &stored)
{
    return stored;  // every byte but '/' and NUL may stand in a name here
}

int writable(const std::string &name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // what an open for writing would refuse, we refuse before the work
    if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

// ---- the temporary output ------------------------------------------------
//
// An output is written into a file with no name (O_TMPFILE) where the file
// system allows, so that a kill or a crash leaves nothing; it gets its name
// by a link when it is whole. Elsewhere it is written under a hidden name,
// which the handler of a signal that ends the run removes (tmp_live). A
// replacement passes through a hidden name too, for the moment between the
// link and the rename over the old file.

static char tmp_name[] = ".qarvel-XXXXXX";
static volatile sig_atomic_t tmp_live = 0;
static bool unnamed = false;         // the temporary file has no name yet
static bool tmpfile_refused = false;  // the file system cannot make one
static int out_dir = -1;              // the output directory, for syncfs

bool temp_remove_now()
{
    return !tmp_live || unlink(tmp_name) == 0;
}

const char *temp_now()
{
    return tmp_name;
}

std::string temp_name()
{
    return tmp_name;
}

// a fresh hidden name in tmp_name
static void new_tmp_name()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                           static_cast<uint64_t>(time(nullptr));
    for (size_t i = sizeof tmp_name - 7; i < sizeof tmp_name - 1; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        tmp_name[i] = letters[(seed >> 33) % (sizeof letters - 1)];
    }
}

int create_temp(stream &s)
{
    // opened before the first output is written, so that syncfs at the end
    // reports every write-back error that comes after
    if (out_dir < 0) {
        out_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (out_dir < 0)
            return errno;
    }
#ifdef O_TMPFILE
    if (!tmpfile_refused) {
        s.fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (s.is_open()) {
            unnamed = true;
            return 0;
        }
        // an older kernel takes O_TMPFILE for O_DIRECTORY (EISDIR)
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            return errno;
        tmpfile_refused = true;
    }
#endif
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    sigset_t old;
    block_signals(&old);
    memcpy(tmp_name + sizeof tmp_name - 7, "XXXXXX", 6);
    s.fd = mkostemp(tmp_name, O_CLOEXEC);
    int err = errno;
    tmp_live = s.fd >= 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!tmp_live)
        return err;
    // on failure the caller discards it, and names it if it stays
    return fchmod(static_cast<int>(s.fd), 0666 & ~mask) == 0 ? 0 : errno;
}

int copy_mode(stream &s, const std::string &name)
{
    struct stat st;
    if (lstat(name.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode) && fchmod(static_cast<int>(s.fd), st.st_mode & 07777) != 0)
        return errno;
    return 0;
}

int sync_file(stream &s)
{
    // fsync, not fdatasync: the mode copied from the file replaced too
    return fsync(static_cast<int>(s.fd)) == 0 ? 0 : errno;
}

bool sync_covers_data()
{
#ifdef __linux__
    return true;  // syncfs
#else
    return false;
#endif
}

// gives the unnamed file `fd` the name `name`; EEXIST if it is taken
static int link_unnamed(intptr_t fd, const char *name)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int err = errno;
    if (err != ENOENT || access("/proc/self/fd", F_OK) == 0)
        return err;
    // no /proc: the descriptor itself, which only a privileged process may link
    return linkat(static_cast<int>(fd), "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : err;
}

int place_new(stream &s, const std::string &name)
{
    if (unnamed) {
        int err = link_unnamed(s.fd, name.c_str());
        if (err == 0)
            unnamed = false;
        return err == EEXIST ? NAME_TAKEN : err;
    }
    sigset_t old;
    block_signals(&old);
    int err = 0;
    if (renameat2(AT_FDCWD, tmp_name, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        tmp_live = 0;
    else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        err = errno;
    else if (link(tmp_name, name.c_str()) != 0)
        // a file system without an exclusive rename: a new link fails on
        // an existing name just the same
        err = errno;
    else if (unlink(tmp_name) == 0)
        tmp_live = 0;  // else discard_temp tries again and says so
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err == EEXIST ? NAME_TAKEN : err;
}

int place_over(stream &s, const std::string &name)
{
    sigset_t old;
    int err = 0;
    if (unnamed) {
        // rename replaces in one step, and only a name can be renamed
        for (int tries = 0; tries < 100; ++tries) {
            new_tmp_name();
            block_signals(&old);
            err = link_unnamed(s.fd, tmp_name);
            if (err == 0) {
                tmp_live = 1;
                unnamed = false;
            }
            sigprocmask(SIG_SETMASK, &old, nullptr);
            if (err != EEXIST)
                break;
        }
        if (err != 0)
            return err;
    }
    block_signals(&old);
    if (rename(tmp_name, name.c_str()) == 0)
        tmp_live = 0;
    else
        err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}

int discard_temp(stream &s)
{
    sigset_t old;
    block_signals(&old);
    s.close();
    int err = 0;
    if (tmp_live && unlink(tmp_name) != 0 && errno != ENOENT)
        err = errno;
    tmp_live = 0;
    unnamed = false;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}

int remove_file(const std::string &name)
{
    return unlink(name.c_str()) == 0 ? 0 : errno;
}

int sync_outputs()
{
    if (out_dir < 0)
        return 0;
#ifdef __linux__
    // one call for the data and the names of every output, in place of
    // a sync per file
    if (syncfs(out_dir) == 0)
        return 0;
    if (errno != ENOSYS)
        return errno;
    sync();  // the data of the new outputs, with no word on errors
#endif
    return fsync(out_dir) == 0 ? 0 : errno;
}
