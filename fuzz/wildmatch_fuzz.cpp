// The wildcard matcher against a plain recursive definition of it.
#include "host.h"

#include <cstring>
#include <string>


static bool same(char a, char b)
{
    auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return up(static_cast<unsigned char>(a)) == up(static_cast<unsigned char>(b));
}

static bool slow(const char *p, const char *n)
{
    if (*p == '\0')
        return *n == '\0';
    if (*p == '*')
        return slow(p + 1, n) || (*n != '\0' && slow(p, n + 1));
    if (*n == '\0')
        return false;
    return (*p == '?' || same(*p, *n)) && slow(p + 1, n + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // pattern NUL name; both short enough for the slow definition
    std::string s(reinterpret_cast<const char *>(data), size);
    size_t cut = s.find('\0');
    if (cut == std::string::npos || size > 64)
        return 0;
    std::string pattern = s.substr(0, cut), name = s.substr(cut + 1);
    if (name.find('\0') != std::string::npos)
        return 0;
    bool want = slow(pattern.c_str(), name.c_str());
    if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string::npos)
        want = want || slow(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    if (wildmatch(pattern.c_str(), name.c_str()) != want)
        __builtin_trap();
    return 0;
}
