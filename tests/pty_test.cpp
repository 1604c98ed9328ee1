// On a real terminal: the overwrite prompt takes one key without echo and
// only a yes replaces, the terminal is put back however the run ends,
// progress goes to the terminal on standard error, and the password is gone
// from the process list before the program first waits.
#include "harness.h"
#include "launcher/windows.h"
#include "launcher/emulated.h"
#include "core.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20);

// Runs a program as the foreground job of a small shell on a terminal of
// its own, as a user would: Ctrl-Z really stops it, the test hears from the
// shell when the job stops or ends, and learns what was typed but never
// read (what the real shell would read next).
class terminal {
public:
    pid_t pid = -1;       ///< the program
    std::string seen;     ///< everything the terminal showed
    std::string unread;   ///< typed and never read, once finish() returns
    termios before{};     ///< the modes the program started with

    /// `out` >= 0: the program's standard output goes there instead.
    terminal(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
             int out = -1)
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("socketpair");
        shell = forkpty(&master, nullptr, nullptr, nullptr);
        if (shell < 0)
            throw std::runtime_error("forkpty");
        if (shell == 0) {
            close(sv[0]);
            run_shell(sv[1], prog, args, cwd, out);
        }
        close(sv[1]);
        sock = sv[0];
        // the modes before the program starts: it may not start until then
        tcgetattr(master, &before);
        if (send(sock, "g", 1, MSG_NOSIGNAL) != 1)
            throw std::runtime_error("the shell went away");
        if (!next_int(pid))
            throw std::runtime_error("the shell did not start the program");
    }
    ~terminal()
    {
        if (!ended && pid > 0)
            kill(pid, SIGKILL);
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
        close(master);
        close(sock);
    }
    /// Reads until `text` has been shown at or after offset `from` of what
    /// the terminal showed (true), or the terminal closes or the patience
    /// runs out.
    bool wait_for(const std::string &text, size_t from = 0)
    {
        auto end = clock_type::now() + patience;
        while (seen.find(text, from) == std::string::npos)
            if (!pump() || clock_type::now() > end)
                return false;
        return true;
    }
    /// Waits until the terminal is in single-key mode: no echo, no lines.
    bool wait_raw()
    {
        auto end = clock_type::now() + patience;
        while (now().c_lflag & (ECHO | ICANON)) {
            if (clock_type::now() > end)
                return false;
            pump(1);
        }
        return true;
    }
    termios now() const
    {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    void type(const std::string &keys)
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    /// The wait status of the program's next stop or its end; -1 if none comes.
    int next_state()
    {
        int st = -1;
        return next_int(st) ? st : -1;
    }
    /// Continues a stopped program, as `fg` does.
    void resume()
    {
        char c = 'c';
        send(sock, &c, 1, MSG_NOSIGNAL);
    }
    /// Waits for the end (killing a program that hangs) and returns its wait status.
    int finish()
    {
        int st = next_state();
        if (st == -1) {
            ADD_FAILURE() << "the program did not end; the terminal showed: " << seen;
            kill(pid, SIGKILL);
            st = next_state();
        }
        ended = true;
        int n = 0;
        if (next_int(n)) {
            auto end = clock_type::now() + patience;
            while (static_cast<int>(got.size()) < n && clock_type::now() < end && pump())
                ;
            unread = got.substr(0, static_cast<size_t>(n));
        }
        auto end = clock_type::now() + patience;
        while (pump() && clock_type::now() < end)  // to the end of what the terminal shows
            ;
        return st;
    }

private:
    int master = -1, sock = -1;
    pid_t shell = -1;
    bool ended = false;
    bool closed = false, sock_closed = false;
    std::string got;  // from the shell, not yet taken

    // one round of reading, both from the terminal and from the shell;
    // false once both are closed
    bool pump(int ms = 100)
    {
        pollfd p[2] = {{closed ? -1 : master, POLLIN, 0}, {sock, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0)
            return !closed;
        char chunk[65536];
        if (p[0].revents) {
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0)
                seen.append(chunk, static_cast<size_t>(n));
            else
                closed = true;
        }
        if (p[1].revents) {
            ssize_t n = read(sock, chunk, sizeof chunk);
            if (n > 0)
                got.append(chunk, static_cast<size_t>(n));
            else
                sock_closed = true;
        }
        return !closed || !sock_closed;
    }

    bool next_int(int &v)
    {
        auto end = clock_type::now() + patience;
        while (got.size() < sizeof v) {
            if (clock_type::now() > end || (sock_closed && got.size() < sizeof v))
                return false;
            pump();
        }
        memcpy(&v, got.data(), sizeof v);
        got.erase(0, sizeof v);
        return true;
    }

    [[noreturn]] static void run_shell(int sock, const std::string &prog,
                                       const std::vector<std::string> &args, const std::string &cwd,
                                       int out)
    {
        child_defaults();
        auto tell = [sock](int v) {
            if (send(sock, &v, sizeof v, MSG_NOSIGNAL) != sizeof v)
                _exit(1);
        };
        char go;
        if (recv(sock, &go, 1, 0) != 1)
            _exit(1);
        pid_t job = fork();
        if (job == 0) {
            // a process group of its own in the foreground, as a shell does
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            child_defaults();
            if (out >= 0)
                dup2(out, STDOUT_FILENO);
            exec_in(cwd, prog, args);
        }
        setpgid(job, job);
        signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the job
        tell(job);
        for (;;) {
            int st = 0;
            if (waitpid(job, &st, WUNTRACED) < 0)
                _exit(1);
            tell(st);
            if (!WIFSTOPPED(st))
                break;
            char c;
            if (recv(sock, &c, 1, 0) != 1) {
                kill(job, SIGKILL);
                _exit(1);
            }
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        // what is left for the next reader, read without waiting; the modes
        // the job left are put back for the test to see
        tcsetpgrp(STDIN_FILENO, getpgrp());
        termios left{}, peek{};
        tcgetattr(STDIN_FILENO, &left);
        peek = left;
        peek.c_lflag &= ~(ICANON | ECHO);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &peek);
        char rest[256];
        ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
        tcsetattr(STDIN_FILENO, TCSANOW, &left);
        n = n < 0 ? 0 : n;
        tell(static_cast<int>(n));
        send(sock, rest, static_cast<size_t>(n), MSG_NOSIGNAL);
        _exit(0);
    }
};

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string cmdline(pid_t pid)
{
    return read_file("/proc/" + std::to_string(pid) + "/cmdline");
}

