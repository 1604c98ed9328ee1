// The few system services the programs were written against, provided on
// this host: directory search, path split, today's date and one key.
#ifndef QARVEL_HOST_H
#define QARVEL_HOST_H

#include <cstdint>
#include <string>
#include <vector>

/// One match of a directory search, and the search itself: findfirst lists
/// the whole directory once, findnext walks that list.
struct ffblk {
    std::string ff_name;  ///< the found name, as stored in the directory

    std::vector<std::string> found;  // sorted matches
    size_t next = 0;
    /// What could not be listed or examined: a name ("" for the directory
    /// itself) and the error number. The search goes on past an entry it cannot examine.
    std::vector<std::pair<std::string, int>> errors;
};

/// Search directory `dir` ("" for the current one) for regular files (or
/// links to them) whose name matches `pattern`; hidden names (leading dot)
/// are skipped. Fills `f` with the first match and returns 0, or returns -1
/// when nothing matches or the directory cannot be read. Never changes the
/// current directory. Failures are kept in `f->errors`.
int findfirst(const std::string &dir, const std::string &pattern, ffblk *f);

/// Moves `f` to the next match: 0, or non-zero when there is none.
int findnext(ffblk *f);

/// Wildcard match, ASCII case-insensitive: `*` any run, `?` one character;
/// a pattern ending in ".*" also matches names without a dot.
bool wildmatch(const char *pattern, const char *name);

/// The file argument split into a source directory and a name pattern.
/// `dir` is empty when the files are to be searched in the start directory.
/// A leading drive "X:" is dropped, `\` counts as `/`, the root stays "/".
void fnsplit(const std::string &arg, std::string &dir, std::string &pattern);

/// Today's local date, laid out as the header stores it.
struct date {
    uint16_t da_year;
    uint8_t da_day;
    uint8_t da_mon;
};
void getdate(date *d);

/// One key: from a terminal without echo and without Enter (the terminal is
/// restored afterwards, also on a signal); otherwise one byte of standard
/// input. End of input or a read error gives -1.
int getch();

/// Puts the terminal back if getch left it changed; safe in a signal handler.
void getch_restore();

#endif
