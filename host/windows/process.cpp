// the process on Windows: arguments in UTF-8, text on the console in UTF-16,
// console events that end a run cleanly, the clock and the system's words for an
// error
#include "../host.h"
#include "wide.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

static volatile LONG progress_showing = 0;

// whether standard output and standard error are consoles; they stay
// what they were when we started
static int console_fd[3] = {-1, -1, -1};

static bool is_console(int fd)
{
    if (console_fd[fd] < 0)
        console_fd[fd] = is_terminal(fd) ? 1 : 0;
    return console_fd[fd] == 1;
}

// A console shows UTF-16 as it is, whatever its code page; UTF-8 bytes
// written to it come out right only with code page 65001 and only where
// no write splits a character. Returns how much was written: less than
// `n` when the console refused the rest.
static size_t write_wide(HANDLE h, const wchar_t *w, size_t n)
{
    size_t done = 0;
    while (done < n) {
        size_t part = n - done > 8192 ? 8192 : n - done;
        // a pair of surrogates goes in one piece
        if (part < n - done && w[done + part - 1] >= 0xD800 && w[done + part - 1] <= 0xDBFF)
            --part;
        DWORD wrote = 0;
        if (!WriteConsoleW(h, w + done, static_cast<DWORD>(part), &wrote, nullptr) || wrote == 0)
            break;
        done += wrote;
    }
    return done;
}

void console_write(int fd, const std::string &text)
{
    FILE *f = fd == 2 ? stderr : stdout;
    // what went to standard output before comes first, also where both
    // share a pipe
    if (fd == 2)
        fflush(stdout);
    if (is_console(fd)) {
        fflush(f);
        std::wstring w = widen(text);
        size_t done = write_wide(GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE),
                                 w.data(), w.size());
        if (done == w.size())
            return;
        // the console refused: what is left as bytes, where a failure is seen
        std::string rest = narrow(w.data() + done, w.size() - done);
        fwrite(rest.data(), 1, rest.size(), f);
        return;
    }
    fwrite(text.data(), 1, text.size(), f);
}

// on the console event's thread: no heap, no C runtime
static void say(const char *s)
{
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    int len = static_cast<int>(strlen(s));
    if (console_fd[2] == 1) {
        wchar_t w[1100];
        int n = MultiByteToWideChar(CP_UTF8, 0, s, len, w, 1100);
        // a part shown is not shown again
        if (n > 0 && write_wide(h, w, static_cast<size_t>(n)) > 0)
            return;
    }
    DWORD n;
    WriteFile(h, s, static_cast<DWORD>(len), &n, nullptr);
}

// the line the clean-up says; the handler runs on a thread of its own
static char note_text[1024];
static SRWLOCK note_lock = SRWLOCK_INIT;

void signal_note(const char *text)
{
    AcquireSRWLockExclusive(&note_lock);
    size_t n = strlen(text);
    if (n >= sizeof note_text)
        n = sizeof note_text - 1;
    memcpy(note_text, text, n);
    note_text[n] = '\0';
    ReleaseSRWLockExclusive(&note_lock);
}

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down. This
// runs on a thread of its own while the main thread goes on: the lock,
// held until the end, keeps the main thread from putting the temporary file
// in place meanwhile, and the process ends here without running the C
// runtime's exit code, whose locks a thread stopped anywhere may hold.
static BOOL WINAPI on_event(DWORD)
{
    temp_lock();
    bool removed = temp_remove_now();
    if (progress_showing)
        say("\r    \r");
    AcquireSRWLockShared(&note_lock);
    say(note_text);
    ReleaseSRWLockShared(&note_lock);
    if (!removed) {
        say("Cannot remove temporary file ");
        say(temp_now());
        say("\n");
    }
    // the status the system's own handling of Ctrl-C gives, so that a
    // calling script sees an interrupted run
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void host_start(int &argc, char **&argv)
{
    // the arguments as the user typed them, in UTF-8 whatever the code page;
    // kept for the whole run
    static std::vector<std::string> args;
    static std::vector<char *> ptrs;
    int n = 0;
    if (LPWSTR *w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i)
            args.push_back(narrow(w[i], wcslen(w[i])));
        LocalFree(w);
        // our name as one types it: "qarvel", not "qarvel.exe"
        if (!args.empty() && args[0].size() > 4) {
            std::string ext = args[0].substr(args[0].size() - 4);
            for (char &c : ext)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (ext == ".exe")
                args[0].resize(args[0].size() - 4);
        }
        for (auto &a : args)
            ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        argc = n;
        argv = ptrs.data();
    }
    // known before a console event can ask on its own thread
    is_console(1);
    is_console(2);
    // the same bytes on every system: a console shows "\n" as a new line
    // and reading programs take it as one
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // This C runtime has no line buffering (_IOLBF buffers whole blocks):
    // unbuffered, every line reaches a log or the console at once, and a
    // console event that ends the run loses none. Standard error too: the
    // runtime buffers it whole when it is no console, and what both send
    // to one pipe would come out of order
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    // a drive without a medium is an error to report, not a dialog box
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // a process started with Ctrl-C ignored is never told of it: it stays
    // ignored, as the user wanted
    SetConsoleCtrlHandler(on_event, TRUE);
}

bool is_terminal(int fd)
{
    static const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (fd < 0 || fd > 2)
        return false;
    HANDLE h = GetStdHandle(which[fd]);
    DWORD mode;
    // NUL is a character device too, but no console
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
           GetConsoleMode(h, &mode);
}

int64_t clock_ms()
{
    return static_cast<int64_t>(GetTickCount64());
}

void progress_live(bool live)
{
    InterlockedExchange(&progress_showing, live ? 1 : 0);
}

std::string error_text(int err)
{
    wchar_t *text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(err), 0,
                             reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        // the reasons this host gives of its own, where a system lacks words
        if (err == ERROR_DIRECTORY_NOT_SUPPORTED)
            return "it is a folder";
        if (err == ERROR_FILE_READ_ONLY)
            return "the file is read-only";
        return "error " + std::to_string(static_cast<DWORD>(err));
    }
    std::string s = narrow(text, n);
    LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::thread start_thread(std::function<void()> work)
{
    // Ctrl-C and its kin come on a thread of the system's own: nothing to
    // keep away from this one
    try {
        return std::thread(std::move(work));
    } catch (const std::exception &) {
        return {};
    }
}

std::string current_dir()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::wstring w(n, L'\0');
    n = GetCurrentDirectoryW(n, w.data());
    if (n == 0 || n >= w.size())
        return {};
    w.resize(n);
    return narrow(w);
}
