// what only Linux has, for the files of the POSIX host: which file systems
// a sync of the whole file system brings to the disk, that sync, and a
// rename that never replaces
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
    if (link(from, to) != 0)
        err = errno;
    return false;
}
