// What the POSIX files of the host share among themselves.
#ifndef QARVEL_HOST_POSIX_H
#define QARVEL_HOST_POSIX_H

#include <csignal>

/// Blocks the signals that end a run, keeping the old mask in `old`.
void block_signals(sigset_t *old);
/// Removes every temporary output that has a name, saying on standard error
/// which it cannot: true unless one stays. Safe in a signal handler.
bool temps_remove_now();

// ---- what differs between systems (linux.cpp) ------------------------------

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

#endif
