// files on Windows: checked transfers on raw handles, the input, and the
// temporary output that is renamed into place whole or removed
#include "../host.h"
#include "../codepage.h"
#include "../tempname.h"
#include "wide.h"

#include <cstring>
#include <windows.h>

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

static HANDLE handle(const stream &s)
{
    return reinterpret_cast<HANDLE>(s.fd);
}

// one transfer is at most this much: the system counts in 32 bits
static constexpr size_t MOST = 1u << 30;

long stream::read(void *p, size_t n)
{
    auto *at = static_cast<unsigned char *>(p);
    size_t got = 0;
    while (got < n) {
        DWORD r = 0;
        DWORD want = static_cast<DWORD>(n - got < MOST ? n - got : MOST);
        if (!ReadFile(handle(*this), at + got, want, &r, nullptr)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE)
                break;
            err = static_cast<int>(e);
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return static_cast<long>(got);
}

bool stream::write(const void *p, size_t n)
{
    const auto *at = static_cast<const unsigned char *>(p);
    while (n > 0) {
        DWORD w = 0;
        DWORD want = static_cast<DWORD>(n < MOST ? n : MOST);
        if (!WriteFile(handle(*this), at, want, &w, nullptr) || w == 0) {
            err = w == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT
                                                            : static_cast<int>(GetLastError());
            return false;
        }
        at += w;
        n -= w;
    }
    return true;
}

bool stream::close()
{
    if (fd < 0)
        return true;
    bool ok = CloseHandle(handle(*this));
    fd = -1;
    if (!ok)
        err = static_cast<int>(GetLastError());
    return ok;
}

int open_input(stream &s, const std::string &path, int64_t &size)
{
    // others may go on using the file; a change while we read it shows as a
    // length that differs from the one found here
    HANDLE h = CreateFileW(long_path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    s.fd = reinterpret_cast<intptr_t>(h);
    // a device (CON, NUL, a port) is no file to encrypt
    DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK)
        return type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR
                   ? static_cast<int>(GetLastError())
                   : NOT_REGULAR;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER n;
    if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &n))
        return static_cast<int>(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return NOT_REGULAR;
    size = n.QuadPart;
    return 0;
}

