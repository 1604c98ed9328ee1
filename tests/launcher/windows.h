// Whether the end-to-end tests drive the Windows build of the programs.
#ifndef QARVEL_TEST_WINDOWS_H
#define QARVEL_TEST_WINDOWS_H

#include <cstdlib>
#include <cstring>

/// True when the programs under test are qarvel.exe and qarlis.exe run under
/// wine (scripts/windows.sh sets QARVEL_TARGET=windows for the test run).
/// They then behave as on Windows: no POSIX signals, file modes, other users
/// or file-size limit; reasons in the system's words; Windows names. A test
/// of those things skips with its reason:
///   if (windows_target()) GTEST_SKIP() << "...";
inline bool windows_target()
{
    const char *t = std::getenv("QARVEL_TARGET");
    return t != nullptr && std::strcmp(t, "windows") == 0;
}

#endif
