// What the POSIX files of the host share among themselves.
#ifndef QARVEL_HOST_POSIX_H
#define QARVEL_HOST_POSIX_H

#include <csignal>

/// Blocks the signals that end a run, keeping the old mask in `old`.
void block_signals(sigset_t *old);
/// Removes every temporary output that has a name, saying on standard error
/// which it cannot: true unless one stays. Safe in a signal handler.
bool temps_remove_now();

// ---- what differs between systems -----------------------------------------
//
// On Linux all of it is in linux.cpp. Elsewhere, and with
// QARVEL_PORTABLE_POSIX, portable.cpp has the first part, with POSIX calls
// alone, and a file of the system's own the second: macos.cpp, bsd.cpp, or
// generic.cpp (plain POSIX).

/// True when sync_all on the file system of the directory `dir` brings
/// every file's data and every name to its storage.
bool sync_reaches_disk(int dir);
/// Brings the whole file system of `dir` to its storage, as far as it can:
/// 0, or an error number.
int sync_all(int dir);
/// Moves `from` to `to` unless `to` exists: true when moved; false with
/// `err` 0 when `to` was made as a second link (the caller removes `from`);
/// false with the error number in `err` otherwise (EEXIST when taken).
bool place_exclusive(const char *from, const char *to, int &err);
/// A new file with no name in the current directory, open for writing: its
/// descriptor; -1 with `err` 0 where the system or the file system cannot
/// make one (the caller names its files), with the error number otherwise.
int open_unnamed(int &err);
/// Gives the file `fd` from open_unnamed the name `name`: 0, or the error
/// number (EEXIST when taken).
int link_unnamed(int fd, const char *name);
/// Keeps a process that ends by a signal from leaving a core file with the
/// password in it, where the resource limit alone may not.
void no_core_dump();

// ---- where a file system has no hard links (nolinks.cpp) --------------------

/// True when `err`, from link, says that the file system has no hard links.
bool links_refused(int err);
/// Renames `from` to `to` after checking that `to` is free: true when
/// moved; false with the error number in `err` (EEXIST when taken).
bool rename_if_free(const char *from, const char *to, int &err);

// ---- the system's own, beside portable.cpp ------------------------------------

/// Brings the data and the attributes of the file or directory `fd` to its
/// storage: 0, or an error number.
int sync_fd(int fd);
/// A rename that never replaces, where the system has one: 0, the error
/// number, or ENOTSUP where there is none (portable.cpp then links).
int rename_noreplace(const char *from, const char *to);
/// Keeps `ps` from showing the password (the second argument) where the
/// overwriting of the argument list at start-up does not hide it.
void hide_password(int argc, char **argv);

#endif
