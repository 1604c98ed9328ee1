// The wildcard matcher against a plain recursive definition of it.
#include "host.h"

#include <cstring>
#include <string>
#include <vector>


static bool same(char a, char b)
{
    auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return up(static_cast<unsigned char>(a)) == up(static_cast<unsigned char>(b));
}

// the definition as a table: m[i][j] = pattern from i matches name from j
static bool slow(const std::string &p, const std::string &n)
{
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(n.size() + 1, 0));
    m[p.size()][n.size()] = 1;
    for (size_t i = p.size(); i-- > 0;)
        for (size_t j = n.size() + 1; j-- > 0;) {
            if (p[i] == '*')
                m[i][j] = m[i + 1][j] || (j < n.size() && m[i][j + 1]);
            else
                m[i][j] = j < n.size() && (p[i] == '?' || same(p[i], n[j])) && m[i + 1][j + 1];
        }
    return m[0][0];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // pattern NUL name
    std::string s(reinterpret_cast<const char *>(data), size);
    size_t cut = s.find('\0');
    if (cut == std::string::npos || size > 512)
        return 0;
    std::string pattern = s.substr(0, cut), name = s.substr(cut + 1);
    if (name.find('\0') != std::string::npos)
        return 0;
    bool want = slow(pattern, name);
    if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string::npos)
        want = want || slow(pattern.substr(0, pattern.size() - 2), name);
    if (wildmatch(pattern.c_str(), name.c_str()) != want)
        __builtin_trap();
    return 0;
}
