// Signals that end a run in the middle of a file: the temporary output goes,
// finished outputs and the lines about them stay, and the program dies by
// the signal itself so that whoever started it knows. A signal ignored by
// whoever started the program (nohup) stays ignored.
#include "harness.h"
#include "launcher/windows.h"
#include "launcher/emulated.h"
#include "core.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string pwd = "secret";
const std::string small = "finished before the signal";

// Core files are allowed only where one would land in the program's own
// directory, which the test sees and removes; anywhere else (a crash
// collector, a fixed directory) the test would leave it behind.
bool cores_land_here()
{
    std::string p = read_file("/proc/sys/kernel/core_pattern");
    return !p.empty() && p[0] != '|' && p.find('/') == std::string::npos;
}

// whether /proc says `pid` ignores `sig`
bool ignores(pid_t pid, int sig)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// whether /proc says thread `tid` of `pid` blocks `sig`
bool blocks(pid_t pid, const std::string &tid, int sig)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/task/" + tid + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

std::string name_of(const std::string &prog)
{
    return prog == qarvel ? "qarvel" : "qarlis";
}

}  // namespace

// In a directory per case: A, a small file done before the signal, and B,
// a long one the signal interrupts.
class Signals : public scratch {
protected:
    std::string prog, sub;
    int32_t b_len = 0;

    void prepare(const std::string &program, const std::string &where, int32_t b_size = 0x70000000)
    {
        prog = program;
        sub = where;
        b_len = b_size;
        mkdir(path(sub).c_str(), 0755);
        input(sub + "/A.TXT", small);
        if (prog == qarvel) {
            make_sparse(path(sub + "/B.TXT"), b_size);  // too big to keep a copy of
        } else {
            ASSERT_EQ(run(qarvel, {"A.TXT", pwd}, path(sub)).status, 0);
            inputs[sub + "/A.QVL"] = read_file(path(sub + "/A.QVL"));
            inputs.erase(sub + "/A.TXT");
            unlink(path(sub + "/A.TXT").c_str());
            big_encrypted(path(sub + "/B.QVL"), "B.TXT", b_size, pwd);
        }
    }
    std::vector<std::string> args() const { return {prog == qarvel ? "*.TXT" : "*.QVL", pwd}; }
    /// The names in the directory when only A is done: no temporary, no core file.
    std::vector<std::string> a_done() const
    {
        return {"A.QVL", "A.TXT", prog == qarvel ? "B.TXT" : "B.QVL"};
    }
    std::string a_out() const { return path(sub + (prog == qarvel ? "/A.QVL" : "/A.TXT")); }
    std::string b_out() const { return path(sub + (prog == qarvel ? "/B.QVL" : "/B.TXT")); }
    /// B, too big to keep a copy of, still has its size.
    bool b_intact() const
    {
        struct stat st;
        bool enc = prog == qarvel;
        return stat(path(sub + (enc ? "/B.TXT" : "/B.QVL")).c_str(), &st) == 0 &&
               st.st_size == (enc ? 0 : static_cast<off_t>(HEADER_SIZE)) + (enc ? 1 : 2) * off_t{b_len};
    }
    bool a_complete() const
    {
        std::string a = read_file(a_out());
        return prog == qarlis ? a == small : a.size() == HEADER_SIZE + 2 * 28;
    }
};

