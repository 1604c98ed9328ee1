// directory search over a listing taken once, in byte order of the names
#include "../host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

int findfirst(const std::string &dir, const std::string &pattern, ffblk *f)
{
    f->found.clear();
    f->errors.clear();
    f->hidden.clear();
    f->folders.clear();
    f->next = 0;
    const char *where = dir.empty() ? "." : dir.c_str();
    DIR *d = opendir(where);
    if (d == nullptr) {
        f->errors.emplace_back("", errno);
        return -1;
    }
    for (;;) {
        errno = 0;
        dirent *e = readdir(d);
        if (e == nullptr) {
            // the end of the listing, or a failure that must not pass for it
            if (errno != 0)
                f->errors.emplace_back("", errno);
            break;
        }
        const char *n = e->d_name;
        if (!wildmatch(pattern.c_str(), n))
            continue;
        if (n[0] == '.') {
            if (strcmp(n, ".") != 0 && strcmp(n, "..") != 0)
                f->hidden.emplace_back(n);
            continue;
        }
        // a link counts when it leads to a regular file; a dangling link or
        // a loop of links is simply not one
        struct stat st;
        if (fstatat(dirfd(d), n, &st, 0) != 0) {
            if (errno != ENOENT && errno != ELOOP)
                f->errors.emplace_back(n, errno);
            continue;
        }
        if (S_ISREG(st.st_mode))
            f->found.emplace_back(n);
        else if (S_ISDIR(st.st_mode))
            f->folders.emplace_back(n);
    }
    closedir(d);
    std::sort(f->found.begin(), f->found.end());
    return findnext(f) == 0 ? 0 : -1;
}

bool regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