// the command line as the process list should show it: the password's
// place all zero bytes, its length unchanged
std::string blanked(const std::string &prog, const std::string &files, const std::string &pwd)
{
    return prog + '\0' + files + '\0' + std::string(pwd.size(), '\0') + '\0';
}

// what the last line of the terminal shows, and where the cursor stands in it
struct screen_line {
    std::string text;
    size_t col = 0;
};

screen_line last_line(const std::string &shown)
{
    screen_line l;
    for (size_t i = 0; i < shown.size(); ++i) {
        char c = shown[i];
        if (c == '\n') {
            l = {};
        } else if (c == '\r') {
            l.col = 0;
        } else if (c == '\b') {
            l.col -= l.col > 0;
        } else if (c == '\x1b' && shown.compare(i, 3, "\x1b[K") == 0) {
            l.text.resize(std::min(l.text.size(), l.col));  // erase to the end of the line
            i += 2;
        } else {
            if (l.col >= l.text.size())
                l.text.resize(l.col + 1, ' ');
            l.text[l.col++] = c;
        }
    }
    return l;
}

size_t encrypted_size(size_t plain)
{
    return HEADER_SIZE + 2 * ((plain + 3) / 4 * 4);
}

const std::string pwd = "hunter22";

}  // namespace

// Each case in a directory of its own with files whose outputs exist, so
// that the program asks once for each of them.
class Asking : public scratch {
protected:
    std::string prog, sub;