TEST_F(Signals, EndTheRunAsThemselves)
{
    if (windows_target())
        GTEST_SKIP() << "POSIX signals; Windows has console events instead";
    const bool cores = cores_land_here();
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            SCOPED_TRACE(name_of(p) + ", " + strsignal(sig));
            prepare(p, "case" + std::to_string(n++));
            // standard error outside the directory, whose names are checked
            std::string err_log = path("case" + std::to_string(n) + ".err");
            int err = open(err_log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(err, 0);
            child_setup s;
            s.cores = cores;  // so that a core file left by the program shows
            s.err = err;
            pid_t pid = start(prog, args(), path(sub), s);
            close(err);
            ASSERT_TRUE(wait_temp(path(sub), 1 << 20, pid)) << "never saw B being written";
            kill(pid, sig);
            // the signal itself, not an exit code, and no core file
            EXPECT_EQ(describe(wait_end(pid)), killed_by(sig));
            EXPECT_EQ(list_dir(path(sub)), a_done());
            EXPECT_TRUE(a_complete());
            EXPECT_TRUE(b_intact()) << "the input being read was changed";
            // the screen must not suggest that B was written; A's line stands
            // an emulator adds a line of its own when the program dies by a signal
            std::string said = read_file(err_log);
            if (emulated() && said.find("\nqemu: ") != std::string::npos)
                said.erase(said.find("\nqemu: ") + 1);
            EXPECT_EQ(said, std::string("Interrupted: ") + (prog == qarvel ? "B.QVL" : "B.TXT") +
                                " was not written\n");
        }
    }
}

// A long file's encrypted side is read or written by a second thread. The
// clean-up must run on the main thread, which owns the output's state: the
// second thread blocks every signal that ends a run.
TEST_F(Signals, AreNeverTakenByTheSecondThread)
{
    if (windows_target())
        GTEST_SKIP() << "POSIX signals; Windows has console events instead";
    if (emulated())
        GTEST_SKIP() << "/proc shows the emulator's threads, not the program's";
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        prepare(p, name_of(p));
        pid_t pid = start(prog, args(), path(sub));
        ASSERT_TRUE(wait_temp(path(sub), 1 << 20, pid)) << "never saw B being written";
        std::vector<std::string> others;
        for (const auto &tid : list_dir("/proc/" + std::to_string(pid) + "/task"))
            if (tid != std::to_string(pid))
                others.push_back(tid);
        // ours, and any a sanitizer's runtime starts; none may take them
        EXPECT_GE(others.size(), 1u) << "no thread beside the main one";
        for (const auto &tid : others)
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
                EXPECT_TRUE(blocks(pid, tid, sig)) << strsignal(sig);
        kill(pid, SIGINT);
        EXPECT_EQ(describe(wait_end(pid)), killed_by(SIGINT));
        EXPECT_EQ(list_dir(path(sub)), a_done());
    }
}

TEST_F(Signals, LinesAlreadyWrittenReachALog)
{
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        prepare(p, name_of(p));
        // a log is a regular file, which the C library would fill in blocks
        std::string log = path(name_of(p) + ".log");
        int fd = open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        child_setup s;
        s.out = fd;
        pid_t pid = start(prog, args(), path(sub), s);
        close(fd);
        ASSERT_TRUE(wait_temp(path(sub), 1 << 20, pid)) << "never saw B being written";
        kill(pid, SIGTERM);
        EXPECT_EQ(describe(wait_end(pid)), killed_by(SIGTERM));
        if (prog == qarvel)
            EXPECT_EQ(read_file(log), "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n"
                                      "encrypt file from A.TXT to A.QVL             \n"
                                      "encrypt file from B.TXT to B.QVL             \n");
        else
            EXPECT_EQ(read_file(log), "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n\nstart\n"
                                      "decrypt file A.QVL to A.TXT                     \n"
                                      "decrypt file B.QVL to B.TXT                     \n");
    }
}

TEST_F(Signals, IgnoredAtStartStayIgnored)
{
    if (windows_target())
        GTEST_SKIP() << "POSIX signals; Windows has console events instead";
    // B is long enough to be caught in the middle and short enough to finish
    const int32_t b_size = 300 << 20;
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
            SCOPED_TRACE(name_of(p) + ", " + strsignal(sig));
            prepare(p, "case" + std::to_string(n++), b_size);
            child_setup s;
            s.ignore = {sig};
            pid_t pid = start(prog, args(), path(sub), s);
            ASSERT_TRUE(wait_temp(path(sub), 1 << 20, pid)) << "never saw B being written";
            if (!emulated()) {  // else /proc shows the emulator's dispositions
                EXPECT_TRUE(ignores(pid, sig)) << "the program took the signal over";
            }
            kill(pid, sig);
            EXPECT_EQ(describe(wait_end(pid)), "exit 0");
            struct stat st {};
            EXPECT_EQ(stat(b_out().c_str(), &st), 0);
            EXPECT_EQ(st.st_size, prog == qarvel ? HEADER_SIZE + 2LL * b_size : b_size);
            EXPECT_EQ(temp_size(path(sub)), -1);
            unlink(b_out().c_str());
            unlink(path(sub + (prog == qarvel ? "/B.TXT" : "/B.QVL")).c_str());
        }
    }
}

