// Faults from outside: a full disk, the file size limit, unreadable inputs
// and signals. Each case skips with its reason where this machine cannot
// stage it.
#include "harness.h"
#include "qarvel.h"

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// starts a program with standard output on `out` (default /dev/null)
pid_t spawn(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
            int out = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(null, 2);
        exec_in(cwd, prog, args);
    }
    return pid;
}

int wait_status(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

// the temporary output, once it holds at least `bytes`
bool temp_grew(const std::string &dir, off_t bytes)
{
    for (const auto &n : list_dir(dir)) {
        struct stat st;
        if (n.starts_with(".qarvel-") && stat((dir + "/" + n).c_str(), &st) == 0 && st.st_size >= bytes)
            return true;
    }
    return false;
}

void sparse(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

}  // namespace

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
    if (!mount_small("full", "256k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    std::string plain = random_bytes(400000, 4);
    input("A.TXT", plain);
    ASSERT_EQ(qarvel_run({"A.TXT", "secret"}).status, 0);
    inputs["A.QVL"] = read_file(path("A.QVL"));

    write_file(path("full/A.QVL"), "older");
    result r = qarvel_run({"../A.TXT", "secret"}, {std::string("y")}, "full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write output file A.QVL\n");
    EXPECT_EQ(list_dir(path("full")), std::vector<std::string>{"A.QVL"});
    EXPECT_EQ(read_file(path("full/A.QVL")), "older");

    // the decryptor meets the full disk later, the plaintext being half the size
    write_file(path("full/filler"), std::string(200000, 'f'));
    r = qarlis_run({"../A.QVL", "secret"}, {}, "full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write output file A.TXT\n");
    EXPECT_EQ(list_dir(path("full")), (std::vector<std::string>{"A.QVL", "filler"}));
}

TEST_F(Faults, FileSizeLimitIsAWriteFailureNotADeath)
{
    input("A.TXT", random_bytes(300000, 8));
    ASSERT_EQ(qarvel_run({"A.TXT", "secret"}).status, 0);
    inputs["A.QVL"] = read_file(path("A.QVL"));
    mkdir(path("out").c_str(), 0755);
    run_options o;
    o.fsize_limit = 100000;
    result r = qarvel_run({"../A.TXT", "secret"}, o, "out");
    EXPECT_EQ(r.status, 1) << "killed by SIGXFSZ?";
    EXPECT_EQ(r.err, "Cannot write output file A.QVL\n");
    r = qarlis_run({"../A.QVL", "secret"}, o, "out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write output file A.TXT\n");
    EXPECT_TRUE(list_dir(path("out")).empty());
}

TEST_F(Faults, UnreadableInputStopsTheRunAndKeepsEarlierOutputs)
{
    uid_t uid = getuid();
    if (uid == 0) {
        passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        uid = nobody->pw_uid;
    }
    // copies of the programs, so that the other user can run them wherever
    // the build tree lies
    mkdir(path("bin").c_str(), 0755);
    const std::string enc = path("bin/qarvel"), dec = path("bin/qarlis");
    write_file(enc, read_file(qarvel));
    write_file(dec, read_file(qarlis));
    chmod(enc.c_str(), 0755);
    chmod(dec.c_str(), 0755);
    mkdir(path("u").c_str(), 0755);
    ASSERT_EQ(chown(path("u").c_str(), uid, uid), 0);
    input("u/A.TXT", "readable");
    input("u/B.TXT", "locked away");
    chmod(path("u/B.TXT").c_str(), 0);
    chown(path("u/A.TXT").c_str(), uid, uid);
    run_options o;
    o.uid = getuid() == 0 ? uid : 0;
    result r = run(enc, {"*.TXT", "secret"}, path("u"), o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open input file B.TXT\n");
    EXPECT_EQ(r.out, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n"
                     "encrypt file from A.TXT to A.QVL             \n");
    ASSERT_EQ(read_file(path("u/A.QVL")).size(), 328u + 16);

    inputs["u/A.QVL"] = read_file(path("u/A.QVL"));
    input("u/B.QVL", inputs["u/A.QVL"]);
    chmod(path("u/B.QVL").c_str(), 0);
    mkdir(path("u/r").c_str(), 0755);
    chown(path("u/r").c_str(), uid, uid);
    r = run(dec, {"../*.QVL", "secret"}, path("u/r"), o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open input file ../B.QVL\n");
    EXPECT_EQ(read_file(path("u/r/A.TXT")), "readable");
    chmod(path("u/B.TXT").c_str(), 0644);
    chmod(path("u/B.QVL").c_str(), 0644);
}

TEST_F(Faults, StandardOutputThatFailsOrGoesAway)
{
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
    pid_t pid = spawn(qarvel, {"F*.TXT", "secret"}, dir, p[1]);
    close(p[1]);
    EXPECT_EQ(wait_status(pid), 128 + SIGPIPE);
    for (const auto &n : list_dir(dir)) {
        EXPECT_FALSE(n.starts_with(".qarvel-")) << "temporary file left";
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
    pid = spawn(qarvel, {"F1000.TXT", "secret"}, dir, full);
    close(full);
    EXPECT_EQ(wait_status(pid), 1);
    EXPECT_EQ(read_file(path("F1000.QVL")).size(), 328u + 200);
}

TEST_F(Faults, SignalsRemoveTheTemporaryFileAndKeepFinishedOnes)
{
    input("A.TXT", "finished before the signal");
    sparse(path("B.TXT"), 0x70000000);  // long enough to be caught in the middle
    // B.TXT is too big to keep a copy of; its size is checked below
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (auto n : list_dir(dir))
            if (n != "A.TXT" && n != "B.TXT")
                unlink(path(n).c_str());
        pid_t pid = spawn(qarvel, {"*.TXT", "secret"}, dir);
        for (int i = 0; i < 20000 && !temp_grew(dir, 1 << 20); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(temp_grew(dir, 1 << 20)) << "never saw the second file being written";
        kill(pid, sig);
        EXPECT_EQ(wait_status(pid), 128 + sig) << strsignal(sig);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "A.TXT", "B.TXT"})) << strsignal(sig);
        EXPECT_EQ(read_file(path("A.QVL")).size(), 328u + 56);
    }
    struct stat st;
    ASSERT_EQ(stat(path("B.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x70000000);

    // the decryptor: an encrypted file whose body is all zero words
    mkdir(path("r").c_str(), 0755);
    header h;
    h.name = "BIG.TXT";
    h.length = 0x70000000;
    encodepasswd("secret", h.password);
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    sparse(path("r/BIG.QVL"), HEADER_SIZE + 2LL * 0x70000000);
    int fd = open(path("r/BIG.QVL").c_str(), O_WRONLY);
    ASSERT_EQ(write(fd, record, sizeof record), static_cast<ssize_t>(sizeof record));
    close(fd);
    pid_t pid = spawn(qarlis, {"BIG", "secret"}, path("r"));
    for (int i = 0; i < 20000 && !temp_grew(path("r"), 1 << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 128 + SIGTERM);
    EXPECT_EQ(list_dir(path("r")), std::vector<std::string>{"BIG.QVL"});
}
