// a password typed on DOS, kept in its code page rather than in UTF-8
#include "codepage.h"

int dos_password(const std::string &given, const std::string &stored)
{
    bool ascii = true;
    for (char c : given)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return 0;
    for (int page : {437, 850}) {
        std::string bytes;
        if (to_codepage(given, page, bytes) && bytes == stored)
            return page;
    }
    return 0;
}
