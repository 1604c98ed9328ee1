// The decryptor's routines, apart from its main so that tests can drive them.
#ifndef QARVEL_DECRYPT_H
#define QARVEL_DECRYPT_H

#include "../common/core.h"

/// true when the user agreed to replace the existing output of this file
extern bool replacing;
/// How much of the stored length the file holds: all of it, or the whole
/// blocks before a body that ends early.
extern int32_t restorable;

/// Opens the encrypted file found as `orgname`, reads and checks its
/// header, asks before an existing output is replaced and opens the
/// temporary output; no_dup = 0 when the file is skipped: the password is
/// not the one stored (said, and the run will end with status 1), or the
/// user declines. Any failure ends the run.
void writeheader(const std::string &orgname, const std::string &pwd);
/// Restores the body, chunk by chunk, into the temporary output: the
/// first `restorable` bytes.
void decrypt_body();
/// The walk: every file that matches `fn` (".QVL" added when it has no dot)
/// checked, restored and put in place, in the order of the search. The
/// run's end (the sync, the closing spaces) is the caller's.
void walk(std::string fn, const std::string &pwd);

#endif
