// What linux.cpp does, with POSIX.1-2008 calls alone: for macOS, the BSDs
// and any other POSIX system, and for Linux built with QARVEL_PORTABLE_POSIX,
// where it is tested. No file is made without a name, every output is
// synced on its own before it is named and the directory at the end, and a
// name is given by a link, which never replaces (by a rename after a check
// where the file system has no links, nolinks.cpp). What one system adds
// (a sync that reaches the drive, a rename that never replaces) is in its
// own file: macos.cpp, bsd.cpp or generic.cpp.
#include "posix.h"

#include <cerrno>
#include <unistd.h>

bool sync_reaches_disk(int)
{
    // POSIX has no sync of one file system that reports its errors (sync
    // says nothing): outputs are synced one by one
    return false;
}

int sync_all(int)
{
    // every output was synced before it was named; sync_outputs syncs the
    // directory, which holds the names
    return 0;
}

bool place_exclusive(const char *from, const char *to, int &err)
{
    err = rename_noreplace(from, to);
    if (err == 0)
        return true;
    if (err != ENOTSUP && err != EINVAL && err != ENOSYS)
        return false;
    // a new link fails on an existing name; the caller removes the old one
    err = 0;
    if (link(from, to) == 0)
        return false;
    err = errno;
    // FAT and exFAT have no hard links: a rename once the name is found free
    return links_refused(err) && rename_if_free(from, to, err);
}

int open_unnamed(int &err)
{
    err = 0;  // POSIX has no file without a name: the caller names it
    return -1;
}

int link_unnamed(int, const char *)
{
    return ENOTSUP;  // open_unnamed never gives a file
}

void no_core_dump()
{
    // the core size limit, set by the caller, is all POSIX has
}
