// Beside portable.cpp on a POSIX system with nothing of its own (and on
// Linux built with QARVEL_PORTABLE_POSIX): plain fsync, no rename that
// refuses to replace, and the argument list overwritten at start-up.
#include "posix.h"

#include <cerrno>
#include <unistd.h>

int sync_fd(int fd)
{
    // fsync, not fdatasync: the mode copied from the file replaced too
    return fsync(fd) == 0 ? 0 : errno;
}

int rename_noreplace(const char *, const char *)
{
    return ENOTSUP;
}

void hide_password(int, char **)
{
}
