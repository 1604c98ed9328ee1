// qarvel end to end: the real program in scratch directories.
#include "harness.h"
#include "qarvel.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string title = "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n";
const std::string closing(57, ' ');

std::string line(const std::string &from, const std::string &to)
{
    return "encrypt file from " + from + " to " + to + std::string(13, ' ') + "\n";
}

// the body as plain integer arithmetic gives it: bytes (signed) times mat
std::string reference_body(const std::string &plain)
{
    std::string body;
    for (size_t b = 0; b < plain.size(); b += 4) {
        for (int k = 0; k < 4; ++k) {
            long s = 0;
            for (int j = 0; j < 4; ++j) {
                long x = b + j < plain.size() ? static_cast<signed char>(plain[b + j]) : 0;
                s += x * mat[j][k];
            }
            body += static_cast<char>(s & 0xFF);
            body += static_cast<char>((s >> 8) & 0xFF);
        }
    }
    return body;
}

uint32_t le32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace

class Encryptor : public scratch {};

TEST_F(Encryptor, OneFileConsoleAndLayoutForManyLengths)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    for (size_t len : {0, 1, 5, 3000, 3001, 384000, 384001, 300007}) {
        std::string name = "F" + std::to_string(len) + ".DAT";
        std::string plain = random_bytes(len, static_cast<unsigned>(len));
        input(name, plain);
        result r = qarvel_run({name, "secret"});
        std::string qvl_name = "F" + std::to_string(len) + ".QVL";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + line(name, qvl_name) + closing);
        EXPECT_EQ(r.err, "");
        std::string qvl = read_file(path(qvl_name));
        size_t body = len / 3000 * 6000 + (len % 3000 + 3) / 4 * 8;
        ASSERT_EQ(qvl.size(), 328 + body) << len;
        EXPECT_EQ(qvl.substr(0, name.size() + 1), name + '\0');
        EXPECT_EQ(qvl.substr(name.size(), 256 - name.size()), std::string(256 - name.size(), '\0'));
        EXPECT_EQ(le32(qvl, 256), len);
        EXPECT_EQ(static_cast<unsigned char>(qvl[260]) | static_cast<unsigned char>(qvl[261]) << 8, tm.tm_year + 1900);
        EXPECT_EQ(qvl[262], tm.tm_mday);
        EXPECT_EQ(qvl[263], tm.tm_mon + 1);
        EXPECT_EQ(qvl.substr(264, 4), "\xCD\xCC\xCC\x3F");
        EXPECT_EQ(qvl.substr(268, 60), reference_body(std::string("secret\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32)).substr(0, 60));
        EXPECT_TRUE(qvl.substr(328) == reference_body(plain)) << "body of " << len;
        struct stat st;
        ASSERT_EQ(stat(path(qvl_name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(umask(022))) << "an ordinary create's mode";
    }
    EXPECT_EQ(list_dir(dir).size(), 16u) << "no temporary file left";
}

TEST_F(Encryptor, SeveralFilesFromAnotherDirectory)
{
    mkdir(path("src").c_str(), 0755);
    mkdir(path("out").c_str(), 0755);
    input("src/b.txt", "bee");
    input("src/A.TXT", "ay");
    input("src/c.dat", "not matched");
    input("src/d", "no extension");
    for (std::string arg : {"../src/*.*", "..\\src\\*", "C:..\\src\\*.*"}) {
        result r = qarvel_run({arg, "secret"}, {}, "out");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + line("../src/A.TXT", "A.QVL") + line("../src/b.txt", "b.QVL") +
                             line("../src/c.dat", "c.QVL") + line("../src/d", "d.QVL") + closing)
            << arg;
        for (auto n : list_dir(path("out")))
            unlink(path("out/" + n).c_str());
    }
    result r = qarvel_run({"../src/*.TXT", "secret"}, {}, "out");
    EXPECT_EQ(list_dir(path("out")), (std::vector<std::string>{"A.QVL", "b.QVL"}));
}

TEST_F(Encryptor, PasswordLength)
{
    input("A.TXT", "text");
    struct {
        std::string pwd;
        int status;
    } cases[] = {{"abc", 1}, {"abcd", 0}, {std::string(20, 'p'), 0}, {std::string(21, 'p'), 1}, {"", 1}};
    for (const auto &c : cases) {
        unlink(path("A.QVL").c_str());
        result r = qarvel_run({"A.TXT", c.pwd});
        EXPECT_EQ(r.status, c.status) << c.pwd.size();
        if (c.status == 1) {
            EXPECT_EQ(r.out, title + " Must be 4-20 characters as password !\n");
            EXPECT_FALSE(exists(path("A.QVL")));
        } else {
            EXPECT_TRUE(exists(path("A.QVL")));
        }
    }
}

TEST_F(Encryptor, DefaultExtensionAndNotFound)
{
    input("ADDRESS.TXT", "x");
    result r = qarvel_run({"ADDRESS", "secret"});
    EXPECT_EQ(r.out, title + line("ADDRESS.TXT", "ADDRESS.QVL") + closing);
    EXPECT_EQ(r.status, 0);
    r = qarvel_run({"NOPE*", "secret"});
    EXPECT_EQ(r.out, title + " !! file not found");
    EXPECT_EQ(r.status, 1);
    r = qarvel_run({"missing/*.*", "secret"});
    EXPECT_EQ(r.out, title + " !! file not found");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Encryptor, WalkStopsAtTheFirstEncryptedFile)
{
    input("A.TXT", "a");
    input("B.qvl", "b");
    input("C.TXT", "c");
    result r = qarvel_run({"*.*", "secret"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + line("A.TXT", "A.QVL") + closing);
    EXPECT_FALSE(exists(path("C.QVL")));
}

TEST_F(Encryptor, OverwritePrompt)
{
    input("A.TXT", "new contents");
    const std::string old = "old file, keep me unless told otherwise";
    const std::string prompt = "file (A.QVL) already exist ! overwrite y/n\r";
    struct {
        std::optional<std::string> key;
        bool overwrite;
    } cases[] = {{"n", false}, {std::nullopt, false}, {"N", true}, {"y", true}, {"\n", true}};
    for (const auto &c : cases) {
        write_file(path("A.QVL"), old);
        run_options o;
        o.input = c.key;
        result r = qarvel_run({"A.TXT", "secret"}, o);
        EXPECT_EQ(r.status, 0);
        if (c.overwrite) {
            EXPECT_EQ(r.out, title + prompt + line("A.TXT", "A.QVL") + closing);
            EXPECT_EQ(read_file(path("A.QVL")).size(), 328u + 24);
        } else {
            EXPECT_EQ(r.out, title + prompt + closing);
            EXPECT_EQ(read_file(path("A.QVL")), old);
        }
    }
    // a replaced file keeps its permissions
    chmod(path("A.QVL").c_str(), 0600);
    qarvel_run({"A.TXT", "secret"}, {std::string("y")});
    struct stat st;
    ASSERT_EQ(stat(path("A.QVL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // an existing output we may not even read still counts as existing
    write_file(path("A.QVL"), old);
    chmod(path("A.QVL").c_str(), 0);
    result r = qarvel_run({"A.TXT", "secret"}, {std::string("n")});
    EXPECT_EQ(r.out, title + prompt + closing);
}

TEST_F(Encryptor, SameBaseNameAsksBeforeReplacingTheFirst)
{
    input("REPORT.DOC", "document");
    input("REPORT.TXT", "text");
    result r = qarvel_run({"REPORT.*", "secret"}, {std::string("y")});
    EXPECT_EQ(r.out, title + line("REPORT.DOC", "REPORT.QVL") +
                         "file (REPORT.QVL) already exist ! overwrite y/n\r" +
                         line("REPORT.TXT", "REPORT.QVL") + closing);
    EXPECT_EQ(read_file(path("REPORT.QVL")).substr(0, 11), std::string("REPORT.TXT\0", 11));
}

TEST_F(Encryptor, NamesWithoutABaseAreSkippedAndReported)
{
    input(" lead.txt", "space first");
    input("\xc3\xa9t\xc3\xa9.txt", "starts with a non-ASCII byte");
    input("ok.txt", "fine");
    input("my file.txt", "base name stops at the space");
    result r = qarvel_run({"*.txt", "secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title + line("my file.txt", "my.QVL") + line("ok.txt", "ok.QVL") + closing);
    EXPECT_NE(r.err.find(" lead.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\xc3\xa9t\xc3\xa9.txt"), std::string::npos) << r.err;
    std::string qvl = read_file(path("my.QVL"));
    EXPECT_EQ(qvl.substr(0, 12), std::string("my file.txt\0", 12)) << "the whole name is stored";
}

TEST_F(Encryptor, LongNamesAreStoredWhole)
{
    std::string name = std::string(200, 'L') + ".longer-extension";
    input(name, "long");
    result r = qarvel_run({"L*", "secret"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path(std::string(200, 'L') + ".QVL")).substr(0, name.size() + 1), name + '\0');
}

TEST_F(Encryptor, FilesTooLargeForTheFormatAreSkipped)
{
    int fd = open(path("huge.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0x80000000LL), 0);  // sparse: costs no disk
    close(fd);
    input("small.img", "small");
    result r = qarvel_run({"*.img", "secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("huge.img"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("huge.QVL")));
    EXPECT_TRUE(exists(path("small.QVL")));
}

TEST_F(Encryptor, WriteFailureLeavesNoOutputAndTheOldFileIntact)
{
    input("A.TXT", random_bytes(100000, 3));
    write_file(path("A.QVL"), "previous");
    run_options o;
    o.input = "y";
    o.fsize_limit = 50000;
    result r = qarvel_run({"A.TXT", "secret"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write output file A.QVL\n");
    EXPECT_EQ(read_file(path("A.QVL")), "previous");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "A.TXT"}));
}