    /// Inputs BASE.TXT (qarvel) or BASE.QVL (qarlis) in `where`, each output
    /// already there as "older BASE".
    void prepare(const std::string &program, const std::string &where,
                 const std::vector<std::string> &bases)
    {
        prog = program;
        sub = where;
        mkdir(path(sub).c_str(), 0755);
        for (const auto &b : bases) {
            input(sub + "/" + b + ".TXT", plain(b));
            if (prog == qarlis) {
                ASSERT_EQ(run(qarvel, {b + ".TXT", pwd}, path(sub)).status, 0);
                inputs[sub + "/" + b + ".QVL"] = read_file(path(sub + "/" + b + ".QVL"));
                inputs.erase(sub + "/" + b + ".TXT");
            }
            write_file(out(b), "older " + b);
        }
    }
    std::string plain(const std::string &b) const { return "plain " + b; }
    std::vector<std::string> args() const { return {prog == qarvel ? "*.TXT" : "*.QVL", pwd}; }
    std::string out(const std::string &b) const
    {
        return path(sub + "/" + b + (prog == qarvel ? ".QVL" : ".TXT"));
    }
    std::string prompt(const std::string &b) const
    {
        return prog == qarvel ? "file (" + b + ".QVL) already exist ! overwrite y/n\r"
                              : " File (" + b + ".TXT) already exist ! overwrite y/n\r";
    }
    /// "kept" or "replaced", or what else became of the output.
    std::string outcome(const std::string &b) const
    {
        std::string now = read_file(out(b));
        if (now == "older " + b)
            return "kept";
        if (prog == qarlis ? now == plain(b) : now.size() == encrypted_size(plain(b).size()))
            return "replaced";
        return "changed to \"" + now + "\"";
    }
    static std::string name_of(const std::string &p) { return p == qarvel ? "qarvel" : "qarlis"; }
};

TEST_F(Asking, OnATerminalOnlyYesReplaces)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    struct {
        std::string keys, what;
        bool replace;
    } cases[] = {
        {"y", "y", true},
        {"Y", "Y", true},
        {"n", "n", false},
        {"N", "N", false},
        {"\r", "Enter", false},
        {"\x1b", "Esc", false},
        {"\x04", "Ctrl-D", false},
        {"x", "another key", false},
        {"\x1b[A", "Up arrow", false},
        {"\x1b[15~", "F5", false},
        {"\x1bOP", "F1", false},
    };
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(name_of(p) + ", " + c.what);
            prepare(p, "case" + std::to_string(n++), {"A"});
            terminal t(prog, args(), path(sub));
            ASSERT_TRUE(t.wait_for(prompt("A"))) << t.seen;
            ASSERT_TRUE(t.wait_raw()) << "the prompt waits with echo or for a whole line";
            t.type(c.keys);  // no Enter
            EXPECT_EQ(describe(t.finish()), "exit 0");
            EXPECT_EQ(outcome("A"), c.replace ? "replaced" : "kept");
            // nothing echoed, and the key taken whole: none of it left for the shell;
            // a refusal is said on a line of its own below the prompt
            std::string next = c.replace ? (prog == qarvel ? "encrypt file" : "decrypt file") : "\r\nKept A.";
            size_t after = t.seen.find(prompt("A")) + prompt("A").size();
            EXPECT_EQ(t.seen.substr(after, next.size()), next) << "echoed? " << t.seen;
            EXPECT_EQ(t.unread, "");
            EXPECT_TRUE(same_modes(t.before, t.now()));
        }
    }
}

TEST_F(Asking, AnEscapeSequenceIsOneKey)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    // typed at the first of three prompts: the other two still ask, and the
    // keys typed there answer them
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (std::string seq : {"\x1b[A", "\x1b[15~"}) {
            SCOPED_TRACE(name_of(p) + ", " + seq.substr(1));
            prepare(p, "case" + std::to_string(n++), {"A", "B", "C"});
            terminal t(prog, args(), path(sub));
            ASSERT_TRUE(t.wait_for(prompt("A")));
            ASSERT_TRUE(t.wait_raw());
            t.type(seq);
            ASSERT_TRUE(t.wait_for(prompt("B"))) << t.seen;
            ASSERT_TRUE(t.wait_raw()) << "the rest of the sequence answered the second prompt";
            t.type("y");
            ASSERT_TRUE(t.wait_for(prompt("C"))) << t.seen;
            ASSERT_TRUE(t.wait_raw());
            t.type(seq);
            EXPECT_EQ(describe(t.finish()), "exit 0");
            EXPECT_EQ(outcome("A"), "kept");
            EXPECT_EQ(outcome("B"), "replaced");
            EXPECT_EQ(outcome("C"), "kept");
            EXPECT_EQ(t.unread, "") << "the rest of the sequence would reach the shell";
        }
    }
}

