#define FUSE_USE_VERSION 35
#include "faultfs.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace faultfs {

struct inodes;

namespace {

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// what a power cut would leave: a file's data and mode at each fsync, a
// directory's names at each fsyncdir and after each change, every one by
// the step it came at. Files are known by an id of their own, which stays
// when they are renamed; the inodes stay held, so that no inode number is
// used twice while it traces.
struct tracer {
    std::vector<std::string> want;   // the directories the next arm traces
    bool on = false;
    std::vector<std::string> steps;  // what each request was
    std::map<std::pair<dev_t, ino_t>, long> ids;
    std::vector<int> held;
    using names = std::map<std::string, long>;  // name -> file id
    struct version {
        long step;
        durable d;
    };
    std::map<long, std::vector<version>> files;  // by id
    struct dir {
        std::string path;
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<std::pair<long, names>> synced, live;
    };
    std::vector<dir> dirs;

    long now() const { return static_cast<long>(steps.size()); }

    /// The id of the file `fd` is open on (held from now on), or 0.
    long id_of(int fd)
    {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return 0;
        long &id = ids[{st.st_dev, st.st_ino}];
        if (id == 0) {
            id = static_cast<long>(ids.size());
            held.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 0));
        }
        return id;
    }

    names list(int dirfd)
    {
        names n;
        int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = fd < 0 ? nullptr : fdopendir(fd);
        if (!d) {
            if (fd >= 0)
                close(fd);
            return n;
        }
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            int f = openat(dirfd, e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (f >= 0) {
                n[e->d_name] = id_of(f);
                close(f);
            }
        }
        closedir(d);
        return n;
    }

    dir *traced(int fd)
    {
        struct stat st;
        if (!on || fstat(fd, &st) != 0)
            return nullptr;
        for (auto &d : dirs)
            if (d.dev == st.st_dev && d.ino == st.st_ino)
                return &d;
        return nullptr;
    }

    /// The file `fd` (O_PATH) was synced: its data and mode, or with
    /// `datasync` its data under the mode it had.
    void synced_file(int fd, bool datasync)
    {
        if (!on)
            return;
        long id = id_of(fd);
        int rd = open(proc_path(fd).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (id == 0 || rd < 0 || fstat(rd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (rd >= 0)
                close(rd);
            return;
        }
        auto data = std::make_shared<std::string>();
        char buf[65536];
        for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;)
            data->append(buf, static_cast<size_t>(n));
        close(rd);
        auto &v = files[id];
        unsigned mode = datasync && !v.empty() ? v.back().d.mode : st.st_mode & 07777;
        v.push_back({now(), {std::move(data), mode}});
    }

    void synced_dir(int fd)
    {
        if (dir *d = traced(fd))
            d->synced.emplace_back(now(), list(d->fd));
    }

    void changed_dir(int fd, int other)
    {
        dir *a = traced(fd), *b = other >= 0 ? traced(other) : nullptr;
        for (dir *d : {a, b == a ? nullptr : b})
            if (d)
                d->live.emplace_back(now(), list(d->fd));
    }

    /// Arms: all the directories hold now is on the disk.
    void start()
    {
        stop();
        steps.clear();
        ids.clear();
        files.clear();
        dirs.clear();
        if (want.empty())
            return;
        on = true;
        for (const auto &path : want) {
            dir d;
            d.path = path;
            d.fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (d.fd < 0 || fstat(d.fd, &st) != 0)
                continue;
            d.dev = st.st_dev;
            d.ino = st.st_ino;
            names n = list(d.fd);
            for (const auto &[name, id] : n)
                if (files[id].empty()) {
                    int f = openat(d.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
                    if (f >= 0) {
                        synced_file(f, false);
                        close(f);
                    }
                }
            d.synced.emplace_back(0, n);
            d.live.emplace_back(0, n);
            dirs.push_back(std::move(d));
        }
        want.clear();
    }

    void stop()
    {
        on = false;
        for (int fd : held)
            if (fd >= 0)
                close(fd);
        held.clear();
        for (auto &d : dirs)
            if (d.fd >= 0)
                close(std::exchange(d.fd, -1));
    }
};

}  // namespace

struct mount::state {
    bool writeback = false;
    std::string mountpoint;
    fuse_session *se = nullptr;
    std::unique_ptr<inodes> nodes;
    std::thread loop;

