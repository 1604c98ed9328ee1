// wildcards in the old manner, but over names of any length
#include "host.h"

#include <cstring>

static unsigned char fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// glob over [p, pe) and [n, ne); one backtrack point is enough for '*'
static bool match(const char *p, const char *pe, const char *n, const char *ne)
{
    const char *star = nullptr, *resume = nullptr;
    while (n < ne) {
        if (p < pe && *p == '*') {
            star = ++p;
            resume = n;
        } else if (p < pe && (*p == '?' || fold(*p) == fold(*n))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pe && *p == '*')
        ++p;
    return p == pe;
}

bool wildmatch(const char *pattern, const char *name)
{
    size_t pl = strlen(pattern), nl = strlen(name);
    if (match(pattern, pattern + pl, name, name + nl))
        return true;
    // "NAME.*" also stands for NAME without any extension
    if (pl >= 2 && pattern[pl - 2] == '.' && pattern[pl - 1] == '*' &&
        strchr(name, '.') == nullptr)
        return match(pattern, pattern + pl - 2, name, name + nl);
    return false;
}