TEST_F(Asking, KeysTypedBeforeThePromptAreDiscarded)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    // a big first file keeps the program busy while the user types ahead
    const int32_t big = 200 << 20;
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        prepare(p, name_of(p), {"B"});
        std::string first_out;
        if (prog == qarvel) {
            make_sparse(path(sub + "/A.TXT"), big);
            first_out = path(sub + "/A.QVL");
        } else {
            big_encrypted(path(sub + "/A.QVL"), "A.BIG", big, pwd);
            first_out = path(sub + "/A.BIG");
        }
        terminal t(prog, args(), path(sub));
        ASSERT_TRUE(t.wait_for(prog == qarvel ? "encrypt file from A.TXT" : "decrypt file A.QVL"));
        t.type("y");
        ASSERT_FALSE(exists(first_out)) << "the first file was done before the key was typed";
        ASSERT_TRUE(t.wait_for(prompt("B")));
        ASSERT_TRUE(t.wait_raw()) << "the key typed ahead answered the prompt";
        t.type("n");
        EXPECT_EQ(describe(t.finish()), "exit 0");
        EXPECT_EQ(outcome("B"), "kept");
        struct stat st;
        EXPECT_EQ(stat(first_out.c_str(), &st), 0);
        unlink(first_out.c_str());
        unlink(path(sub + (prog == qarvel ? "/A.TXT" : "/A.QVL")).c_str());
    }
}

TEST_F(Asking, WithoutATerminalEachByteAnswersOnePrompt)
{
    // line ends are no answers: a line or a byte answers each prompt
    struct {
        std::string input;
        bool a, b;  // replaced
        int status;  // 1 when a prompt got no answer at all
    } cases[] = {
        {"yy", true, true, 0},     // printf yy
        {"y\ny\ny\n", true, true, 0},  // yes |
        {"y\r\nY\r\n", true, true, 0},
        {"y\n", true, false, 1},   // echo y: nothing is left for the second
        {"Yn", true, false, 0},
        {"ny", false, true, 0},
        {"y", true, false, 1},     // the end of the input keeps, and is no success
        {"\nn\ny\n", false, true, 0},
        {"", false, false, 1},
    };
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(name_of(p) + ", input \"" + c.input + "\"");
            prepare(p, "case" + std::to_string(n++), {"A", "B"});
            run_options o;
            o.input = c.input;
            result r = run(prog, args(), path(sub), o);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.out.find(prompt("B")), std::string::npos);
            EXPECT_EQ(outcome("A"), c.a ? "replaced" : "kept");
            EXPECT_EQ(outcome("B"), c.b ? "replaced" : "kept");
        }
    }
}

TEST_F(Asking, AnsweredOnTheTerminalWithTheOutputInAFile)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    // the question is copied to the terminal on standard error; once it is
    // answered its line is ended, so that the shell's prompt starts a line
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (const char *key : {"y", "n"}) {
            SCOPED_TRACE(name_of(p) + ", " + key);
            prepare(p, "case" + std::to_string(n++), {"A"});
            const std::string log = path(sub + ".log");
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            terminal t(prog, args(), path(sub), fd);
            close(fd);
            ASSERT_TRUE(t.wait_for(prompt("A"))) << t.seen;
            ASSERT_TRUE(t.wait_raw());
            t.type(key);
            EXPECT_EQ(describe(t.finish()), "exit 0");
            EXPECT_EQ(outcome("A"), key[0] == 'y' ? "replaced" : "kept");
            screen_line l = last_line(t.seen);
            EXPECT_TRUE(l.text.empty() && l.col == 0) << "the shell's prompt would follow \"" << l.text << "\"";
            EXPECT_NE(read_file(log).find(prompt("A")), std::string::npos) << "the log lost the question";
            unlink(log.c_str());
        }
    }
}

