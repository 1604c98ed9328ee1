// the file argument as on DOS: drive letters are real, `\` and `/` both
// separate (the directory keeps the user's spelling), UNC names work; names
// between UTF-8 and UTF-16; and the whole paths the system is given
#include "../host.h"
#include "wide.h"

#include <cctype>
#include <vector>
#include <windows.h>

std::wstring widen(const std::string &s, bool *ok)
{
    std::wstring w;
    w.reserve(s.size());
    if (ok)
        *ok = true;
    auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    auto cont = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    for (size_t i = 0; i < s.size();) {
        unsigned b = byte(i);
        unsigned long c;
        size_t n;
        if (b < 0x80) {
            c = b, n = 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            c = (b & 0x1F) << 6 | (byte(i + 1) & 0x3F), n = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2) &&
                   (b != 0xE0 || byte(i + 1) >= 0xA0)) {
            // surrogates (ED A0..BF) are let through: they are how a
            // Windows name with an unpaired one travels as bytes
            c = (b & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F), n = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3) &&
                   (b != 0xF0 || byte(i + 1) >= 0x90) && (b != 0xF4 || byte(i + 1) <= 0x8F)) {
            c = (b & 0x07UL) << 18 | (byte(i + 1) & 0x3FUL) << 12 | (byte(i + 2) & 0x3F) << 6 |
                (byte(i + 3) & 0x3F);
            n = 4;
        } else {
            if (ok)
                *ok = false;
            c = 0xFFFD, n = 1;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            w += static_cast<wchar_t>(0xD800 + (c >> 10));
            w += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            w += static_cast<wchar_t>(c);
        }
        i += n;
    }
    return w;
}

std::string narrow(const wchar_t *w, size_t n)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned long c = static_cast<unsigned short>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(w[++i]) - 0xDC00);
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | c >> 18);
            s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string narrow(const std::wstring &w)
{
    return narrow(w.data(), w.size());
}

static bool is_sep(char c)
{
    return c == '\\' || c == '/';
}

// the length of the part that stays a directory's own root: "C:", "C:\",
// "\", or "\\server\share\"; 0 when there is none
static size_t root_length(const std::string &a)
{
    if (a.size() >= 2 && is_sep(a[0]) && is_sep(a[1])) {
        // \\server\share: the share is the root, whatever follows it
        size_t server = a.find_first_of("\\/", 2);
        if (server == std::string::npos)
            return a.size();
        size_t share = a.find_first_of("\\/", server + 1);
        return share == std::string::npos ? a.size() : share + 1;
    }
    size_t n = 0;
    if (a.size() >= 2 && a[1] == ':' && isalpha(static_cast<unsigned char>(a[0])))
        n = 2;
    if (n < a.size() && is_sep(a[n]))
        ++n;
    return n;
}

// the separator that ended the directory in the user's argument
static char user_sep = '\\';

void fnsplit(const std::string &arg, std::string &dir, std::string &pattern)
{
    size_t root = root_length(arg);
    size_t cut = arg.find_last_of("\\/");
    if (cut == std::string::npos || cut < root) {
        // "C:*.TXT" searches the current directory of drive C
        dir = arg.substr(0, root);
        pattern = arg.substr(root);
    } else {
        // a separator ends the directory, except the root's own
        dir = arg.substr(0, cut + 1 == root ? root : cut);
        pattern = arg.substr(cut + 1);
        user_sep = arg[cut];
    }
}

std::string path_join(const std::string &dir, const std::string &name)
{
    // "C:" stands for that drive's current directory: "C:NAME" is in it
    if (dir.empty() || is_sep(dir.back()) || (dir.size() == 2 && dir[1] == ':'))
        return dir + name;
    // names are shown spelt as the user spelt the directory: "..\\src\\*"
    // gives "..\\src\\A.TXT", "../src/*" gives "../src/A.TXT"
    return dir + user_sep + name;
}

// the current directory, as "C:\dir" or "\\server\share\dir" (without
// a prefix of its own); "" when the system cannot tell
static std::wstring current_wide()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring w(n, L'\0');
    n = n == 0 ? 0 : GetCurrentDirectoryW(n, w.data());
    if (n == 0 || n >= w.size())
        return {};
    w.resize(n);
    if (w.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + w.substr(8);
    if (w.starts_with(L"\\\\?\\"))
        return w.substr(4);
    return w;
}

// the current directory of drive `d`, which the system keeps for each drive
static std::wstring drive_current(wchar_t d)
{
    const wchar_t drive[3] = {d, L':', L'\0'};
    DWORD n = GetFullPathNameW(drive, 0, nullptr, nullptr);
    std::wstring w(n, L'\0');
    n = n == 0 ? 0 : GetFullPathNameW(drive, n, w.data(), nullptr);
    if (n == 0 || n >= w.size())
        return std::wstring(drive) + L"\\";
    w.resize(n);
    return w;
}

// the length of an absolute path's root: "C:", or "\\server\share"
static size_t wide_root(const std::wstring &p)
{
    if (!p.starts_with(L"\\\\"))
        return 2;
    size_t server = p.find(L'\\', 2);
    size_t share = server == std::wstring::npos ? server : p.find(L'\\', server + 1);
    return share == std::wstring::npos ? p.size() : share;
}

std::wstring long_path(const std::string &path)
{
    std::wstring p = widen(path);
    // already what the system takes unparsed (or a device path)
    if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\"))
        return p;
    for (wchar_t &c : p)
        if (c == L'/')
            c = L'\\';
    bool drive = p.size() >= 2 && p[1] == L':' && p[0] < 0x80 && isalpha(p[0]);
    std::wstring full;
    if (p.starts_with(L"\\\\") || (drive && p.size() >= 3 && p[2] == L'\\')) {
        full = p;
    } else if (drive) {
        full = drive_current(p[0]) + L"\\" + p.substr(2);
    } else {
        std::wstring cwd = current_wide();
        if (cwd.empty())
            return p;  // the system's own parsing, then
        full = !p.empty() && p[0] == L'\\' ? cwd.substr(0, wide_root(cwd)) + p : cwd + L"\\" + p;
    }
    // what the system's parsing does, but for the device names: "." and
    // ".." resolved, a single dot ending a name dropped, and the trailing
    // dots and spaces of the last name
    size_t root = wide_root(full);
    std::vector<std::wstring> names;
    for (size_t i = root; i < full.size();) {
        size_t end = full.find(L'\\', i);
        if (end == std::wstring::npos)
            end = full.size();
        std::wstring n = full.substr(i, end - i);
        i = end + 1;
        if (n.empty() || n == L".")
            continue;
        if (n == L"..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        if (n.size() >= 2 && n.back() == L'.' && n[n.size() - 2] != L'.')
            n.pop_back();
        names.push_back(n);
    }
    if (!names.empty() && full.back() != L'\\') {
        std::wstring &last = names.back();
        while (!last.empty() && (last.back() == L'.' || last.back() == L' '))
            last.pop_back();
        if (last.empty())
            names.pop_back();
    }
    std::wstring out = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2, root - 2)
                                                : L"\\\\?\\" + full.substr(0, root);
    if (names.empty())
        out += L'\\';
    for (const auto &n : names)
        out += L'\\' + n;
    return out;
}
