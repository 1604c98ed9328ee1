// files on a POSIX system: checked transfers, the input, and the temporary
// output that is renamed into place whole or removed
#include "../host.h"
#include "posix.h"
#include "../tempname.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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
// An output is written into a file with no name (open_unnamed) where the
// system and the file system allow, so that a kill or a crash leaves
// nothing; it gets its name by a link once its data is on the disk.
// Elsewhere it is written under a
// hidden name, which the handler of a signal that ends the run removes. A
// replacement passes through a hidden name too, for the moment between the
// link and the rename over the old file: a kill just then leaves it, and
// its name says what it holds.
//
// Each temporary output has a slot, which a signal handler may read: the
// name is written, and `live` set, with the signals blocked.

namespace {
struct slot {
    char name[256];
    volatile sig_atomic_t live;  // `name` exists and is ours to remove
    bool used;
    bool unnamed;  // a file from open_unnamed not linked yet
};
}  // namespace

static slot temps[MAX_TEMPS];
static bool tmpfile_refused = false;  // the file system cannot make one
static int out_dir = -1;              // the output directory, for its syncs
static int batch = 0;                 // batch_size(), once known

static uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(time(nullptr));

// a fresh hidden name for the output `name` in `t`, with the signals blocked
static void name_slot(slot &t, const std::string &name)
{
    std::string n = temp_for(name, seed);
    memcpy(t.name, n.c_str(), n.size() + 1);
}

bool temps_remove_now()
{
    bool all = true;
    for (auto &t : temps) {
        if (!t.live || unlink(t.name) == 0 || errno == ENOENT)
            continue;
        all = false;
        ssize_t r = write(STDERR_FILENO, "Cannot remove temporary file ", 29);
        r = write(STDERR_FILENO, t.name, strlen(t.name));
        r = write(STDERR_FILENO, "\n", 1);
        (void)r;
    }
    return all;
}

std::string temp_name(const stream &s)
{
    return s.temp >= 0 && !temps[s.temp].unnamed ? temps[s.temp].name : "";
}

// the output directory, opened before the first output is written, so
// that its syncs report every write-back error that comes after
static int open_out_dir()
{
    if (out_dir < 0)
        out_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return out_dir < 0 ? errno : 0;
}