static bool absent(DWORD e)
{
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

int entry_exists(const std::string &name, int &err)
{
    // any entry counts, even one we cannot read: it is still somebody's
    // file; and an error other than "not found" is no proof of absence
    err = 0;
    if (GetFileAttributesW(long_path(name).c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    if (absent(GetLastError()))
        return 0;
    err = static_cast<int>(GetLastError());
    return 1;
}

bool same_file(const stream &s, const std::string &name)
{
    if (!s.is_open())
        return false;
    HANDLE h = CreateFileW(long_path(name).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(handle(s), &a) && GetFileInformationByHandle(h, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(h);
    return same;
}

bool name_fits(const std::string &name)
{
    return widen(name).size() <= 255;  // a name is at most 255 UTF-16 units
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (the digits ¹ ² ³ too) name devices
// in every folder, with any extension and any case, spaces before the
// extension: "aux.txt" and "aux .txt" are AUX
static bool device_name(const std::string &name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char &c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    std::string digit = base.substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// the name with `_` after its base when the system would take it for a
// device: "aux_.txt" is an ordinary file
static std::string not_a_device(const std::string &name)
{
    if (!device_name(name))
        return name;
    size_t dot = name.find('.');
    return dot == std::string::npos ? name + "_" : name.substr(0, dot) + "_" + name.substr(dot);
}

// A name is at most 255 UTF-16 units: the longer of its base and its
// extension gives up what is too much, so that a short extension stays.
static std::string fitted(const std::string &name)
{
    std::wstring w = widen(name);
    if (w.size() <= 255)
        return name;
    size_t dot = w.rfind(L'.');
    std::wstring base = w.substr(0, dot), ext = dot == std::wstring::npos ? L"" : w.substr(dot);
    std::wstring &cut = ext.size() > base.size() ? ext : base;
    size_t excess = w.size() - 255;
    size_t keep = cut.size() > excess ? cut.size() - excess : 0;
    // a pair of surrogates stays whole
    if (keep > 0 && cut[keep - 1] >= 0xD800 && cut[keep - 1] <= 0xDBFF)
        --keep;
    cut.resize(keep);
    // nor may the shorter name end in a dot or a space
    std::wstring fit = base + ext;
    if (!fit.empty() && (fit.back() == L'.' || fit.back() == L' '))
        fit.back() = L'_';
    return narrow(fit);
}

std::string output_name(const std::string &name)
{
    return not_a_device(name);
}

std::string restored_name(const std::string &stored)
{
    // a name that is no UTF-8 was made on DOS, in its first code page
    std::string name = is_utf8(stored) ? stored : from_codepage(stored, 437);
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || strchr("<>:\"/\\|?*", c) != nullptr)
            c = '_';
    // the system would drop a last dot or space, and the name with it
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.back() = '_';
    return fitted(not_a_device(name));
}

int writable(const std::string &name)
{
    std::wstring w = long_path(name);
    DWORD attr = GetFileAttributesW(w.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        return absent(GetLastError()) ? 0 : static_cast<int>(GetLastError());
    if (attr & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_DIRECTORY_NOT_SUPPORTED;
    if (attr & FILE_ATTRIBUTE_READONLY)
        return ERROR_FILE_READ_ONLY;
    // what an open for writing would refuse (the file's permissions, a
    // program that holds it), we refuse before the work; the open changes
    // nothing
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    CloseHandle(h);
    return 0;
}

// ---- the temporary output ------------------------------------------------

// The name is written only under the lock, and the handle is opened with
// FILE_SHARE_DELETE: a console event's handler, on a thread of its own,
// deletes the file by name while the main thread still holds it open, and
// the file goes with the process's last handle. (A file opened to be
// deleted on close would also go if the process were killed, but keeping
// it would then depend on clearing that flag, which not every file system
// allows: a failure there would delete the finished output.)
// One output at a time is ever in hand here: each is flushed and moved
// into place before the next is made (batch_size() is 1).
static SRWLOCK lock = SRWLOCK_INIT;
static char tmp_name[256];
static wchar_t tmp_wide[32768];  // the longest path the system takes
static bool tmp_live = false;

void temp_lock()
{
    AcquireSRWLockExclusive(&lock);
}

void temp_unlock()
{
    ReleaseSRWLockExclusive(&lock);
}

bool temp_remove_now()
{
    return !tmp_live || DeleteFileW(tmp_wide) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

const char *temp_now()
{
    return tmp_name;
}

std::string temp_name(const stream &s)
{
    return s.temp >= 0 ? tmp_name : "";
}

int create_temp(stream &s, const std::string &name)
{
    static uint64_t seed = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
    DWORD e = ERROR_FILE_EXISTS;
    for (int tries = 0; tries < 100 && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS);
         ++tries) {
        std::string n = temp_for(name, seed);
        std::wstring w = long_path(n);
        if (w.size() >= sizeof tmp_wide / sizeof tmp_wide[0])
            return ERROR_FILENAME_EXCED_RANGE;
        temp_lock();
        memcpy(tmp_name, n.c_str(), n.size() + 1);
        memcpy(tmp_wide, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
        HANDLE h = CreateFileW(tmp_wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        // a create reported as failed may still have made the file: it is
        // ours to remove, since the name was free a moment ago
        tmp_live = e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS;
        if (tmp_live)
            s.temp = 0;
        if (e == 0)
            s.fd = reinterpret_cast<intptr_t>(h);
        temp_unlock();
    }
    return static_cast<int>(e);
}

int copy_mode(stream &, const std::string &)
{
    // a file here takes its permissions from its folder, as the one it
    // replaces did; a read-only one was refused before the work
    return 0;
}

int sync_file(stream &s)
{
    return FlushFileBuffers(handle(s)) ? 0 : static_cast<int>(GetLastError());
}

int batch_size()
{
    return 1;  // each output is flushed before it moves
}

// the temporary file moves to `name`; the move itself is written through,
// so that the name is on the disk when the call returns
static int move_temp(const std::string &name, DWORD flags)
{
    temp_lock();
    bool ok = MoveFileExW(tmp_wide, long_path(name).c_str(), flags | MOVEFILE_WRITE_THROUGH);
    int err = ok ? 0 : static_cast<int>(GetLastError());
    if (ok)
        tmp_live = false;
    temp_unlock();
    return err;
}

int place_new(stream &, const std::string &name)
{
    // without MOVEFILE_REPLACE_EXISTING a file that took the name
    // meanwhile stays as it is
    int err = move_temp(name, 0);
    return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? NAME_TAKEN : err;
}

int place_over(stream &, const std::string &name)
{
    return move_temp(name, MOVEFILE_REPLACE_EXISTING);
}

int discard_temp(stream &s)
{
    temp_lock();
    s.close();
    int err = 0;
    if (!temp_remove_now())
        err = static_cast<int>(GetLastError());
    tmp_live = false;
    s.temp = -1;
    temp_unlock();
    return err;
}

int remove_file(const std::string &name)
{
    return DeleteFileW(long_path(name).c_str()) ? 0 : static_cast<int>(GetLastError());
}

int sync_outputs()
{
    // every output was flushed, and its move written through, on the way
    return 0;
}

std::vector<std::pair<std::string, std::string>> leftover_temps()
{
    std::vector<std::pair<std::string, std::string>> found;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(long_path(".*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::string entry = narrow(d.cFileName), output;
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && temp_output(entry, output) &&
            !(tmp_live && entry == tmp_name))
            found.emplace_back(entry, output);
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return found;
}

int sync_placed(const std::string &)
{
    return 0;  // each move was written through
}
