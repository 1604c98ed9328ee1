// What the Windows files of the host share among themselves: names between
// the programs' UTF-8 and the system's UTF-16, and the temporary output that
// a console event may remove from another thread.
#ifndef QARVEL_HOST_WINDOWS_WIDE_H
#define QARVEL_HOST_WINDOWS_WIDE_H

#include <string>

/// UTF-8 to UTF-16. A lone surrogate encoded as three bytes (as `narrow`
/// writes it) comes back as itself; `ok` turns false on any other byte
/// sequence that is not UTF-8, which becomes U+FFFD.
std::wstring widen(const std::string &s, bool *ok = nullptr);
/// UTF-16 to UTF-8. Windows names may hold unpaired surrogates: each is
/// encoded on its own, so that widen gives the very same name back.
std::string narrow(const wchar_t *w, size_t n);
std::string narrow(const std::wstring &w);

/// `path` as the system takes it unparsed: absolute, cleaned (`/` as `\`,
/// `.` and `..` resolved, a drive-relative "C:x" on that drive's current
/// directory) and prefixed with `\\?\` (`\\?\UNC\` for a share), so that a
/// name such as AUX.QVL is the file it is and a path may pass 260
/// characters. Names on screen keep the user's spelling; only the calls
/// to the system get this.
std::wstring long_path(const std::string &path);

/// Holds the temporary output still: the main thread while it creates,
/// renames or removes it, a console event's handler until the process ends.
void temp_lock();
void temp_unlock();
/// Removes the temporary output if there is one: true unless that failed.
/// The caller holds the lock.
bool temp_remove_now();
/// The temporary output's name.
const char *temp_now();

#endif