TEST_F(Asking, SignalAtThePromptRestoresTheTerminal)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    if (thread_sanitizer)
        GTEST_SKIP() << "under ThreadSanitizer a signal at the prompt waits until the key is read";
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
            SCOPED_TRACE(name_of(p) + ", " + strsignal(sig));
            prepare(p, "case" + std::to_string(n++), {"A"});
            terminal t(prog, args(), path(sub));
            ASSERT_TRUE(t.wait_for(prompt("A")));
            ASSERT_TRUE(t.wait_raw());
            kill(t.pid, sig);
            EXPECT_EQ(describe(t.finish()), killed_by(sig));
            EXPECT_TRUE(same_modes(t.before, t.now())) << "the terminal is left without echo";
            EXPECT_EQ(outcome("A"), "kept");
            EXPECT_EQ(list_dir(path(sub)).size(), 2u) << "a temporary or a core file was left";
        }
    }
}

TEST_F(Asking, StoppedAtThePromptAndContinued)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    if (thread_sanitizer)
        GTEST_SKIP() << "under ThreadSanitizer a signal at the prompt waits until the key is read";
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        prepare(p, "case" + std::to_string(n++), {"A"});
        terminal t(prog, args(), path(sub));
        ASSERT_TRUE(t.wait_for(prompt("A")));
        ASSERT_TRUE(t.wait_raw());
        t.type("\x1a");  // Ctrl-Z
        int st = t.next_state();
        ASSERT_TRUE(st != -1 && WIFSTOPPED(st)) << "Ctrl-Z did not stop the program: " << describe(st);
        EXPECT_TRUE(same_modes(t.before, t.now())) << "stopped, it leaves the shell without echo";
        size_t before_fg = t.seen.size();
        t.resume();
        ASSERT_TRUE(t.wait_raw()) << "continued, it waits for a whole line";
        // the shell used the screen meanwhile: the question is asked again
        // (the modes may be set before it is shown, so wait for the text itself)
        EXPECT_TRUE(t.wait_for(prompt("A"), before_fg)) << "the prompt is not shown again: " << t.seen;
        t.type("y");  // one key, no Enter, answers
        EXPECT_EQ(describe(t.finish()), "exit 0");
        EXPECT_EQ(outcome("A"), "replaced");
        EXPECT_TRUE(same_modes(t.before, t.now()));
    }
}

TEST_F(Asking, PasswordGoneWhileThePromptWaits)
{
    if (emulated())
        GTEST_SKIP() << "/proc shows the emulator's command line, not the program's";
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));

        // at the prompt on a terminal
        prepare(p, "case" + std::to_string(n++), {"A"});
        {
            terminal t(prog, args(), path(sub));
            ASSERT_TRUE(t.wait_for(prompt("A")));
            ASSERT_TRUE(t.wait_raw());  // keys typed earlier would be discarded
            EXPECT_EQ(cmdline(t.pid), blanked(prog, args()[0], pwd));
            t.type("n");
            EXPECT_EQ(describe(t.finish()), "exit 0");
        }

        // at the prompt reading a pipe nobody has written to yet
        prepare(p, "case" + std::to_string(n++), {"A"});
        {
            int in[2], shown_to[2];
            ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(shown_to, O_CLOEXEC), 0);
            child_setup s;
            s.in = in[0];
            s.out = shown_to[1];
            pid_t pid = start(prog, args(), path(sub), s);
            close(in[0]);
            close(shown_to[1]);
            std::string shown;
            char chunk[4096];
            ssize_t got;
            while (shown.find(prompt("A")) == std::string::npos &&
                   (got = read(shown_to[0], chunk, sizeof chunk)) > 0)
                shown.append(chunk, static_cast<size_t>(got));
            EXPECT_EQ(cmdline(pid), blanked(prog, args()[0], pwd));
            close(in[1]);  // the end of the input: keep, and no success
            while (read(shown_to[0], chunk, sizeof chunk) > 0)
                ;
            close(shown_to[0]);
            EXPECT_EQ(describe(wait_end(pid)), "exit 1");
            EXPECT_EQ(outcome("A"), "kept");
        }
    }
}

