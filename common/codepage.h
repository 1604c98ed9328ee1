// Passwords typed on DOS, in one of its code pages (the tables are the
// host's, which restores names in them too).
#ifndef QARVEL_CODEPAGE_H
#define QARVEL_CODEPAGE_H

#include <string>

#include "../host/codepage.h"

/// The code page (437, then 850) in which `given` is the password `stored`
/// that DOS kept; 0 when neither matches, `given` is all ASCII, or `stored`
/// is valid UTF-8 (then only its own bytes match).
int dos_password(const std::string &given, const std::string &stored);

#endif
