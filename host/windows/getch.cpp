// one key without echo from the console, or one byte of standard input
#include "../host.h"

#include <windows.h>

static int read_error = 0;

int getch_error()
{
    return read_error;
}

static int readbyte(HANDLE in)
{
    unsigned char c;
    DWORD n = 0;
    // a closed pipe is the end of input; any other failure is no end
    if (!ReadFile(in, &c, 1, &n, nullptr)) {
        DWORD e = GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
            return NO_ANSWER;
        read_error = static_cast<int>(e);
        return KEY_UNREAD;
    }
    return n == 1 ? c : NO_ANSWER;
}

// Without a console the answers come from a pipe or a file, a line or a
// byte each: the line end after a "y" is no answer to the next prompt.
static int piped_answer(HANDLE in)
{
    int c;
    while ((c = readbyte(in)) == '\n' || c == '\r')
        ;
    return c;
}

// Keys that only change another key (Shift for a capital Y, say) are no
// answer: the key they change is.
static bool modifier(WORD vk)
{
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: case VK_APPS:
        return true;
    default:
        return false;
    }
}

int getch()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return NO_ANSWER;
    if (!GetConsoleMode(in, &mode))
        return piped_answer(in);
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputW(in, &r, 1, &n)) {
            read_error = static_cast<int>(GetLastError());
            return KEY_UNREAD;
        }
        if (n != 1 || r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown ||
            modifier(r.Event.KeyEvent.wVirtualKeyCode))
            continue;
        wchar_t c = r.Event.KeyEvent.uChar.UnicodeChar;
        // an arrow or a function key has no character: one key that keeps,
        // as the escape sequence it sends elsewhere
        return c != 0 ? static_cast<int>(c) : 0x1B;
    }
}

void flush_keys()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode))
        FlushConsoleInputBuffer(in);
}

void prompt_again(int, const char *)
{
    // a Windows console does not stop a program at the prompt: nothing to
    // show again
}

void getch_restore()
{
    // the console's modes are never changed: ReadConsoleInputW reads keys
    // without echo and without waiting for Enter as they are
}
