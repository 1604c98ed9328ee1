// hidden names of temporary outputs: ".NAME.qarvel-XXXXXX"
#include "tempname.h"

static const char marker[] = ".qarvel-";
static constexpr size_t MARK = sizeof marker - 1;
static constexpr size_t RANDOM = 6;
static constexpr size_t NAME_MAX_BYTES = 255;  // ext4, xfs, NTFS (in UTF-16 units, fewer)

std::string temp_for(const std::string &name, uint64_t &seed)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t keep = name.size();
    size_t room = NAME_MAX_BYTES - 1 - MARK - RANDOM;
    if (keep > room) {
        keep = room;
        // not in the middle of a UTF-8 character
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
    }
    std::string t(1, '.');
    t.append(name, 0, keep).append(marker);
    for (size_t i = 0; i < RANDOM; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        t += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    return t;
}

bool temp_output(const std::string &entry, std::string &name)
{
    if (entry.size() < MARK + RANDOM || entry[0] != '.')
        return false;
    size_t at = entry.size() - RANDOM - MARK;
    if (entry.compare(at, MARK, marker) != 0)
        return false;
    for (size_t i = entry.size() - RANDOM; i < entry.size(); ++i) {
        char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    // ".qarvel-XXXXXX" itself: at 0, the name is unknown
    name = at == 0 ? std::string() : entry.substr(1, at - 1);
    return true;
}
