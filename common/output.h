// The outputs of a run: each written under no name (or a hidden one) and
// put in place whole, all of them on the disk before the run says it is
// done; the one way a run ends.
#ifndef QARVEL_OUTPUT_H
#define QARVEL_OUTPUT_H

#include <string>

/// Whether `name` can take an output: "" or why not (a directory, a file
/// we may not write).
std::string check_output(const std::string &name);
/// 1 if a directory entry `fname` exists (even one we may not read), else 0.
/// Only "no such file" counts as absent: when we cannot tell, it exists,
/// the reason is reported and the run will end with status 1.
int fileexit(const std::string &fname);
/// Opens stream_out on a new temporary output in the start directory; on
/// failure ends the run with `no_output` (one %s, the name) and status 1.
void create_output(const char *no_output, const std::string &name);
/// Closes the input and puts the finished output in place (a replacement
/// only once it is on the disk); asks first if a file took the name
/// meanwhile; on failure ends the run with status 1, naming what is left.
void finish_file(const char *prompt, bool replace);
/// Closes and removes the temporary output, if any; says so when it stays.
void discard_output();
/// Brings every output placed so far to the disk, names included; when it
/// cannot, says so and the run will end with status 1.
void sync_run();
/// The normal end of a run: outputs on the disk, the closing spaces, the
/// buffers released, and the status.
[[noreturn]] void finish_run();
/// Ends the run: stops the ring, removes a temporary output, brings what
/// was finished to the disk, checks standard output.
[[noreturn]] void leave(int status);

#endif
