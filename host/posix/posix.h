// What the POSIX files of the host share among themselves.
#ifndef QARVEL_HOST_POSIX_H
#define QARVEL_HOST_POSIX_H

#include <csignal>

/// Blocks the signals that end a run, keeping the old mask in `old`.
void block_signals(sigset_t *old);
/// Removes the temporary output if there is one: true unless that failed.
/// Safe in a signal handler.
bool temp_remove_now();
/// The temporary output's name; safe in a signal handler.
const char *temp_now();

#endif