    mutable std::mutex m;
    bool armed = false;
    struct armed_fault {
        fault f;
        long calls = 0;
        hit h;
    };
    std::vector<armed_fault> faults;
    std::map<std::string, long> counts;
    tracer tr;

    /// A step of the trace: one request answered while armed.
    void step(const char *op, const std::string &path)
    {
        std::lock_guard<std::mutex> l(m);
        if (armed && tr.on)
            tr.steps.push_back(std::string(op) + " " + path);
    }

    /// Counts a call of `op` on `path` and decides its fate: 0 to go on,
    /// or -errno to fail it. A read may instead be cut to `*len` bytes. A
    /// call that can be carried out and then failed gets that errno in
    /// `*after`.
    int inject(const char *op, const char *path, long long off = -1, size_t *len = nullptr,
               int *after = nullptr)
    {
        std::lock_guard<std::mutex> l(m);
        if (!armed)
            return 0;
        ++counts[op];
        if (tr.on)
            tr.steps.push_back(std::string(op) + " " + (path ? path : "(unlinked)"));
        const size_t asked = len ? *len : 0;
        int ret = 0;
        for (auto &a : faults) {
            if (a.f.op != op)
                continue;
            ++a.calls;
            bool now = false;
            switch (a.f.mode) {
            case how::once:
            case how::done:
            case how::shorter:
            case how::eof:
                now = a.calls == a.f.n;
                break;
            case how::from:
                now = a.calls >= a.f.n;
                break;
            case how::offset:
                now = !a.h.reached && len && off >= 0 && a.f.at >= off &&
                      a.f.at < off + static_cast<long long>(*len);
                break;
            }
            if (!now)
                continue;
            bool first = !a.h.reached;
            a.h.reached = true;
            if (a.f.mode == how::shorter || a.f.mode == how::eof) {
                if (!len || *len == 0)
                    continue;  // nothing to take away
                *len = a.f.mode == how::eof ? 0 : *len / 2;
            } else if (a.f.mode == how::done && after) {
                if (*after == 0)
                    *after = a.f.err;
            } else if (ret == 0) {
                ret = -a.f.err;
            }
            a.h.fired = true;
            if (first) {
                a.h.detail = std::string(op) + " " + (path ? path : "(unlinked)");
                if (off >= 0)
                    a.h.detail += " at " + std::to_string(off) + " size " + std::to_string(asked);
            }
        }
        return ret;
    }
};

namespace {

// one inode the kernel knows, held open by an O_PATH descriptor so that it
// stays reachable when its name is gone (a file unlinked or renamed over
// still gets its times and mode written back)
struct inode {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t lookups = 0;
    std::string name;  // the last name it was found by, for the log
};

struct dir_handle {
    DIR *d = nullptr;
    off_t pos = 0;
};

mount::state &self(fuse_req_t req) { return *static_cast<mount::state *>(fuse_req_userdata(req)); }

inode &node(fuse_req_t req, fuse_ino_t ino);

// what the trace learns after a request is carried out
void synced_file(fuse_req_t req, int fd, bool datasync)
{
    auto &s = self(req);
    std::lock_guard<std::mutex> l(s.m);
    s.tr.synced_file(fd, datasync);
}

void synced_dir(fuse_req_t req, int fd)
{
    auto &s = self(req);
    std::lock_guard<std::mutex> l(s.m);
    s.tr.synced_dir(fd);
}

void changed_dir(fuse_req_t req, int fd, int other = -1)
{
    auto &s = self(req);
    std::lock_guard<std::mutex> l(s.m);
    s.tr.changed_dir(fd, other);
}

// with writeback caching the kernel reads pages of files opened only for
// writing, and keeps the end of the file itself
int open_flags(const mount::state &s, int flags)
{
    if (s.writeback) {
        if ((flags & O_ACCMODE) == O_WRONLY)
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        flags &= ~O_APPEND;
    }
    return (flags & ~O_NOFOLLOW) | O_CLOEXEC;
}

}  // namespace

// the inodes, by the number the kernel knows them by (their address)
struct inodes {
    inode root;
    std::map<std::pair<dev_t, ino_t>, inode *> by_id;
    std::mutex m;
};

