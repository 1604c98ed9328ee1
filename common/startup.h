// The start of a run, the same in both programs: the arguments, the
// password out of sight, the title, the buffers and the search.
#ifndef QARVEL_STARTUP_H
#define QARVEL_STARTUP_H

#include <string>

#include "../host/host.h"

/// The start both programs share: the argument count (usage and status 1
/// when wrong), the password taken out of sight, signals, init and "start".
/// Returns the password; `fn` gets the name pattern.
std::string entry(int argc, char **argv, std::string &fn);

void display_header();
void display_help();
/// Title, buffers, start and source directories; `fn` gets the name pattern.
void init(const std::string &argvfname, std::string &fn);
/// Copies the password and blanks it in the argument vector, so the process
/// list does not show it while we run.
std::string take_password(char *arg);
/// True when `s` names an existing file here: a password that does is most
/// likely a name the shell put there from an unquoted wildcard.
bool names_a_file(const std::string &s);
/// Searches the source directory for `fn` into `f`. What could not be
/// listed or examined is reported (the run will end with status 1); when
/// nothing matches, prints `not_found`, says what the argument names if it
/// is hidden or a folder, and ends the run.
void search(const std::string &fn, const char *not_found, ffblk &f);
/// The walk has come to the match `orgname`: it, and those before it, are
/// no longer unreached.
void reaching(const std::string &orgname);
/// After a fatal error: names the matches of the search that the walk did
/// not reach, up to ten, on standard error.
void unreached_note();
/// When the run ends: how many matches were hidden or folders, and so not
/// taken, on standard error; nothing when there were none.
void untaken_note();

#endif