// What the clean-up says names every output not in place: one that was to
// replace a file says the old one stays, and outputs finished but still
// waiting for their sync (not yet placed) are named too, since they go. The
// run is stopped while it waits at a prompt, after A (new) and B (replacing)
// are done: each is then in place, whole, or named.
TEST_F(Signals, NameEveryOutputNotInPlace)
{
    if (windows_target())
        GTEST_SKIP() << "POSIX signals; Windows has console events instead";
    if (thread_sanitizer)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back until the prompt's blocking read returns";
    int n = 0;
    for (const auto &p : {qarvel, qarlis}) {
        SCOPED_TRACE(name_of(p));
        const std::string sub = "note" + std::to_string(n++);
        const bool enc = p == qarvel;
        const std::string in_ext = enc ? ".TXT" : ".QVL", out_ext = enc ? ".QVL" : ".TXT";
        const std::string old = "the old file, which must stay\n";
        mkdir(path(sub).c_str(), 0755);
        for (const char *f : {"A", "B", "C"}) {
            input(sub + "/" + f + ".TXT", std::string(f) + " holds this\n");
            if (!enc) {
                ASSERT_EQ(run(qarvel, {std::string(f) + ".TXT", pwd}, path(sub)).status, 0);
                inputs.erase(sub + "/" + f + ".TXT");
                unlink(path(sub + "/" + f + ".TXT").c_str());
            }
        }
        write_file(path(sub + "/B" + out_ext), old);
        write_file(path(sub + "/C" + out_ext), old);
        int answer[2];
        ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
        ASSERT_EQ(write(answer[1], "y", 1), 1);  // for B; C's prompt waits
        std::string out_log = path(sub + ".out"), err_log = path(sub + ".err");
        child_setup s;
        s.in = answer[0];
        s.out = open(out_log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        s.err = open(err_log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        pid_t pid = start(p, {"*" + in_ext, pwd}, path(sub), s);
        close(s.in);
        close(s.out);
        close(s.err);
        bool asked = false;
        for (int i = 0; i < 60000 && !asked; ++i) {
            asked = read_file(out_log).find("(C" + out_ext + ")") != std::string::npos;
            if (!asked)
                usleep(1000);
        }
        kill(pid, SIGTERM);
        close(answer[1]);
        EXPECT_EQ(describe(wait_end(pid)), killed_by(SIGTERM));
        ASSERT_TRUE(asked) << "never saw the prompt for C";
        std::string said = read_file(err_log);
        if (emulated() && said.find("\nqemu: ") != std::string::npos)
            said.erase(said.find("\nqemu: ") + 1);
        std::string a = path(sub + "/A" + out_ext), b = path(sub + "/B" + out_ext);
        auto whole = [&](const std::string &file, const char *f) {
            std::string bytes = read_file(file);
            return enc ? bytes.size() == HEADER_SIZE + 2 * 16 : bytes == std::string(f) + " holds this\n";
        };
        std::string want;
        if (exists(a))
            EXPECT_TRUE(whole(a, "A"));
        else
            want += "Interrupted: A" + out_ext + " was not written\n";
        if (read_file(b) == old)
            want += "Interrupted: B" + out_ext + " was not replaced; the old B" + out_ext + " is kept\n";
        else
            EXPECT_TRUE(whole(b, "B"));
        EXPECT_TRUE(said.ends_with(want)) << said;
        EXPECT_EQ(read_file(path(sub + "/C" + out_ext)), old);
        EXPECT_EQ(temp_size(path(sub)), -1);
    }
}
