// directory search over a listing taken once, in byte order of the names;
// the system lists everything ("*") and our own matcher picks, since the
// system's would also match the short 8.3 names
#include "../host.h"
#include "wide.h"

#include <algorithm>
#include <windows.h>

// A link (a reparse point) counts when it leads to a regular file: ask the
// file it leads to. 0: it does; 1: it is something else or leads nowhere;
// otherwise the error.
static DWORD link_target(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
                       e == ERROR_CANT_RESOLVE_FILENAME
                   ? 1
                   : e;
    }
    BY_HANDLE_FILE_INFORMATION info;
    DWORD r = 0;
    if (!GetFileInformationByHandle(h, &info))
        r = GetLastError();
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        r = 1;
    CloseHandle(h);
    return r;
}

int findfirst(const std::string &dir, const std::string &pattern, ffblk *f)
{
    f->found.clear();
    f->errors.clear();
    f->hidden.clear();
    f->folders.clear();
    f->next = 0;
    // the folder by its full name, which may pass 260 characters
    std::wstring where = long_path(dir);
    if (where.back() != L'\\')
        where += L'\\';
    WIN32_FIND_DATAW e;
    HANDLE d = FindFirstFileExW((where + L"*").c_str(), FindExInfoBasic, &e,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (d == INVALID_HANDLE_VALUE) {
        // a root without a single entry is an empty listing, not a failure
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            f->errors.emplace_back("", static_cast<int>(GetLastError()));
        return -1;
    }
    do {
        std::string n = narrow(e.cFileName, wcslen(e.cFileName));
        // hidden and system files are not the user's to take, nor are
        // names with a leading dot, which are hidden elsewhere
        if (n.empty() || n == "." || n == ".." || !wildmatch(pattern.c_str(), n.c_str()))
            continue;
        if ((e.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) || n[0] == '.') {
            f->hidden.push_back(std::move(n));
            continue;
        }
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            f->folders.push_back(std::move(n));
            continue;
        }
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            continue;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            DWORD r = link_target(where + e.cFileName);
            if (r == 1)
                continue;
            if (r != 0) {
                f->errors.emplace_back(n, static_cast<int>(r));
                continue;
            }
        }
        f->found.push_back(std::move(n));
    } while (FindNextFileW(d, &e));
    // the end of the listing, or a failure that must not pass for it
    if (GetLastError() != ERROR_NO_MORE_FILES)
        f->errors.emplace_back("", static_cast<int>(GetLastError()));
    FindClose(d);
    std::sort(f->found.begin(), f->found.end());
    return findnext(f) == 0 ? 0 : -1;
}

bool regular_file(const std::string &path)
{
    std::wstring w = long_path(path);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    return !(a & FILE_ATTRIBUTE_REPARSE_POINT) || link_target(w) == 0;
}
