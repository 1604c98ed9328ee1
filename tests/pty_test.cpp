// On a real terminal: one key without echo, the terminal put back, the
// password gone from the process list, progress on big files.
#include "harness.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct terminal {
    int master = -1;
    pid_t pid = -1;
    std::string seen;
    termios before{};

    terminal(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd)
    {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            exec_in(cwd, prog, args);
        }
        tcgetattr(master, &before);
    }
    ~terminal()
    {
        if (pid > 0)
            kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        close(master);
    }
    /// Reads until `text` has been seen (true) or the program ends or 20 s pass.
    bool wait_for(const std::string &text)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char chunk[65536];
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            seen.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }
    /// Reads to the end and returns the exit status.
    int finish()
    {
        wait_for(std::string(1, '\0'));  // never printed: reads until the end
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    /// The prompt is printed just before the terminal is switched: wait for it.
    bool wait_raw() const
    {
        for (int i = 0; i < 2000; ++i) {
            if (!(now().c_lflag & (ECHO | ICANON)))
                return true;
            usleep(1000);
        }
        return false;
    }
    termios now() const
    {
        termios t{};
        tcgetattr(master, &t);
        return t;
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

}  // namespace

class Terminal : public scratch {};

TEST_F(Terminal, OneKeyWithoutEchoAndTheTerminalRestored)
{
    input("A.TXT", "plain text");
    ASSERT_EQ(qarvel_run({"A.TXT", "hunter22"}).status, 0);
    inputs["A.QVL"] = read_file(path("A.QVL"));
    struct {
        std::string prog, prompt, next;
        char key;
        bool overwrite;
    } cases[] = {
        {qarvel, "file (A.QVL) already exist ! overwrite y/n\r", "encrypt file", 'y', true},
        {qarlis, " File (A.TXT) already exist ! overwrite y/n\r", "decrypt file", 'x', true},
        {qarlis, " File (A.TXT) already exist ! overwrite y/n\r", "   ", 'n', false},
    };
    for (const auto &c : cases) {
        std::string target = c.prog == qarvel ? "A.QVL" : "A.TXT";
        inputs.erase(target);
        if (c.prog == qarlis)
            write_file(path("A.TXT"), "older");
        terminal t(c.prog, {c.prog == qarvel ? "A.TXT" : "A.QVL", "hunter22"}, dir);
        ASSERT_TRUE(t.wait_for(c.prompt)) << t.seen;
        // raw and silent while it waits, and the password already gone
        EXPECT_TRUE(t.wait_raw());
        EXPECT_EQ(cmdline(t.pid).find("hunter22"), std::string::npos);
        ASSERT_EQ(write(t.master, &c.key, 1), 1);  // no Enter
        EXPECT_EQ(t.finish(), 0);
        size_t after = t.seen.find(c.prompt) + c.prompt.size();
        EXPECT_EQ(t.seen.substr(after, c.next.size()), c.next) << "echoed? " << t.seen;
        EXPECT_TRUE(same_modes(t.before, t.now()));
        if (c.prog == qarvel)
            inputs["A.QVL"] = read_file(path("A.QVL"));
        else
            EXPECT_EQ(read_file(path("A.TXT")), c.overwrite ? "plain text" : "older");
    }
}

TEST_F(Terminal, SignalAtThePromptRestoresTheTerminal)
{
    input("A.TXT", "plain");
    write_file(path("A.QVL"), "existing");
    terminal t(qarvel, {"A.TXT", "hunter22"}, dir);
    ASSERT_TRUE(t.wait_for("overwrite y/n\r"));
    ASSERT_TRUE(t.wait_raw());
    kill(t.pid, SIGHUP);
    EXPECT_EQ(t.finish(), 128 + SIGHUP);
    EXPECT_TRUE(same_modes(t.before, t.now()));
    EXPECT_EQ(read_file(path("A.QVL")), "existing");
}

TEST_F(Terminal, ProgressOnBigFilesOnlyWhenStandardErrorIsATerminal)
{
    // a sparse input and outputs removed as soon as they are checked: this
    // runs on machines with little free disk too
    const off_t size = (64 << 20) + 4096;
    int fd = open(path("BIG.DAT").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);

    terminal t(qarvel, {"BIG.DAT", "secret"}, dir);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_NE(t.seen.find("%"), std::string::npos) << "no progress shown";
    EXPECT_NE(t.seen.find("\r    \r"), std::string::npos) << "progress not erased";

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
