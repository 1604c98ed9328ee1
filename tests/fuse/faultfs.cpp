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
#include <vector>

namespace faultfs {

struct inodes;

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

    /// Counts a call of `op` on `path` and decides its fate: 0 to go on,
    /// or -errno to fail it. A read may instead be cut to `*len` bytes.
    int inject(const char *op, const char *path, long long off = -1, size_t *len = nullptr)
    {
        std::lock_guard<std::mutex> l(m);
        if (!armed)
            return 0;
        ++counts[op];
        const size_t asked = len ? *len : 0;
        int ret = 0;
        for (auto &a : faults) {
            if (a.f.op != op)
                continue;
            ++a.calls;
            bool now = false;
            switch (a.f.mode) {
            case how::once:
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

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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
    char buf[4096];
    ssize_t n = readlinkat(node(req, ino).fd, "", buf, sizeof buf - 1);
    if (n < 0)
        return (void)fuse_reply_err(req, errno);
    buf[n] = '\0';
    fuse_reply_readlink(req, buf);
}

void fs_mkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode)
{
    if (mkdirat(node(req, parent).fd, name, mode) != 0)
        return (void)fuse_reply_err(req, errno);
    reply_entry_or_err(req, parent, name);
}

void fs_symlink(fuse_req_t req, const char *to, fuse_ino_t parent, const char *name)
{
    if (symlinkat(to, node(req, parent).fd, name) != 0)
        return (void)fuse_reply_err(req, errno);
    reply_entry_or_err(req, parent, name);
}

void fs_unlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    if (int r = self(req).inject("unlink", name))
        return (void)fuse_reply_err(req, -r);
    reply_result(req, unlinkat(node(req, parent).fd, name, 0));
}

void fs_rmdir(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    reply_result(req, unlinkat(node(req, parent).fd, name, AT_REMOVEDIR));
}

void fs_rename(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_ino_t newparent,
               const char *newname, unsigned flags)
{
    std::string what = std::string(name) + " -> " + newname + (flags ? " flags=" + std::to_string(flags) : "");
    if (int r = self(req).inject("rename", what.c_str()))
        return (void)fuse_reply_err(req, -r);
    // the flags go through as given: RENAME_NOREPLACE must keep its promise
    reply_result(req, renameat2(node(req, parent).fd, name, node(req, newparent).fd, newname, flags));
}

void fs_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char *newname)
{
    inode &in = node(req, ino);
    std::string what = in.name + " -> " + newname;
    if (int r = self(req).inject("link", what.c_str()))
        return (void)fuse_reply_err(req, -r);
    if (linkat(AT_FDCWD, proc_path(in.fd).c_str(), node(req, newparent).fd, newname,
               AT_SYMLINK_FOLLOW) != 0)
        return (void)fuse_reply_err(req, errno);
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
    if (int r = s.inject("create", name))
        return (void)fuse_reply_err(req, -r);
    int fd = openat(node(req, parent).fd, name, open_flags(s, fi->flags) | O_CREAT, mode);
    if (fd < 0)
        return (void)fuse_reply_err(req, errno);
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

void fs_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
{
    close(static_cast<int>(fi->fh));
    fuse_reply_err(req, 0);
}

void fs_fsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info *fi)
{
    if (int r = self(req).inject("fsync", node(req, ino).name.c_str()))
        return (void)fuse_reply_err(req, -r);
    int fd = static_cast<int>(fi->fh);
    reply_result(req, datasync ? fdatasync(fd) : fsync(fd));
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

void fs_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
{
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
    reply_result(req, datasync ? fdatasync(fd) : fsync(fd));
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
    s->armed = true;
}

void mount::disarm()
{
    {
        std::lock_guard<std::mutex> l(s->m);
        s->armed = false;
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

}  // namespace faultfs
