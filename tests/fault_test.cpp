// Faults from outside: a full disk, the file size limit, files the user
// may not read, and signals. Each case skips with its reason where this
// machine cannot stage it.
#include "harness.h"
#include "launcher/windows.h"
#include "core.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class Faults : public scratch {
protected:
    std::string mounted;
    void TearDown() override
    {
        if (!mounted.empty())
            umount2(mounted.c_str(), MNT_DETACH);
        scratch::TearDown();
    }
    // a small file system of our own, full after `size`
    bool mount_small(const std::string &sub, const char *size)
    {
        mkdir(path(sub).c_str(), 0755);
        std::string opts = std::string("size=") + size;
        if (mount("tmpfs", path(sub).c_str(), "tmpfs", 0, opts.c_str()) != 0)
            return false;
        mounted = path(sub);
        return true;
    }
};

TEST_F(Faults, DiskFullWhileEncryptingAndDecrypting)
{
    if (windows_target())
        GTEST_SKIP() << "needs a small tmpfs mounted for the Linux process";
    if (!mount_small("full", "256k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    std::string plain = random_bytes(400000, 4);
    input("A.TXT", plain);
    ASSERT_EQ(qarvel_run({"A.TXT", "secret"}).status, 0);
    inputs["A.QVL"] = read_file(path("A.QVL"));

    write_file(path("full/A.QVL"), "older");
    run_options yes;
    yes.input = "y";
    result r = qarvel_run({"../A.TXT", "secret"}, yes, "full");
    EXPECT_EQ(r.status, 1);
    // after the note on what the prompt would replace
    EXPECT_NE(r.err.find("\nCannot write output file A.QVL: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(path("full")), std::vector<std::string>{"A.QVL"});
    EXPECT_EQ(read_file(path("full/A.QVL")), "older");

    // the decryptor meets the full disk later, the plaintext being half the size
    write_file(path("full/filler"), std::string(200000, 'f'));
    r = qarlis_run({"../A.QVL", "secret"}, {}, "full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Cannot write output file A.TXT: ")) << r.err;
    EXPECT_EQ(list_dir(path("full")), (std::vector<std::string>{"A.QVL", "filler"}));
}

// Past the file size limit a write fails instead of the program dying of
// SIGXFSZ: the run ends with the message, no partial output or temporary
// file stays, and a file the user agreed to replace is still whole.
TEST_F(Faults, FileSizeLimitIsAWriteFailureNotADeath)
{
    if (windows_target())
        GTEST_SKIP() << "the file-size limit is a Linux resource limit; wine dies of SIGXFSZ";
    input("A.TXT", random_bytes(300000, 8));
    ASSERT_EQ(qarvel_run({"A.TXT", "secret"}).status, 0);
    inputs["A.QVL"] = read_file(path("A.QVL"));
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    const struct {
        const std::string &prog;
        std::string source, output;
    } programs[] = {{qarvel, "../A.TXT", "A.QVL"}, {qarlis, "../A.QVL", "A.TXT"}};
    for (const auto &p : programs)
        for (bool old : {false, true}) {
            const std::string out = path("out/" + p.output);
            for (const auto &n : list_dir(path("out")))
                unlink(path("out/" + n).c_str());
            run_options o;
            o.fsize_limit = 100000;  // well below either output
            if (old) {
                write_file(out, "previous");
                o.input = "y";
            }
            const std::string what = p.output + (old ? " replacing an old file" : " new");
            result r = run(p.prog, {p.source, "secret"}, path("out"), o);
            EXPECT_EQ(r.status, 1) << what << " (128 + 25 is death by SIGXFSZ)";
            EXPECT_NE(r.err.find("Cannot write output file " + p.output + ": "), std::string::npos)
                << what << ": " << r.err;
            if (old) {
                EXPECT_EQ(list_dir(path("out")), std::vector<std::string>{p.output}) << what;
                EXPECT_EQ(read_file(out), "previous") << what;
            } else {
                EXPECT_EQ(list_dir(path("out")), std::vector<std::string>{}) << what;
            }
        }
}

// The format holds lengths up to 2^31 - 1; a longer file is skipped. With a
// file size limit below the header, a file that is accepted fails at its
// first write, which tells it from a skipped one without writing gigabytes.
TEST_F(Faults, LargestInputIsTwoGiBLessOneByte)
{
    if (windows_target())
        GTEST_SKIP() << "the file-size limit is a Linux resource limit; wine dies of SIGXFSZ";
    const struct {
        off_t size;
        bool accepted;
    } cases[] = {{0x7FFFFFFF, true}, {0x80000000LL, false}};
    run_options o;
    o.fsize_limit = 100;
    for (const auto &c : cases) {
        make_sparse(path("BIG.IMG"), c.size);
        result r = qarvel_run({"BIG.IMG", "secret"}, o);
        EXPECT_EQ(r.status, 1) << c.size;
        if (c.accepted) {
            EXPECT_TRUE(r.err.starts_with("Cannot write output file BIG.QVL: ")) << c.size << ": " << r.err;
        } else {
            EXPECT_EQ(r.err.find("Cannot write"), std::string::npos) << c.size << ": " << r.err;
            EXPECT_NE(r.err.find("too large"), std::string::npos) << c.size << ": " << r.err;
            EXPECT_NE(r.err.find("BIG.IMG"), std::string::npos) << r.err;
        }
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"BIG.IMG"}) << c.size;
    }
}

// The programs run as a user without root's power over files: as nobody
// when the tests run as root, else as ourselves. Modes are set explicitly,
// so that a umask such as 077 does not lock that user out.
class Unprivileged : public Faults {
protected:
    uid_t uid = 0;
    run_options as;
    std::string enc = qarvel, dec = qarlis;

    void SetUp() override
    {
        Faults::SetUp();
        uid = getuid();
        if (uid != 0)
            return;
        passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        uid = nobody->pw_uid;
        as.uid = uid;
        // copies of the programs (and under an emulator, of what the
        // launchers start), so that the other user can run them wherever
        // the build tree lies: under /root it is out of reach
        make_dir("bin", 0);
        enc = copy_program(qarvel, path("bin"));
        dec = copy_program(qarlis, path("bin"));
    }
    // a directory everyone may search, owned by `owner` (0: root, the
    // owner it gets anyway)
    void make_dir(const std::string &sub, uid_t owner)
    {
        ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0) << sub;
        ASSERT_EQ(chmod(path(sub).c_str(), 0755), 0) << sub;
        if (owner != 0) {
            ASSERT_EQ(chown(path(sub).c_str(), owner, owner), 0) << sub;
        }
    }
    // an input the user may read
    void readable(const std::string &name, const std::string &bytes)
    {
        input(name, bytes);
        ASSERT_EQ(chmod(path(name).c_str(), 0644), 0) << name;
    }
};