namespace {

inodes &table(fuse_req_t req) { return *self(req).nodes; }

inode &node(fuse_req_t req, fuse_ino_t ino)
{
    if (ino == FUSE_ROOT_ID)
        return table(req).root;
    return *reinterpret_cast<inode *>(ino);
}

/// Finds `name` in `parent` for the kernel: one more lookup of its inode.
int find(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_entry_param &e)
{
    inodes &t = table(req);
    int fd = openat(node(req, parent).fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    e = {};
    if (fstatat(fd, "", &e.attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        close(fd);
        return err;
    }
    std::lock_guard<std::mutex> l(t.m);
    inode *&in = t.by_id[{e.attr.st_dev, e.attr.st_ino}];
    if (in) {
        close(fd);
    } else {
        in = new inode;
        in->fd = fd;
        in->dev = e.attr.st_dev;
        in->ino = e.attr.st_ino;
    }
    ++in->lookups;
    in->name = name;
    e.ino = reinterpret_cast<fuse_ino_t>(in);
    // nothing cached: every lookup and stat reaches the server
    e.attr_timeout = 0;
    e.entry_timeout = 0;
    return 0;
}

void forget_one(fuse_req_t req, fuse_ino_t ino, uint64_t n)
{
    if (ino == FUSE_ROOT_ID)
        return;
    inodes &t = table(req);
    std::lock_guard<std::mutex> l(t.m);
    inode *in = reinterpret_cast<inode *>(ino);
    in->lookups -= std::min(n, in->lookups);
    if (in->lookups == 0) {
        t.by_id.erase({in->dev, in->ino});
        close(in->fd);
        delete in;
    }
}

void reply_entry_or_err(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    fuse_entry_param e;
    if (int err = find(req, parent, name, e))
        fuse_reply_err(req, err);
    else
        fuse_reply_entry(req, &e);
}

void reply_result(fuse_req_t req, int r) { fuse_reply_err(req, r < 0 ? errno : 0); }

void fs_init(void *data, fuse_conn_info *conn)
{
    auto &s = *static_cast<mount::state *>(data);
    if (s.writeback && (conn->capable & FUSE_CAP_WRITEBACK_CACHE))
        conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    else
        conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
}

void fs_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    if (int r = self(req).inject("lookup", name))
        return (void)fuse_reply_err(req, -r);
    reply_entry_or_err(req, parent, name);
}

void fs_forget(fuse_req_t req, fuse_ino_t ino, uint64_t n)
{
    forget_one(req, ino, n);
    fuse_reply_none(req);
}

void fs_forget_multi(fuse_req_t req, size_t count, fuse_forget_data *f)
{
    for (size_t i = 0; i < count; ++i)
        forget_one(req, f[i].ino, f[i].nlookup);
    fuse_reply_none(req);
}

void fs_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
{
    inode &in = node(req, ino);
    if (int r = self(req).inject("getattr", in.name.c_str()))
        return (void)fuse_reply_err(req, -r);
    struct stat st;
    if (fstatat(in.fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_attr(req, &st, 0);
}

void fs_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int set, fuse_file_info *fi)
{
    inode &in = node(req, ino);
    const std::string path = proc_path(in.fd);
    int fd = fi ? static_cast<int>(fi->fh) : -1;
    if (!(set & FUSE_SET_ATTR_MODE))
        self(req).step("setattr", in.name);
    if (set & FUSE_SET_ATTR_MODE) {
        if (int r = self(req).inject("chmod", in.name.c_str()))
            return (void)fuse_reply_err(req, -r);
        if ((fd >= 0 ? fchmod(fd, attr->st_mode) : chmod(path.c_str(), attr->st_mode)) != 0)
            return (void)fuse_reply_err(req, errno);
    }
    if (set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
        uid_t u = (set & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
        gid_t g = (set & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
        if (fchownat(in.fd, "", u, g, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            return (void)fuse_reply_err(req, errno);
    }
    if (set & FUSE_SET_ATTR_SIZE) {
        if ((fd >= 0 ? ftruncate(fd, attr->st_size) : truncate(path.c_str(), attr->st_size)) != 0)
            return (void)fuse_reply_err(req, errno);
    }
    if (set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) {
        timespec tv[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (set & FUSE_SET_ATTR_ATIME_NOW)
            tv[0].tv_nsec = UTIME_NOW;
        else if (set & FUSE_SET_ATTR_ATIME)
            tv[0] = attr->st_atim;
        if (set & FUSE_SET_ATTR_MTIME_NOW)
            tv[1].tv_nsec = UTIME_NOW;
        else if (set & FUSE_SET_ATTR_MTIME)
            tv[1] = attr->st_mtim;
        if ((fd >= 0 ? futimens(fd, tv) : utimensat(AT_FDCWD, path.c_str(), tv, 0)) != 0)
            return (void)fuse_reply_err(req, errno);
    }
    struct stat st;
    if (fstatat(in.fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_attr(req, &st, 0);
}

void fs_readlink(fuse_req_t req, fuse_ino_t ino)
{
    self(req).step("readlink", node(req, ino).name);
    char buf[4096];
    ssize_t n = readlinkat(node(req, ino).fd, "", buf, sizeof buf - 1);
    if (n < 0)
        return (void)fuse_reply_err(req, errno);
    buf[n] = '\0';
    fuse_reply_readlink(req, buf);
}

void fs_mkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode)
{
    self(req).step("mkdir", name);
    if (mkdirat(node(req, parent).fd, name, mode) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd);
    reply_entry_or_err(req, parent, name);
}

void fs_symlink(fuse_req_t req, const char *to, fuse_ino_t parent, const char *name)
{
    self(req).step("symlink", name);
    if (symlinkat(to, node(req, parent).fd, name) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd);
    reply_entry_or_err(req, parent, name);
}

void fs_unlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    int after = 0;
    if (int r = self(req).inject("unlink", name, -1, nullptr, &after))
        return (void)fuse_reply_err(req, -r);
    if (unlinkat(node(req, parent).fd, name, 0) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd);
    fuse_reply_err(req, after);
}

void fs_rmdir(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    self(req).step("rmdir", name);
    if (unlinkat(node(req, parent).fd, name, AT_REMOVEDIR) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd);
    fuse_reply_err(req, 0);
}

void fs_rename(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_ino_t newparent,
               const char *newname, unsigned flags)
{
    std::string what = std::string(name) + " -> " + newname + (flags ? " flags=" + std::to_string(flags) : "");
    int after = 0;
    if (int r = self(req).inject("rename", what.c_str(), -1, nullptr, &after))
        return (void)fuse_reply_err(req, -r);
    // the flags go through as given: RENAME_NOREPLACE must keep its promise
    if (renameat2(node(req, parent).fd, name, node(req, newparent).fd, newname, flags) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd, node(req, newparent).fd);
    fuse_reply_err(req, after);
}

void fs_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char *newname)
{
    inode &in = node(req, ino);
    std::string what = in.name + " -> " + newname;
    int after = 0;
    if (int r = self(req).inject("link", what.c_str(), -1, nullptr, &after))
        return (void)fuse_reply_err(req, -r);
    if (linkat(AT_FDCWD, proc_path(in.fd).c_str(), node(req, newparent).fd, newname,
               AT_SYMLINK_FOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, newparent).fd);
    if (after)
        return (void)fuse_reply_err(req, after);
    reply_entry_or_err(req, newparent, newname);
}

void fs_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    auto &s = self(req);
    inode &in = node(req, ino);
    if (int r = s.inject("open", in.name.c_str()))
        return (void)fuse_reply_err(req, -r);
    int fd = open(proc_path(in.fd).c_str(), open_flags(s, fi->flags));
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
    fi->fh = static_cast<uint64_t>(fd);
    fuse_reply_open(req, fi);
}

void fs_create(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode, fuse_file_info *fi)
{
    auto &s = self(req);
    int after = 0;
    if (int r = s.inject("create", name, -1, nullptr, &after))
        return (void)fuse_reply_err(req, -r);
    int fd = openat(node(req, parent).fd, name, open_flags(s, fi->flags) | O_CREAT, mode);
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
    changed_dir(req, node(req, parent).fd);
    if (after) {
        close(fd);
        return (void)fuse_reply_err(req, after);
    }
    fuse_entry_param e;
    if (int err = find(req, parent, name, e)) {
        close(fd);
        return (void)fuse_reply_err(req, err);
    }
    fi->fh = static_cast<uint64_t>(fd);
    fuse_reply_create(req, &e, fi);
}

void fs_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi)
{
    size_t len = size;
    if (int r = self(req).inject("read", node(req, ino).name.c_str(), off, &len))
        return (void)fuse_reply_err(req, -r);
    std::vector<char> buf(len);
    ssize_t n = pread(static_cast<int>(fi->fh), buf.data(), len, off);
    if (n < 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
}

void fs_write(fuse_req_t req, fuse_ino_t ino, const char *buf, size_t size, off_t off,
              fuse_file_info *fi)
{
    size_t len = size;
    if (int r = self(req).inject("write", node(req, ino).name.c_str(), off, &len))
        return (void)fuse_reply_err(req, -r);
    ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, off);
    if (n < 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_write(req, static_cast<size_t>(n));
}

void fs_statfs(fuse_req_t req, fuse_ino_t ino)
{
    self(req).step("statfs", node(req, ino).name);
    struct statvfs st;
    if (fstatvfs(node(req, ino).fd, &st) != 0)
        return (void)fuse_reply_err(req, errno);
    fuse_reply_statfs(req, &st);
}

void fs_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    if (int r = self(req).inject("flush", node(req, ino).name.c_str()))
        return (void)fuse_reply_err(req, -r);
    // what a close would report on the backing file, without closing it
    reply_result(req, close(dup(static_cast<int>(fi->fh))));
}

void fs_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    self(req).step("release", node(req, ino).name);
    close(static_cast<int>(fi->fh));
    fuse_reply_err(req, 0);
}

void fs_fsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info *fi)
{
    if (int r = self(req).inject("fsync", node(req, ino).name.c_str()))
        return (void)fuse_reply_err(req, -r);
    int fd = static_cast<int>(fi->fh);
    if ((datasync ? fdatasync(fd) : fsync(fd)) != 0)
        return (void)fuse_reply_err(req, errno);
    synced_file(req, node(req, ino).fd, datasync != 0);
    fuse_reply_err(req, 0);
}

void fs_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    inode &in = node(req, ino);
    if (int r = self(req).inject("opendir", in.name.c_str()))
        return (void)fuse_reply_err(req, -r);
    int fd = openat(in.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
    DIR *d = fdopendir(fd);
    if (!d) {
        int e = errno;
        close(fd);
        return (void)fuse_reply_err(req, e);
    }
    fi->fh = reinterpret_cast<uintptr_t>(new dir_handle{d, 0});
    fuse_reply_open(req, fi);
}

void fs_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi)
{
    if (int r = self(req).inject("readdir", node(req, ino).name.c_str()))
        return (void)fuse_reply_err(req, -r);
    auto *h = reinterpret_cast<dir_handle *>(fi->fh);
    if (off != h->pos) {
        seekdir(h->d, off);
        h->pos = off;
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (;;) {
        errno = 0;
        dirent *e = readdir(h->d);
        if (!e) {
            if (errno)
                return (void)fuse_reply_err(req, errno);
            break;
        }
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        size_t n = fuse_add_direntry(req, buf.data() + used, size - used, e->d_name, &st, e->d_off);
        if (n > size - used) {
            seekdir(h->d, h->pos);  // no room: this entry goes next time
            break;
        }
        used += n;
        h->pos = e->d_off;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void fs_releasedir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    self(req).step("releasedir", node(req, ino).name);
    auto *h = reinterpret_cast<dir_handle *>(fi->fh);
    closedir(h->d);
    delete h;
    fuse_reply_err(req, 0);
}

void fs_fsyncdir(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info *fi)
{
    if (int r = self(req).inject("fsyncdir", node(req, ino).name.c_str()))
        return (void)fuse_reply_err(req, -r);
    int fd = dirfd(reinterpret_cast<dir_handle *>(fi->fh)->d);
    if ((datasync ? fdatasync(fd) : fsync(fd)) != 0)
        return (void)fuse_reply_err(req, errno);
    synced_dir(req, node(req, ino).fd);
    fuse_reply_err(req, 0);
}

const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops o{};
    o.init = fs_init;
    o.lookup = fs_lookup;
    o.forget = fs_forget;
    o.forget_multi = fs_forget_multi;
    o.getattr = fs_getattr;
    o.setattr = fs_setattr;
    o.readlink = fs_readlink;
    o.mkdir = fs_mkdir;
    o.symlink = fs_symlink;
    o.unlink = fs_unlink;
    o.rmdir = fs_rmdir;
    o.rename = fs_rename;
    o.link = fs_link;
    o.open = fs_open;
    o.create = fs_create;
    o.read = fs_read;
    o.write = fs_write;
    o.statfs = fs_statfs;
    o.flush = fs_flush;
    o.release = fs_release;
    o.fsync = fs_fsync;
    o.opendir = fs_opendir;
    o.readdir = fs_readdir;
    o.releasedir = fs_releasedir;
    o.fsyncdir = fs_fsyncdir;
    return o;
}();

}  // namespace

mount::mount() : s(std::make_unique<state>()) {}

mount::~mount() { stop(); }

std::string mount::start(const std::string &backing, const std::string &mountpoint, bool writeback)
{
    s->nodes = std::make_unique<inodes>();
    inode &root = s->nodes->root;
    root.fd = open(backing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (root.fd < 0 || fstat(root.fd, &st) != 0)
        return "cannot open " + backing + ": " + strerror(errno);
    root.dev = st.st_dev;
    root.ino = st.st_ino;
    root.name.assign(1, '/');  // GCC 12 takes an assignment of "/" for an overlapping copy
    s->writeback = writeback;
    s->mountpoint = mountpoint;
    // QFUSE_DEBUG=1: every request and its answer on standard error
    const char *argv[] = {"qarvel-faultfs", "-o", "fsname=qarvel-faultfs,subtype=faultfs", "-d"};
    int argc = getenv("QFUSE_DEBUG") ? 4 : 3;
    fuse_args args = FUSE_ARGS_INIT(argc, const_cast<char **>(argv));
    s->se = fuse_session_new(&args, &operations, sizeof operations, s.get());
    if (!s->se)
        return "fuse_session_new failed";
    if (fuse_session_mount(s->se, mountpoint.c_str()) != 0) {
        fuse_session_destroy(s->se);
        s->se = nullptr;
        return "cannot mount " + mountpoint + " (fuse_session_mount failed, see above)";
    }
    s->loop = std::thread([se = s->se] { fuse_session_loop(se); });
    return "";
}

void mount::stop()
{
    if (!s->se)
        return;
    fuse_session_exit(s->se);
    fuse_session_unmount(s->se);
    if (s->loop.joinable())
        s->loop.join();
    fuse_session_destroy(s->se);
    s->se = nullptr;
    // what the kernel never forgot
    for (auto &[id, in] : s->nodes->by_id) {
        close(in->fd);
        delete in;
    }
    close(s->nodes->root.fd);
    s->nodes.reset();
}

void mount::arm(const std::vector<fault> &faults)
{
    std::lock_guard<std::mutex> l(s->m);
    s->faults.clear();
    for (const auto &f : faults)
        s->faults.push_back({f, 0, {}});
    s->counts.clear();
    s->tr.start();
    s->armed = true;
}

void mount::disarm()
{
    {
        std::lock_guard<std::mutex> l(s->m);
        s->armed = false;
        s->tr.stop();
    }
    // the file system keeps a write-back error for the next syncfs of any
    // opener that has not seen it; this one sees it
    int fd = open(s->mountpoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

void mount::forget(const std::string &name)
{
    if (s->se)
        fuse_lowlevel_notify_inval_entry(s->se, FUSE_ROOT_ID, name.c_str(), name.size());
}

std::vector<hit> mount::hits() const
{
    std::lock_guard<std::mutex> l(s->m);
    std::vector<hit> h;
    for (const auto &a : s->faults)
        h.push_back(a.h);
    return h;
}

std::map<std::string, long> mount::counts() const
{
    std::lock_guard<std::mutex> l(s->m);
    return s->counts;
}

void mount::trace(const std::vector<std::string> &dirs)
{
    std::lock_guard<std::mutex> l(s->m);
    s->tr.want = dirs;
}

long mount::steps() const
{
    std::lock_guard<std::mutex> l(s->m);
    return s->tr.now();
}

std::string mount::step(long k) const
{
    std::lock_guard<std::mutex> l(s->m);
    return k >= 1 && k <= s->tr.now() ? s->tr.steps[static_cast<size_t>(k - 1)] : "";
}

durable_dir mount::after(long k, const std::string &dir, bool early) const
{
    std::lock_guard<std::mutex> l(s->m);
    durable_dir out;
    auto d = std::find_if(s->tr.dirs.begin(), s->tr.dirs.end(),
                          [&](const tracer::dir &t) { return t.path == dir; });
    if (d == s->tr.dirs.end())
        return out;
    // the last version at or before step k
    auto last = [k](const auto &versions) {
        auto it = std::find_if(versions.rbegin(), versions.rend(),
                               [k](const auto &v) { return v.first <= k; });
        return it == versions.rend() ? nullptr : &it->second;
    };
    const tracer::names *names = last(early ? d->live : d->synced);
    if (!names)
        return out;
    for (const auto &[name, id] : *names) {
        durable &du = out[name];
        auto f = s->tr.files.find(id);
        if (f == s->tr.files.end())
            continue;
        for (const auto &v : f->second)
            if (v.step <= k)
                du = v.d;
    }
    return out;
}

}  // namespace faultfs
