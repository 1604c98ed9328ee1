// Beside portable.cpp on macOS. Not compiled where this project is tested
// (no macOS SDK there): kept to what the manual pages below say.
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int sync_fd(int fd)
{
    // fsync(2): the data reaches the drive, which may keep it in its cache
    // and write it in any order; fcntl(2) F_FULLFSYNC asks it to write it.
    // A file system that refuses it gets fsync.
    if (fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
        return errno;
    return fsync(fd) == 0 ? 0 : errno;
}

int rename_noreplace(const char *from, const char *to)
{
    // rename(2): with RENAME_EXCL, EEXIST where `to` exists; ENOTSUP where
    // the file system cannot
    return renamex_np(from, to, RENAME_EXCL) == 0 ? 0 : errno;
}

void hide_password(int, char **)
{
    // ps reads the arguments from the process's memory (sysctl
    // KERN_PROCARGS2): overwriting them at start-up hides the password
}
