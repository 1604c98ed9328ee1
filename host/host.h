// The system services the programs use, and nothing else of the system:
// directory search, path split, today's date, one key, files, the
// temporary output, signals and the console. One implementation per system
// (host/posix/, host/windows/); the rest of the programs see only this.
// Names are UTF-8 everywhere; error numbers are the system's own and are
// turned into words by error_text. The host depends on nothing above it:
// its files include only the headers in host/ (this one, codepage.h),
// the standard library's and the system's own.
#ifndef QARVEL_HOST_H
#define QARVEL_HOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ---- directory search ----------------------------------------------------

/// One match of a directory search, and the search itself: findfirst lists
/// the whole directory once, findnext walks that list.
struct ffblk {
    std::string ff_name;  ///< the found name, as stored in the directory

    std::vector<std::string> found;  // sorted matches
    size_t next = 0;
    /// Matching names that are not taken: hidden ones (files or folders;
    /// never "." or "..") and folders.
    std::vector<std::string> hidden, folders;
    /// What could not be listed or examined: a name ("" for the directory
    /// itself) and the error number. The search goes on past an entry it
    /// cannot examine.
    std::vector<std::pair<std::string, int>> errors;
};

/// Search directory `dir` ("" for the current one) for regular files (or
/// links to them) whose name matches `pattern`; hidden names are skipped.
/// Fills `f` with the first match and returns 0, or returns -1 when nothing
/// matches or the directory cannot be read. Never changes the current
/// directory. Failures are kept in `f->errors`.
int findfirst(const std::string &dir, const std::string &pattern, ffblk *f);

/// Moves `f` to the next match: 0, or non-zero when there is none.
int findnext(ffblk *f);

/// True when `path` names a regular file or a link to one, as the search
/// would take it.
bool regular_file(const std::string &path);

/// Wildcard match, ASCII case-insensitive: `*` any run, `?` one character;
/// a pattern ending in ".*" also matches names without a dot.
bool wildmatch(const char *pattern, const char *name);

/// The file argument split into a source directory and a name pattern.
/// `dir` is empty when the files are to be searched in the start directory.
/// `\` and `/` both separate; the root keeps its separator. Where the
/// system has no drives a leading "X:" is dropped.
void fnsplit(const std::string &arg, std::string &dir, std::string &pattern);

/// `dir` and `name` joined with the system's separator.
std::string path_join(const std::string &dir, const std::string &name);

/// The current directory, or "" when the system cannot tell.
std::string current_dir();

// ---- today, the keyboard, the console -------------------------------------

/// Today's local date, laid out as the header stores it.
struct date {
    uint16_t da_year;
    uint8_t da_day;
    uint8_t da_mon;
};
void getdate(date *d);

/// Discards keys typed on the terminal so far (type-ahead), so that they
/// cannot answer a question about to be shown. Nothing without a terminal.
void flush_keys();

/// One key: from a terminal without echo and without Enter, an escape
/// sequence read whole (the terminal is restored afterwards, also on a
/// signal); otherwise the next byte of standard input that is not a line
/// end. End of input gives NO_ANSWER, a read error KEY_UNREAD.
constexpr int NO_ANSWER = -1, KEY_UNREAD = -2;
int getch();
/// The error number of the read that made getch give KEY_UNREAD.
int getch_error();

/// Puts the terminal back if getch left it changed; safe in a signal handler.
void getch_restore();

/// Prepares the process: arguments as UTF-8 (converted where the system
/// gives them otherwise), handlers that clean up on the signals that end a
/// run (each unless it was ignored when we started).
void host_start(int &argc, char **&argv);

/// True when descriptor 0, 1 or 2 is a terminal (a console).
bool is_terminal(int fd);

/// Writes the UTF-8 `text` on standard output (`fd` 1) or standard error
/// (2). A file or a pipe gets the bytes through the C library's stream, so
/// that a failure stays in its error flag; a console that takes its text in
/// UTF-16 gets it converted, every character whole.
void console_write(int fd, const std::string &text);

/// Milliseconds of a clock that only goes forward.
int64_t clock_ms();

/// Tells the clean-up on a signal whether a progress display is showing.
void progress_live(bool live);

/// The system's words for an error number.
std::string error_text(int err);

/// Starts `work` on a thread of its own that the signals ending a run never
/// interrupt, so their clean-up always runs on the main thread. When the
/// system cannot start one, the thread returned is not joinable.
std::thread start_thread(std::function<void()> work);

/// What the clean-up on a signal that ends the run writes on standard error
/// once the temporary file is gone: the line saying which output was not
/// written; "" for nothing. Kept in a fixed buffer (a longer text is cut)
/// that a signal handler can use.
void signal_note(const char *text);

/// What getch shows again on descriptor `fd` when the program continues
/// after a stop at the prompt (the question it waits on); "" for nothing.
/// Kept like signal_note's text.
void prompt_again(int fd, const char *text);

// ---- files ---------------------------------------------------------------

