// what only Linux has, for the POSIX host: which file systems a sync of the
// whole file system brings to the disk, that sync, a rename that never
// replaces, files with no name until their data is written, and a process
// that may not dump its memory. portable.cpp is the same without them.
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

bool sync_reaches_disk(int dir)
{
    // syncfs asks the file system itself; on these it writes the data and
    // the journal to the device, as was checked on each (copies of a loop
    // device's image taken right after it). A FUSE file system gets no
    // request from it (nor from sync), and network file systems differ:
    // there every output is synced on its own.
    struct statfs sf;
    if (fstatfs(dir, &sf) != 0)
        return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs: nothing to write
        return true;
    default:
        return false;
    }
}

int sync_all(int dir)
{
    // the data and the names of every output in one call
    if (syncfs(dir) == 0)
        return 0;
    if (errno != ENOSYS)
        return errno;
    sync();  // a kernel without syncfs: no word on errors
    return 0;
}

bool place_exclusive(const char *from, const char *to, int &err)
{
    err = 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        err = errno;
        return false;
    }
    // a file system without an exclusive rename: a new link fails on an
    // existing name just the same, and the caller removes the old one
    if (link(from, to) == 0)
        return false;
    err = errno;
    // nor hard links (exFAT through FUSE): a rename once the name is free
    return links_refused(err) && rename_if_free(from, to, err);
}

int open_unnamed(int &err)
{
    // a kill or a crash while it is written leaves nothing
    int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    err = fd >= 0 ? 0 : errno;
    // an older kernel takes O_TMPFILE for O_DIRECTORY (EISDIR)
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS)
        err = 0;
    return fd;
}

int link_unnamed(int fd, const char *name)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int err = errno;
    if (err != ENOENT || access("/proc/self/fd", F_OK) == 0)
        return err;
    // no /proc: the descriptor itself, which only a privileged process may link
    return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : err;
}

int sync_fd(int fd)
{
    // fsync, not fdatasync: the mode copied from the file replaced too
    return fsync(fd) == 0 ? 0 : errno;
}

void no_core_dump()
{
    // a core handler that is a pipe ignores the size limit
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void hide_password(int, char **)
{
    // ps reads the arguments from our memory: overwriting them is enough
}
