// The encryptor's routines, apart from its main so that tests can drive them.
#ifndef QARVEL_ENCRYPT_H
#define QARVEL_ENCRYPT_H

#include "../common/core.h"

/// the walk over the matching files
extern ffblk ffname;
/// true when the user agreed to replace the existing output of this file
extern bool replacing;

/// Opens the input found as `orgname` and its temporary output, asking
/// before an existing output is replaced, and writes the header record;
/// no_dup = 0 when the file is skipped. A fatal failure ends the run.
void writeheader(const std::string &orgname, const std::string &pwd);
/// Encrypts the body, chunk by chunk, into the temporary output.
void encrypt_body();
/// The walk: every file that matches `fn` (".*" added when it has no dot)
/// set up, encrypted and put in place, in the order of the search. The
/// run's end (the sync, the closing spaces) is the caller's.
void walk(std::string fn, const std::string &pwd);

#endif