/// An open file that closes itself; every transfer is checked and a failure
/// leaves its error number in `err`.
struct stream {
    intptr_t fd = -1;
    int err = 0;
    int temp = -1;  ///< the host's record of a temporary output, or -1
    stream() = default;
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;
    /// A finished output moves into the list of those waiting to be placed.
    stream(stream &&o) noexcept : fd(o.fd), err(o.err), temp(o.temp)
    {
        o.fd = -1;
        o.temp = -1;
    }
    stream &operator=(stream &&) = delete;
    ~stream() { close(); }
    bool is_open() const { return fd >= 0; }
    /// Reads until `n` bytes or end of file: the count, or -1 on error.
    long read(void *p, size_t n);
    /// Writes all `n` bytes; false on any failure.
    bool write(const void *p, size_t n);
    /// Closes; false if the close reported an error.
    bool close();
};

/// What open_input returns for a name that is not a regular file.
constexpr int NOT_REGULAR = -1;

/// Opens `path` for reading without waiting on it (a fifo put in its place
/// must not hang us); it must be a regular file. 0 and its size, or an error
/// number, or NOT_REGULAR.
int open_input(stream &s, const std::string &path, int64_t &size);

/// 1 if `name` names anything at all, even something we may not read; 0 only
/// when the system says there is no such file. When the system cannot tell,
/// 1 with the error in `err`.
int entry_exists(const std::string &name, int &err);

/// True when `name` is the very file `s` reads.
bool same_file(const stream &s, const std::string &name);

/// True when `name` fits the file system of the current directory as one
/// name.
bool name_fits(const std::string &name);

/// The name this system restores the stored name `stored` under: `stored`
/// itself where the system can hold and show it; otherwise the nearest
/// name it can (a character it forbids, a device name, a name too long, a
/// DOS name in its code page). The name is already known to be a plain name
/// without '/' or control characters.
std::string restored_name(const std::string &stored);

/// The name the output `name` (a name the encryptor made) is written under:
/// `name` itself, or where the system would take it for a device (NUL.QVL
/// on Windows), the nearest name it would not.
std::string output_name(const std::string &name);

/// Whether an existing `name` could be opened for writing, as the programs
/// would have done: 0, or the error (a directory, a file we may not write).
int writable(const std::string &name);

// ---- the temporary output ------------------------------------------------
//
// The steps an output is made of. In what order they are taken, what is
// synced when and what is put back after a failure is decided once, in
// common/output.cpp; each system only says how a step is done.

/// How many temporary outputs may be open at once: those finished and
/// waiting to be placed, and the one being written. Many small files cost
/// a sync per batch: on ext4, 10,000 of them took 3.0 s in batches of 64,
/// 1.1 s in batches of 256 and less again in batches of 1024.
constexpr int MAX_TEMPS = 1025;

/// Makes a file in the current directory for the output `name` to be
/// written into and opens `s` on it, with the permissions an ordinary new
/// file would get. Where the file system allows, the file has no name until
/// it is placed, so a kill or a crash leaves nothing of it; elsewhere it has
/// a hidden name that begins with `name` (see leftover_temps), which a
/// signal that ends the run removes. 0 or an error number; a create
/// reported as failed that may still have made the file leaves its name in
/// `s`, for discard_temp to remove.
int create_temp(stream &s, const std::string &name);

/// Gives the temporary file the permission bits of the existing file
/// `name`: 0, or an error number.
int copy_mode(stream &s, const std::string &name);

/// Writes the temporary file's data and attributes through to the disk:
/// 0, or an error number.
int sync_file(stream &s);

/// How many finished outputs may wait to be placed together: where one
/// sync_outputs brings the data of all of them to the disk (a file system
/// whose own sync reaches its storage), several; elsewhere 1, and each
/// output is brought to the disk with sync_file before it is placed.
int batch_size();

/// What place_new returns when a file has the name already.
constexpr int NAME_TAKEN = -2;

/// Gives the temporary file the name `name` if nothing has that name: 0,
/// NAME_TAKEN, or an error number. `s` stays open.
int place_new(stream &s, const std::string &name);

/// Puts the temporary file in place as `name`, over the file of that name:
/// 0, or an error number. `s` stays open.
int place_over(stream &s, const std::string &name);

/// Closes `s` and removes the temporary file if it has a name: 0, or the
/// error of the removal (the file is then left under temp_name(s)).
int discard_temp(stream &s);

/// Removes the file `name`: 0, or an error number.
int remove_file(const std::string &name);

/// Brings every output in the current directory to the disk: where
/// batch_size() is above 1 their data and names, elsewhere the names (the
/// data was synced file by file). 0, or an error number.
int sync_outputs();

/// Where batch_size() is 1, after sync_outputs: syncs the output placed as
/// `name` once more. A file system that ignores the sync of a directory (a
/// FUSE one that does not pass it on) still takes a file's, and below it a
/// journaled one then writes the name with the file. 0, or an error number.
int sync_placed(const std::string &name);

/// The temporary file's name, for messages ("" when it has none).
std::string temp_name(const stream &s);

/// Hidden files in the current directory that a run stopped by a kill or a
/// crash left behind: temporary outputs, each named after the output it was
/// to become. Their names, and for each that output's name.
std::vector<std::pair<std::string, std::string>> leftover_temps();

#endif
