// directory search over a listing taken once, in byte order of the names
#include "host.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

int findfirst(const std::string &dir, const std::string &pattern, ffblk *f)
{
    f->found.clear();
    f->next = 0;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return -1;
    std::string path;
    while (dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' || !wildmatch(pattern.c_str(), n))
            continue;
        // a link counts when it leads to a regular file
        struct stat st;
        if (fstatat(dirfd(d), n, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        f->found.emplace_back(n, static_cast<int64_t>(st.st_size));
    }
    closedir(d);
    std::sort(f->found.begin(), f->found.end());
    return findnext(f) == 0 ? 0 : -1;
}

int findnext(ffblk *f)
{
    if (f->next >= f->found.size())
        return 1;
    f->ff_name = f->found[f->next].first;
    f->ff_fsize = f->found[f->next].second;
    ++f->next;
    return 0;
}
