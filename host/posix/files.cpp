// files on a POSIX system: checked transfers, the input, and the temporary
// output that is renamed into place whole or removed
#include "../host.h"
#include "posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

int fileexists(const std::string &name, int &err)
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

std::string name_refused(const std::string &)
{
    return {};  // every byte but '/' and NUL may stand in a name here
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

static char tmp_name[] = ".qarvel-XXXXXX";
static volatile sig_atomic_t tmp_live = 0;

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

int create_temp(stream &s)
{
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
    if (fchmod(static_cast<int>(s.fd), 0666 & ~mask) != 0) {
        err = errno;
        discard_temp(s);
        return err;
    }
    return 0;
}

// the temporary in place as `name` only if nothing is there: 0, or an
// error number (EEXIST: somebody's file took the name meanwhile); `left`
// gets the error of removing a second name the fallback made
static int place_new(const std::string &name, int &left)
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
        left = errno;
    return 0;
}

int place_temp(stream &s, const std::string &name, bool replace, int &err)
{
    sigset_t old;
    if (!replace) {
        int left = 0;
        block_signals(&old);
        err = place_new(name, left);
        if (err == 0)
            tmp_live = 0;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (err == EEXIST)
            return TAKEN;
        if (err == 0 && !s.close()) {
            // the data may not all have reached the file: take our name back
            err = s.err;
            unlink(name.c_str());
            return NOT_PLACED;
        }
        if (err != 0) {
            discard_temp(s);
            return NOT_PLACED;
        }
        err = left;
        return PLACED;
    }
    // A file we replace keeps its permissions, as it would if overwritten,
    // and the new data reach the disk before the name moves over, so that a
    // crash cannot leave the user with neither version.
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            err = errno;
            discard_temp(s);
            return NOT_PLACED;
        }
    } else if (S_ISREG(st.st_mode) && (fchmod(static_cast<int>(s.fd), st.st_mode & 07777) != 0 ||
                                       fdatasync(static_cast<int>(s.fd)) != 0)) {
        err = errno;
        discard_temp(s);
        return NOT_PLACED;
    }
    if (!s.close()) {
        err = s.err;
        discard_temp(s);
        return NOT_PLACED;
    }
    block_signals(&old);
    bool ok = rename(tmp_name, name.c_str()) == 0;
    err = ok ? 0 : errno;
    if (ok)
        tmp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!ok) {
        discard_temp(s);
        return NOT_PLACED;
    }
    return PLACED;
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
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}
