// a password typed on DOS, kept in its code page rather than in UTF-8
#include "codepage.h"

int dos_password(const std::string &given, const std::string &stored)
{
    bool ascii = true;
    for (char c : given)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // a password DOS kept with a letter outside ASCII is never UTF-8; one
    // that is was stored as typed, and only its own bytes open the file
    if (ascii || is_utf8(stored))
        return 0;
    for (int page : {437, 850}) {
        std::string bytes;
        if (to_codepage(given, page, bytes) && bytes == stored)
            return page;
    }
    return 0;
}