TEST_F(Asking, PasswordGoneBeforeTheFirstLine)
{
    if (emulated())
        GTEST_SKIP() << "/proc shows the emulator's command line and system calls, not the program's";
    // standard output a full pipe: the program waits at the very first line
    // it prints, the earliest moment it can be made to wait
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        prepare(p, "case" + std::to_string(n++), {"A"});
        unlink(out("A").c_str());  // no prompt
        int full[2];
        ASSERT_EQ(pipe2(full, O_CLOEXEC | O_NONBLOCK), 0);
        char fill[4096] = {};
        while (write(full[1], fill, sizeof fill) > 0)
            ;
        ASSERT_EQ(fcntl(full[1], F_SETFL, 0), 0);
        child_setup s;
        s.out = full[1];
        pid_t pid = start(prog, args(), path(sub), s);
        close(full[1]);
        // blocked in write(1, ...) once /proc says so
        std::string blocked = std::to_string(SYS_write) + " 0x1 ";
        std::string where;
        for (int i = 0; i < 20000; ++i) {
            where = read_file("/proc/" + std::to_string(pid) + "/syscall");
            if (where.starts_with(blocked) || where.empty())
                break;
            usleep(1000);
        }
        if (where.starts_with(blocked))
            EXPECT_EQ(cmdline(pid), blanked(prog, args()[0], pwd));
        else
            ADD_FAILURE() << "never saw it wait on its output: /proc says \"" << where << "\"";
        ASSERT_EQ(fcntl(full[0], F_SETFL, 0), 0);
        char chunk[4096];
        while (read(full[0], chunk, sizeof chunk) > 0)
            ;
        close(full[0]);
        EXPECT_EQ(describe(wait_end(pid)), "exit 0");
        EXPECT_EQ(read_file(out("A")).size(),
                  prog == qarlis ? plain("A").size() : encrypted_size(plain("A").size()));
    }
}

class Progress : public scratch {};

