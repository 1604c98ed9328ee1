// A run killed outright (SIGKILL, a crash, a power cut as far as the names
// go) in the middle of a file: no clean-up of ours runs, and still nothing
// is left behind (where the system has files without names; elsewhere only
// the hidden file being written, named after its output, which the next run
// names), and a file being replaced is its old self.
#include "harness.h"
#include "launcher/windows.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

class HardKill : public scratch {
protected:
    // every name in the directory and what it holds
    std::map<std::string, std::string> snapshot()
    {
        std::map<std::string, std::string> s;
        for (const auto &n : list_dir(dir))
            s[n] = read_file(path(n));
        return s;
    }
};

}  // namespace

TEST_F(HardKill, LeavesTheDirectoryAsItWas)
{
    if (windows_target())
        GTEST_SKIP() << "no SIGKILL on Windows; what a hard kill leaves there is in the README";
    constexpr int32_t big = 64 << 20;
    struct kase {
        const std::string &prog;
        bool replacing;
    };
    for (const kase &c : {kase{qarvel, false}, kase{qarvel, true}, kase{qarlis, false}, kase{qarlis, true}}) {
        std::string what = std::string(c.prog == qarvel ? "qarvel" : "qarlis") +
                           (c.replacing ? " replacing B" : " making B");
        for (const auto &n : list_dir(dir))
            unlink(path(n).c_str());
        if (c.prog == qarvel)
            make_sparse(path("B.TXT"), big);
        else
            big_encrypted(path("B.QVL"), "B.TXT", big, "secret");
        if (c.replacing)
            write_file(path(c.prog == qarvel ? "B.QVL" : "B.TXT"), "the old B, which must stay\n");
        write_file(path("answer"), "y");
        auto before = snapshot();

        child_setup s;
        s.in = open(path("answer").c_str(), O_RDONLY | O_CLOEXEC);
        pid_t pid = start(c.prog, {c.prog == qarvel ? "B.TXT" : "B.QVL", "secret"}, dir, s);
        close(s.in);
        bool seen = wait_temp(dir, 1 << 20, pid);
        kill(pid, SIGKILL);
        EXPECT_EQ(describe(wait_end(pid)), killed_by(SIGKILL)) << what;
        ASSERT_TRUE(seen) << what << ": never saw the output being written";
        auto after = snapshot();
        const std::string output = c.prog == qarvel ? "B.QVL" : "B.TXT";
        std::string left;
        for (const auto &[name, bytes] : after) {
            auto was = before.find(name);
            if (was != before.end())
                EXPECT_TRUE(was->second == bytes) << what << ": " << name << " changed";
            else if (!QARVEL_UNNAMED_TEMPS && left.empty() && name.starts_with("." + output + ".qarvel-"))
                left = name;
            else
                ADD_FAILURE() << what << ": " << name << " left behind (" << bytes.size() << " bytes)";
        }
        EXPECT_EQ(after.size(), before.size() + (left.empty() ? 0 : 1)) << what;
        if (!left.empty()) {
            // the next run that writes here says what it is
            write_file(path("N.TXT"), "next\n");
            result r = run(qarvel, {"N.TXT", "secret"}, dir);
            EXPECT_NE(r.err.find(left + " was left here by a run that was stopped"), std::string::npos)
                << what << ": " << r.err;
        }
    }
}

// A temporary output that a killed run left (a kill between its hidden
// name and its final one, or on a file system without unnamed files) says
// by its name what it holds, and the next run here says so, and what to do;
// it is a note: the status stays, and the file is left to the user.
TEST_F(HardKill, LeftoversAreNamedByTheNextRun)
{
    struct kase {
        std::string file, said;  // said: "" when it is no leftover
    };
    const std::vector<kase> cases = {
        {".B.QVL.qarvel-Ab12Cd", ".B.QVL.qarvel-Ab12Cd was left here by a run that was stopped: "
                                 "it may hold all or part of B.QVL. Check it and rename it, or delete it\n"},
        {".qarvel-Xy34Zw", ".qarvel-Xy34Zw was left here by a run that was stopped: it may hold all "
                           "or part of an output. Check it and rename it, or delete it\n"},
        {".B.QVL.qarvel-Ab1", ""},
        {".B.QVL.qarvel-Ab1.d", ""},
        {".hidden", ""},
    };
    for (const auto &c : cases)
        write_file(path(c.file), "left\n");
    input("A.TXT", "a plain file\n");
    for (const auto &prog : {qarvel, qarlis}) {
        run_options yes;
        yes.input = "y";  // qarlis restores A.TXT over itself
        result r = run(prog, {prog == qarvel ? "A.TXT" : "A.QVL", "secret"}, dir, yes);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto &c : cases) {
            if (c.said.empty())
                EXPECT_EQ(r.err.find(c.file + " was left"), std::string::npos) << r.err;
            else
                EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            EXPECT_EQ(read_file(path(c.file)), "left\n");
        }
    }
}
