// A run killed outright (SIGKILL, a crash, a power cut as far as the names
// go) in the middle of a file: no clean-up of ours runs, and still nothing
// is left behind, and a file being replaced is its old self.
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
        EXPECT_EQ(after.size(), before.size()) << what;
        for (const auto &[name, bytes] : after) {
            auto was = before.find(name);
            if (was == before.end())
                ADD_FAILURE() << what << ": " << name << " left behind (" << bytes.size() << " bytes)";
            else
                EXPECT_TRUE(was->second == bytes) << what << ": " << name << " changed";
        }
    }
}