TEST_F(Progress, OnStandardErrorOnlyWhenItIsATerminal)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    // a sparse input and outputs removed as soon as they are checked: this
    // runs on machines with little free disk too
    const off_t size = (64 << 20) + 4096;
    make_sparse(path("BIG.DAT"), size);

    // standard output to a file, standard error the terminal: progress
    // written to the wrong stream shows in the file
    int log = open(path("out.log").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    {
        terminal t(qarvel, {"BIG.DAT", "secret"}, dir, log);
        EXPECT_EQ(describe(t.finish()), "exit 0");
        EXPECT_NE(t.seen.find("%"), std::string::npos) << "no progress shown";
        screen_line l = last_line(t.seen);
        EXPECT_EQ(l.text.find_first_not_of(' '), std::string::npos) << "progress not erased: " << t.seen;
        EXPECT_EQ(l.col, 0u);
    }
    close(log);
    EXPECT_EQ(read_file(path("out.log")),
              "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n"
              "encrypt file from BIG.DAT to BIG.QVL             \n" +
                  std::string(57, ' '));
    unlink(path("out.log").c_str());

    mkdir(path("r").c_str(), 0755);
    result r = qarlis_run({"../BIG.QVL", "secret"}, {}, "r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "progress must not reach a pipe";
    EXPECT_EQ(r.out.find('%'), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path("r/BIG.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    unlink(path("r/BIG.DAT").c_str());
    unlink(path("BIG.QVL").c_str());
    r = qarvel_run({"BIG.DAT", "secret"});
    EXPECT_EQ(r.err, "");
    unlink(path("BIG.QVL").c_str());
}

TEST_F(Progress, ErasedWhenASignalEndsTheRun)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    make_sparse(path("BIG.DAT"), 512 << 20);  // far longer than the test waits
    for (int sig : {SIGINT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        int log = open("/dev/null", O_WRONLY | O_CLOEXEC);
        terminal t(qarvel, {"BIG.DAT", "secret"}, dir, log);
        close(log);
        ASSERT_TRUE(t.wait_for("%")) << "no progress shown";
        kill(t.pid, sig);
        EXPECT_EQ(describe(t.finish()), killed_by(sig));
        screen_line l = last_line(t.seen);
        EXPECT_EQ(l.text.find_first_not_of(' '), std::string::npos) << "the percentage stays: " << t.seen;
        EXPECT_EQ(l.col, 0u) << "the cursor is left after it";
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"BIG.DAT"});
    }
}

// On a terminal a message never runs on from a text without a line end, and
// the shell's prompt after the run starts on a line of its own; pipes and
// files get the fixed texts byte for byte (the other suites check those).
class Lines : public scratch {};

TEST_F(Lines, OnATerminalEachMessageAndTheShellPromptStartALine)
{
    if (windows_target())
        GTEST_SKIP() << "needs a Linux terminal (a pty); the Windows console is tested by hand";
    input("A.TXT", "plain");
    input("B.qvl", "skipped");
    const std::string closing(57, ' ');
    struct {
        std::string prog;
        std::vector<std::string> args;
        std::string shown;  // the end of what the terminal shows
    } cases[] = {
        // nothing found: the message, then the prompt, each on a line
        {qarvel, {"missing/*.*", pwd}, " !! file not found\r\nCannot search missing: No such file or directory\r\n"},
        {qarlis, {"missing/*", pwd}, " ! file not found\r\nCannot search missing: No such file or directory\r\n"},
        {qarvel, {"NOTHING", pwd}, "start\r\n !! file not found\r\n"},
        // the closing spaces
        {qarvel, {"*.*", pwd}, "file\r\n" + closing + "\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        terminal t(c.prog, c.args, dir);
        t.finish();
        EXPECT_TRUE(t.seen.ends_with(c.shown)) << t.seen;
        screen_line l = last_line(t.seen);
        EXPECT_TRUE(l.text.empty() && l.col == 0) << "the shell's prompt would follow \"" << l.text << "\"";
    }
    EXPECT_TRUE(exists(path("A.QVL")));
    unlink(path("A.QVL").c_str());
}

// Names outside ASCII reach the screen whole, on standard output and on
// standard error alike. On Windows (wine makes a console of the terminal)
// the text goes to the console as UTF-16; UTF-8 bytes written there show
// only where the code page and every write's split happen to suit them.
class Console : public scratch {};

TEST_F(Console, ShowsNamesAsTheyAre)
{
    input("café menu.txt", "plain one");
    input("日本語.txt", "plain two");
    input("été.QVL.txt", "looks encrypted");
    // a name that is not UTF-8 never reaches a Windows program: Windows
    // names are UTF-16, and wine gives U+FFFD for the bytes it cannot read
    const bool latin1 = !windows_target();
    if (latin1)
        input("caf\xe9.txt", "not UTF-8");  // shown with '?' on a terminal
    {
        terminal t(qarvel, {"*.txt", pwd}, dir);
        EXPECT_EQ(describe(t.finish()), "exit 0") << t.seen;
        std::vector<std::string> lines{"encrypt file from café menu.txt to café.QVL",
                                       "encrypt file from 日本語.txt to 日本語.QVL",
                                       "Skipped été.QVL.txt: its name contains .QVL"};
        if (latin1)
            lines.push_back("encrypt file from caf?.txt to caf?.QVL");
        for (const auto &line : lines)
            EXPECT_NE(t.seen.find(line), std::string::npos) << line << "\nnot in: " << t.seen;
    }
    unlink(path("café menu.txt").c_str());
    unlink(path("日本語.txt").c_str());
    unlink(path("caf\xe9.txt").c_str());
    {
        terminal t(qarlis, {"*.QVL", pwd}, dir);
        EXPECT_EQ(describe(t.finish()), "exit 0") << t.seen;
        std::vector<std::string> lines{"decrypt file café.QVL to café menu.txt",
                                       "decrypt file 日本語.QVL to 日本語.txt"};
        if (latin1)
            lines.push_back("decrypt file caf?.QVL to caf?.txt");
        for (const auto &line : lines)
            EXPECT_NE(t.seen.find(line), std::string::npos) << line << "\nnot in: " << t.seen;
    }
    EXPECT_EQ(read_file(path("café menu.txt")), "plain one");
    EXPECT_EQ(read_file(path("日本語.txt")), "plain two");
}
