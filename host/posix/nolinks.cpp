// Placing an output where the file system has no hard links (FAT, exFAT:
// a USB stick, a camera's card), on every POSIX system.
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

bool links_refused(int err)
{
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
}

bool rename_if_free(const char *from, const char *to, int &err)
{
    // A file made under `to` by another process between the check and the
    // rename (microseconds) is replaced by the output: nothing closes that
    // window where the system has no rename that refuses to replace.
    struct stat st;
    err = 0;
    if (lstat(to, &st) == 0)
        err = EEXIST;
    else if (errno != ENOENT)
        err = errno;
    else if (rename(from, to) != 0)
        err = errno;
    return err == 0;
}
