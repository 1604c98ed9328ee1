// Whether the programs under test run inside an emulator.
#ifndef QARVEL_TEST_EMULATED_H
#define QARVEL_TEST_EMULATED_H

#include <cstdlib>
#include <cstring>

/// True when the programs are started through a launcher (a cross build run
/// under qemu-user) or QARVEL_EMULATED is set and not "0". The process a test
/// then starts is the emulator's: its /proc entries (cmdline, status, syscall)
/// and its signal dispositions are the emulator's, not the program's.
inline bool emulated()
{
#ifdef QARVEL_LAUNCHED
    return true;
#else
    const char *e = std::getenv("QARVEL_EMULATED");
    return e != nullptr && *e != '\0' && std::strcmp(e, "0") != 0;
#endif
}

#endif
