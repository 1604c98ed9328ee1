// one key without echo; the terminal is put back however the read ends
#include "host.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

static struct termios saved;
static volatile sig_atomic_t changed = 0;

void getch_restore()
{
    if (changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        changed = 0;
    }
}

static int readbyte()
{
    unsigned char c;
    ssize_t n;
    do
        n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : 'n';  // no answer keeps the existing file
}

int getch()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
        return readbyte();
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // block the signals that end us while the terminal and the flag disagree
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int c = readbyte();
    sigprocmask(SIG_BLOCK, &all, &old);
    getch_restore();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return c;
}
