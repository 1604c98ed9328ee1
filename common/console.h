// What the user is told: the fixed texts on standard output, everything we
// add on standard error, each line whole, names made safe to show, and the
// question before a file is replaced.
#ifndef QARVEL_CONSOLE_H
#define QARVEL_CONSOLE_H

#include <cstdint>
#include <string>

#include "../host/host.h"

// the C library's own formats, %zu too: MinGW's C++ runtime formats with
// its own code, not the system's
#ifdef __MINGW32__
#define PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif
/// printf to standard output; remembers whether the line was left open.
void print(const char *fmt, ...) PRINTF_LIKE;
/// printf into a string.
std::string format(const char *fmt, ...) PRINTF_LIKE;
/// On a terminal, ends a line that standard output left open (a prompt,
/// " !! file not found", the closing spaces), so that what follows, a
/// message or the shell's prompt, starts a line of its own. Pipes and files
/// get the bytes as they are.
void close_line();
/// One line on standard error, never run on from an open line.
void note(const std::string &line);
/// Prints `fmt` (one %s, for the name) to standard error, then ": why" when
/// a reason is given, then a newline.
void error(const char *fmt, const std::string &arg = {}, const std::string &why = {});
/// error(), then the end of the run with status 1.
[[noreturn]] void fail(const char *fmt, const std::string &arg = {}, const std::string &why = {});
/// The system's words for an error number.
inline std::string reason(int err) { return error_text(err); }
/// A name as it may be shown: on a terminal valid UTF-8 passes and control
/// characters (C0, DEL, C1) and invalid bytes become '?'; elsewhere (a pipe,
/// a file) the bytes pass as they are, but control characters become '?'.
std::string shown_on(const std::string &name, bool terminal);
/// shown_on for standard output (`fd` 1) or standard error (2).
std::string shown(const std::string &name, int fd = 2);
/// Says that the password is a file's name, and how to quote `pattern`.
void quote_hint(const char *pattern);
/// The line the clean-up on a signal says for an output `name` not yet in
/// place (`replace`: one that was to replace the file of that name).
std::string interrupted_note(const std::string &name, bool replace);
/// Says on standard error which input would replace the existing `name`
/// (and, for qarvel, what that .QVL holds), prints the overwrite prompt and
/// reads one key: true only for y or Y. A refusal is said on standard error.
bool ask(const char *prompt, const std::string &name);

/// Shows how far the file in hand has come, on a terminal, for big files.
void progress(int64_t done, int64_t total);
/// Erases what progress showed.
void progress_end();

#endif