TEST_F(Unprivileged, UnreadableInputStopsTheRunAndKeepsEarlierOutputs)
{
    if (windows_target())
        GTEST_SKIP() << "wine will not run for another user in this prefix; Windows has no file modes";
    make_dir("u", uid);
    readable("u/A.TXT", "readable");
    input("u/B.TXT", "locked away");
    ASSERT_EQ(chmod(path("u/B.TXT").c_str(), 0), 0);
    result r = run(enc, {"*.TXT", "secret"}, path("u"), as);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Cannot open input file B.TXT: ")) << r.err;
    EXPECT_NE(r.err.find(strerror(EACCES)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n"
                     "encrypt file from A.TXT to A.QVL             \n");
    ASSERT_EQ(read_file(path("u/A.QVL")).size(), 328u + 16);

    inputs["u/A.QVL"] = read_file(path("u/A.QVL"));
    input("u/B.QVL", inputs["u/A.QVL"]);
    ASSERT_EQ(chmod(path("u/B.QVL").c_str(), 0), 0);
    make_dir("u/r", uid);
    r = run(dec, {"../*.QVL", "secret"}, path("u/r"), as);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Cannot open input file ../B.QVL: ")) << r.err;
    EXPECT_EQ(read_file(path("u/r/A.TXT")), "readable");
    chmod(path("u/B.TXT").c_str(), 0644);
    chmod(path("u/B.QVL").c_str(), 0644);
}

// An output name taken by a file the user may not even read is still taken:
// the user is asked, or told before any work that it cannot be written;
// never is it replaced unasked.
TEST_F(Unprivileged, ExistingOutputTheUserCannotReadIsNotReplaced)
{
    if (windows_target())
        GTEST_SKIP() << "wine will not run for another user in this prefix; Windows has no file modes";
    make_dir("src", 0);
    readable("src/A.TXT", "the user's own text");
    ASSERT_EQ(qarvel_run({"A.TXT", "secret"}, {}, "src").status, 0);
    ASSERT_EQ(chmod(path("src/A.QVL").c_str(), 0644), 0);
    inputs["src/A.QVL"] = read_file(path("src/A.QVL"));
    make_dir("w", uid);  // the user may write here
    const struct {
        const std::string &prog;
        std::string source, output, prompt, progress;
    } programs[] = {
        {enc, "../src/A.TXT", "A.QVL", "file (A.QVL) already exist ! overwrite y/n\r", "encrypt file"},
        {dec, "../src/A.QVL", "A.TXT", " File (A.TXT) already exist ! overwrite y/n\r", "decrypt file"},
    };
    for (const auto &p : programs) {
        const std::string out = path("w/" + p.output);
        for (const auto &n : list_dir(path("w")))
            unlink(path("w/" + n).c_str());
        // somebody else's (when we are root), with no permission at all
        write_file(out, "not yours");
        ASSERT_EQ(chmod(out.c_str(), 0), 0);
        struct stat before, after;
        ASSERT_EQ(stat(out.c_str(), &before), 0);
        run_options o = as;
        o.input = "n";
        result r = run(p.prog, {p.source, "secret"}, path("w"), o);
        chmod(out.c_str(), 0644);  // to read it back when we are not root
        ASSERT_EQ(stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << p.output << " was replaced";
        EXPECT_EQ(read_file(out), "not yours") << p.output;
        EXPECT_EQ(list_dir(path("w")), std::vector<std::string>{p.output});
        bool asked = r.out.find(p.prompt) != std::string::npos;
        bool refused = r.err.starts_with("Cannot open output file");
        EXPECT_TRUE(asked || refused) << p.output << ": out " << r.out << "; err " << r.err;
        EXPECT_EQ(r.out.find(p.progress), std::string::npos) << p.output << ": work began: " << r.out;
    }
}

TEST_F(Faults, StandardOutputThatFailsOrGoesAway)
{
    if (windows_target())
        GTEST_SKIP() << "a closed pipe ends a Linux process with SIGPIPE; Windows has none";
    // many files, so that the console lines leave the buffer while an output
    // is being written
    for (int i = 0; i < 300; ++i) {
        char name[16];
        snprintf(name, sizeof name, "F%d.TXT", 1000 + i);
        input(name, random_bytes(100, static_cast<unsigned>(i)));
    }
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);  // nobody reads
    child_setup to_pipe;
    to_pipe.out = p[1];
    pid_t pid = start(qarvel, {"F*.TXT", "secret"}, dir, to_pipe);
    close(p[1]);
    EXPECT_EQ(describe(wait_end(pid)), killed_by(SIGPIPE));
    for (const auto &n : list_dir(dir)) {
        EXPECT_FALSE(n.starts_with(".")) << "temporary file left";
        if (n.ends_with(".QVL")) {
            EXPECT_EQ(read_file(path(n)).size(), 328u + 200) << n << " incomplete";
        }
    }

    // a console that refuses every byte: the work is done, the status says not
    for (const auto &n : list_dir(dir))
        if (n.ends_with(".QVL"))
            unlink(path(n).c_str());
    int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    child_setup to_full;
    to_full.out = full;
    pid = start(qarvel, {"F1000.TXT", "secret"}, dir, to_full);
    close(full);
    EXPECT_EQ(describe(wait_end(pid)), "exit 1");
    EXPECT_EQ(read_file(path("F1000.QVL")).size(), 328u + 200);
}
