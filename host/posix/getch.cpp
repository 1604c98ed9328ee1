// one key without echo; the terminal is put back however the read ends
#include "../host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

static struct termios saved, raw;
static volatile sig_atomic_t changed = 0;

// the question getch answers, shown again after a stop; set by the main
// thread with the stop signals blocked
static char again_text[1024];
static int again_fd = 1;

void prompt_again(int fd, const char *text)
{
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigaddset(&stops, SIGTTIN);
    sigaddset(&stops, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stops, &old);
    size_t n = strlen(text);
    if (n >= sizeof again_text)
        n = sizeof again_text - 1;
    memcpy(again_text, text, n);
    again_text[n] = '\0';
    again_fd = fd;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void getch_restore()
{
    if (changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        changed = 0;
    }
}

// Ctrl-Z at the prompt: give the shell its terminal back while we are
// stopped, and take the single-key mode up again when we continue
static void on_stop(int sig)
{
    int saved_errno = errno;
    bool was = changed;
    if (was)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);  // stops here until continued
    sigprocmask(SIG_BLOCK, &s, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    if (was)
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // the shell has used the screen meanwhile: ask again
    ssize_t r = write(again_fd, again_text, strlen(again_text));
    (void)r;
    errno = saved_errno;
}

static int read_error = 0;

int getch_error()
{
    return read_error;
}

static int readbyte()
{
    unsigned char c;
    ssize_t n;
    do
        n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        read_error = errno;
    return n == 1 ? c : n == 0 ? NO_ANSWER : KEY_UNREAD;
}

// Without a terminal the answers come from a pipe or a file, a line or a
// byte each: "yes |" and "printf yy" say yes to every prompt, and the line
// end after "echo y" is no answer to the next one.
static int piped_answer()
{
    int c;
    while ((c = readbyte()) == '\n' || c == '\r')
        ;
    return c;
}

// the rest of an escape sequence (arrow and function keys send several
// bytes at once), so that it answers one prompt, not several
static void drain_escape()
{
    struct termios brief = raw;
    brief.c_cc[VMIN] = 0;
    brief.c_cc[VTIME] = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &brief) != 0)
        return;
    int c = readbyte();
    if (c == '[') {
        while ((c = readbyte()) >= 0 && !(c >= 0x40 && c <= 0x7E))
            ;
    } else if (c == 'O') {
        readbyte();
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void flush_keys()
{
    if (isatty(STDIN_FILENO))
        tcflush(STDIN_FILENO, TCIFLUSH);
}

int getch()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
        return piped_answer();
    raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // block the signals that end us while the terminal and the flag disagree
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    struct sigaction stop {}, old_stop {};
    stop.sa_handler = on_stop;
    sigfillset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    bool own_stop = sigaction(SIGTSTP, nullptr, &old_stop) == 0 && old_stop.sa_handler == SIG_DFL &&
                    sigaction(SIGTSTP, &stop, nullptr) == 0;
    // keys typed after the question was shown, while the terminal was still
    // in line mode, are kept: the switch makes them readable
    changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int c = readbyte();
    if (c == 0x1B)
        drain_escape();
    sigprocmask(SIG_BLOCK, &all, &old);
    getch_restore();
    if (own_stop)
        sigaction(SIGTSTP, &old_stop, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return c;
}
