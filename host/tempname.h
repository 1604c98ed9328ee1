// The hidden names of temporary outputs, the same on every system: the
// output's own name inside, so that one left by a kill says what it holds.
#ifndef QARVEL_HOST_TEMPNAME_H
#define QARVEL_HOST_TEMPNAME_H

#include <cstdint>
#include <string>

/// A fresh hidden name for a temporary output that is to become `name`:
/// ".NAME.qarvel-XXXXXX", NAME cut (on a character's edge) so that the
/// whole fits in 255 bytes; `seed` moves on with each call.
std::string temp_for(const std::string &name, uint64_t &seed);

/// True when `entry` is such a hidden name, or the ".qarvel-XXXXXX" of
/// earlier versions; `name` gets the output's name as far as it was kept
/// ("" for the earlier form).
bool temp_output(const std::string &entry, std::string &name);

#endif