int create_temp(stream &s, const std::string &name)
{
    if (int err = open_out_dir())
        return err;
    int k = 0;
    while (k < MAX_TEMPS && temps[k].used)
        ++k;
    if (k == MAX_TEMPS)
        return EMFILE;
    slot &t = temps[k];
    if (!tmpfile_refused) {
        int err = 0;
        s.fd = open_unnamed(err);
        if (s.is_open()) {
            t.used = t.unnamed = true;
            s.temp = k;
            return 0;
        }
        if (err != 0)
            return err;
        tmpfile_refused = true;
    }
    for (int tries = 0; tries < 100; ++tries) {
        sigset_t old;
        block_signals(&old);
        name_slot(t, name);
        s.fd = open(t.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int err = s.is_open() ? 0 : errno;
        // a create reported as failed may still have made the file (a
        // network or FUSE file system that fails after the create): it is
        // ours to remove, since the name was free a moment ago
        if (err != EEXIST) {
            t.used = true;
            t.unnamed = false;
            t.live = 1;
            s.temp = k;
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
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
#ifdef QARVEL_NO_SYNC
    (void)s;
    return 0;
#else
    return sync_fd(static_cast<int>(s.fd));
#endif
}

int batch_size()
{
    if (batch > 0)
        return batch;
    batch = 1;
    if (open_out_dir() == 0 && sync_reaches_disk(out_dir)) {
        // every output in a batch holds a descriptor until it is placed,
        // and fewer syncs cost less: the soft limit on descriptors (often
        // 1024) is raised towards the hard one, as far as a batch needs
        rlimit files{};
        long most = MAX_TEMPS - 1;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            rlim_t want = static_cast<rlim_t>(MAX_TEMPS) * 4;
            if (files.rlim_cur < want && (files.rlim_max == RLIM_INFINITY || files.rlim_max > files.rlim_cur)) {
                rlimit more = files;
                more.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max > want ? want : files.rlim_max;
                if (setrlimit(RLIMIT_NOFILE, &more) == 0)
                    files = more;
            }
            most = static_cast<long>(files.rlim_cur) / 4;
        }
        batch = static_cast<int>(most < 1 ? 1 : most > MAX_TEMPS - 1 ? MAX_TEMPS - 1 : most);
    }
    return batch;
}

int place_new(stream &s, const std::string &name)
{
    slot &t = temps[s.temp];
    if (t.unnamed) {
        int err = link_unnamed(static_cast<int>(s.fd), name.c_str());
        if (err == 0)
            t.unnamed = false;
        return err == EEXIST ? NAME_TAKEN : err;
    }
    sigset_t old;
    block_signals(&old);
    int err = 0;
    if (place_exclusive(t.name, name.c_str(), err))
        t.live = 0;
    else if (err == 0 && unlink(t.name) == 0)
        t.live = 0;  // else discard_temp tries again and says so
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err == EEXIST ? NAME_TAKEN : err;
}

int place_over(stream &s, const std::string &name)
{
    slot &t = temps[s.temp];
    sigset_t old;
    int err = 0;
    if (t.unnamed) {
        // rename replaces in one step, and only a name can be renamed
        for (int tries = 0; tries < 100; ++tries) {
            block_signals(&old);
            name_slot(t, name);
            err = link_unnamed(static_cast<int>(s.fd), t.name);
            if (err == 0) {
                t.live = 1;
                t.unnamed = false;
            }
            sigprocmask(SIG_SETMASK, &old, nullptr);
            if (err != EEXIST)
                break;
        }
        if (err != 0)
            return err;
    }
    block_signals(&old);
    if (rename(t.name, name.c_str()) == 0)
        t.live = 0;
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
    if (s.temp >= 0) {
        slot &t = temps[s.temp];
        if (t.live && unlink(t.name) != 0 && errno != ENOENT)
            err = errno;
        // a name that could not be removed keeps its slot, and the signal
        // handler's attempts
        if (err == 0) {
            t.live = 0;
            t.used = false;
        }
        t.unnamed = false;
        if (err == 0)
            s.temp = -1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}

int remove_file(const std::string &name)
{
    return unlink(name.c_str()) == 0 ? 0 : errno;
}

int sync_outputs()
{
#ifdef QARVEL_NO_SYNC
    return 0;
#else
    if (out_dir < 0)
        return 0;
    if (batch_size() > 1)
        return sync_all(out_dir);
    // the data went file by file; the names are the directory's
    int err = sync_all(out_dir);
    if (int dir_err = sync_fd(out_dir); dir_err != 0 && err == 0)
        err = dir_err;
    return err;
#endif
}

int sync_placed(const std::string &name)
{
#ifdef QARVEL_NO_SYNC
    (void)name;
    return 0;
#else
    // a file we may not read (a mode copied from the file it replaced) we
    // may still write
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = sync_fd(fd);
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
#endif
}

std::vector<std::pair<std::string, std::string>> leftover_temps()
{
    std::vector<std::pair<std::string, std::string>> found;
    DIR *d = opendir(".");
    if (d == nullptr)
        return found;
    while (dirent *e = readdir(d)) {
        std::string output;
        if (temp_output(e->d_name, output)) {
            bool ours = false;
            for (auto &t : temps)
                ours = ours || (t.used && !t.unnamed && strcmp(t.name, e->d_name) == 0);
            if (!ours)
                found.emplace_back(e->d_name, output);
        }
    }
    closedir(d);
    return found;
}

// ---- the names outputs get -------------------------------------------------

#include "../codepage.h"

// Names here are UTF-8 by convention on every POSIX system: decided by the
// build, so that a run never depends on the locale it is given
#ifndef QARVEL_NAMES_UTF8
#define QARVEL_NAMES_UTF8 1
#endif

// the shape DOS gave every name: up to eight characters, a dot and up to
// three, in upper case and without the characters it kept out of names
static bool dos_shaped(const std::string &name)
{
    size_t dot = name.find('.');
    size_t base = dot == std::string::npos ? name.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (base < 1 || base > 8 || ext > 3 || (dot != std::string::npos && ext == 0))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (i != dot && c < 0x80 &&
            (c <= ' ' || c == 0x7F || (c >= 'a' && c <= 'z') || strchr("\"*+,./:;<=>?[\\]|", c)))
            return false;
    }
    return true;
}

std::string restored_name(const std::string &stored)
{
    // every byte but '/' and NUL may stand in a name here, but a name that
    // is no UTF-8 and has the shape of a DOS name was made on DOS, in its
    // first code page: it comes back readable. Any other name keeps its
    // bytes, since nothing says which code page made it
    if (QARVEL_NAMES_UTF8 && !is_utf8(stored) && dos_shaped(stored))
        return from_codepage(stored, 437);
    return stored;
}

std::string output_name(const std::string &name)
{
    return name;  // no name stands for a device here
}
