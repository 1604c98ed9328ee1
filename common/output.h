// The outputs of a run: each written under no name (or a hidden one), its
// data brought to the disk, then put in place whole; all of them, names
// included, on the disk before the run says it is done; the one way a run
// ends.
#ifndef QARVEL_OUTPUT_H
#define QARVEL_OUTPUT_H

#include <string>

/// Whether `name` can take an output: "" or why not (a directory, a file
/// we may not write).
std::string check_output(const std::string &name);
/// 1 if a directory entry `fname` exists (even one we may not read), else 0;
/// an output of this run still waiting to be placed counts, and is placed
/// first. Only "no such file" counts as absent: when we cannot tell, it
/// exists, the reason is reported and the run will end with status 1.
int fileexit(const std::string &fname);
/// Places the outputs waiting if one of them is to be `name`, so that the
/// file can be read or asked about as it will be.
void settle(const std::string &name);
/// Opens stream_out on a new temporary output for `name` in the start
/// directory (`replace`: over the file of that name, as the user agreed);
/// on failure ends the run with `no_output` (one %s, the name) and status 1.
void create_output(const char *no_output, const std::string &name, bool replace);
/// Closes the input and lets the finished output wait to be placed: a few
/// at a time where one sync brings several to the disk, at once elsewhere.
/// `prompt` is asked if a file takes the name meanwhile. On failure ends
/// the run with status 1, naming what is left.
void finish_file(const char *prompt);
/// Brings the outputs waiting to the disk and puts each in place; the
/// walk's last step. On failure ends the run with status 1.
void place_outputs();
/// Closes and removes the temporary output in hand, if any; says so when
/// it stays.
void discard_output();
/// What ends a run, before its status: the second thread stopped, the
/// output in hand taken back, the finished ones placed.
void end_outputs();
/// Brings every output placed so far to the disk, names included; when it
/// cannot, says so and the run will end with status 1.
void sync_run();
/// The normal end of a run: outputs on the disk, the closing spaces, the
/// buffers released, and the status.
[[noreturn]] void finish_run();
/// Ends the run: end_outputs, the outputs placed brought to the disk,
/// standard output checked.
[[noreturn]] void leave(int status);

#endif
