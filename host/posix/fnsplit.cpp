// the file argument: DOS habits (drive letters, backslashes) on one file system
#include "../host.h"

#include <cctype>

void fnsplit(const std::string &arg, std::string &dir, std::string &pattern)
{
    std::string a = arg;
    if (a.size() >= 2 && a[1] == ':' && isalpha(static_cast<unsigned char>(a[0])))
        a.erase(0, 2);
    size_t cut = a.find_last_of("/\\");
    if (cut == std::string::npos) {
        dir.clear();
        pattern = a;
        return;
    }
    dir = a.substr(0, cut);
    for (char &c : dir)
        if (c == '\\')
            c = '/';
    if (dir.empty())
        dir.assign(1, '/');  // the root keeps its separator
    pattern = a.substr(cut + 1);
}

std::string path_join(const std::string &dir, const std::string &name)
{
    return dir + (dir.back() == '/' ? "" : "/") + name;
}
