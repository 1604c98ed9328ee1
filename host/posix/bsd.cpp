// Beside portable.cpp on FreeBSD, OpenBSD and NetBSD. Not compiled where
// this project is tested (no BSD system there): kept to what the manual
// pages below say.
#include "posix.h"

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

int sync_fd(int fd)
{
    // fsync, not fdatasync: the mode copied from the file replaced too
    return fsync(fd) == 0 ? 0 : errno;
}

int rename_noreplace(const char *, const char *)
{
    return ENOTSUP;  // no rename that refuses to replace: link
}

void hide_password(int argc, char **argv)
{
    // ps shows the kernel's copy of the arguments, which overwriting ours
    // does not change; setproctitle(3) replaces it, here with the program's
    // name and the pattern
    setproctitle("%s", argc > 1 ? argv[1] : "");
}
