// qarvel end to end: the real program in scratch directories.
#include "harness.h"
#include "launcher/windows.h"
#include "core.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/wait.h>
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
    // today's date as the header stores it: year (LE), day, month
    auto today = [] {
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        std::string d(4, '\0');
        d[0] = static_cast<char>((tm.tm_year + 1900) & 0xFF);
        d[1] = static_cast<char>((tm.tm_year + 1900) >> 8);
        d[2] = static_cast<char>(tm.tm_mday);
        d[3] = static_cast<char>(tm.tm_mon + 1);
        return d;
    };
    for (size_t len : {0, 1, 5, 3000, 3001, 384000, 384001, 300007}) {
        // std::format would do, but g++ 12 warns falsely on "F" + to_string
        std::string base = std::to_string(len).insert(0, 1, 'F');
        std::string name = base + ".DAT";
        std::string plain = random_bytes(len, static_cast<unsigned>(len));
        input(name, plain);
        std::string before = today();
        result r = qarvel_run({name, "secret"});
        std::string after = today();  // a run across midnight may take either
        std::string qvl_name = base + ".QVL";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + line(name, qvl_name) + closing);
        EXPECT_EQ(r.err, "");
        std::string qvl = read_file(path(qvl_name));
        size_t body = len / 3000 * 6000 + (len % 3000 + 3) / 4 * 8;
        ASSERT_EQ(qvl.size(), 328 + body) << len;
        EXPECT_EQ(qvl.substr(0, name.size() + 1), name + '\0');
        EXPECT_EQ(qvl.substr(name.size(), 256 - name.size()), std::string(256 - name.size(), '\0'));
        EXPECT_EQ(le32(qvl, 256), len);
        EXPECT_TRUE(qvl.substr(260, 4) == before || qvl.substr(260, 4) == after) << "date stamp";
        EXPECT_EQ(qvl.substr(264, 4), "\xCD\xCC\xCC\x3F");
        EXPECT_EQ(qvl.substr(268, 60), reference_body(std::string("secret\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32)).substr(0, 60));
        EXPECT_TRUE(qvl.substr(328) == reference_body(plain)) << "body of " << len;
        struct stat st;
        ASSERT_EQ(stat(path(qvl_name).c_str(), &st), 0);
        mode_t mask = umask(022);  // the only way to read it; put back at once
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(mask)) << "an ordinary create's mode";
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
    // on Windows a drive is a drive, and messages keep the separator typed
    std::vector<std::string> args{"../src/*.*", "..\\src\\*"};
    if (!windows_target())
        args.push_back("C:..\\src\\*.*");
    for (const std::string &arg : args) {
        std::string src = windows_target() && arg[2] == '\\' ? "..\\src\\" : "../src/";
        result r = qarvel_run({arg, "secret"}, {}, "out");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + line(src + "A.TXT", "A.QVL") + line(src + "b.txt", "b.QVL") +
                             line(src + "c.dat", "c.QVL") + line(src + "d", "d.QVL") + closing)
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
    // the length counts bytes: e-acute is two of them
    const std::string e_acute = "\xc3\xa9";
    struct {
        std::string pwd;
        int status;
    } cases[] = {{"abc", 1}, {"abcd", 0}, {std::string(20, 'p'), 0}, {std::string(21, 'p'), 1}, {"", 1},
                 {e_acute + e_acute, 0}, {e_acute + std::string(19, 'p'), 1}};
    for (const auto &c : cases) {
        unlink(path("A.QVL").c_str());
        result r = qarvel_run({"A.TXT", c.pwd});
        EXPECT_EQ(r.status, c.status) << c.pwd.size();
        if (c.status == 1) {
            EXPECT_EQ(r.out, title + " Must be 4-20 characters as password !\n");
            EXPECT_EQ(r.err, "The password is " + std::to_string(c.pwd.size()) +
                                 " bytes long; it must be 4 to 20. A letter outside ASCII takes two bytes or more.\n");
            EXPECT_FALSE(exists(path("A.QVL")));
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(exists(path("A.QVL")));
        }
    }
}

TEST_F(Encryptor, APasswordThatNamesAFileIsAWildcardTheShellExpanded)
{
    // qarvel *.txt with alpha.txt and beta.txt here runs as qarvel alpha.txt beta.txt
    mkdir(path("src").c_str(), 0755);
    mkdir(path("out").c_str(), 0755);
    input("src/alpha.txt", "a");
    input("src/beta.txt", "b");
    input("src/gamma", "c");
    mkdir(path("src/letters").c_str(), 0755);
    ASSERT_EQ(symlink("alpha.txt", path("src/to-alpha").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("src/dangling").c_str()), 0);
    const std::string hint =
        "The password is the name of a file here. An unquoted wildcard is expanded by the shell\n"
        "into many names; quote the pattern: qarvel \"*.txt\" password  (not qarvel *.txt password)\n";
    struct {
        std::string sub, files, pwd;
        bool refused;
    } cases[] = {
        {"src", "alpha.txt", "beta.txt", true},
        {"out", "../src/alpha.txt", "../src/beta.txt", true},
        {"src", "alpha.txt", "gamma", true},             // any file, with or without a dot
        {"out", "../src/alpha.txt", "beta.txt", false},  // no such file here
        {"src", "alpha.txt", "beta.txt2", false},
        {"src", "alpha.txt", "to-alpha", true},          // a link to a file
        // a folder or a dangling link is no file the shell gave
        {"src", "alpha.txt", "letters", false},
        {"src", "alpha.txt", "/tmp", false},
        {"src", "alpha.txt", "dangling", false},
        {"out", "../src/alpha.txt", "../src", false},
    };
    for (const auto &c : cases) {
        result r = qarvel_run({c.files, c.pwd}, {}, c.sub);
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.pwd;
            EXPECT_EQ(r.out, title) << "no work";
            EXPECT_EQ(r.err, hint);
            EXPECT_FALSE(exists(path(c.sub + "/alpha.QVL")));
        } else {
            EXPECT_EQ(r.status, 0) << c.pwd << r.err;
            EXPECT_EQ(r.err, "");
            unlink(path(c.sub + "/alpha.QVL").c_str());
        }
    }
    // too short and a file's name: both are said
    input("src/abc", "three");
    result r = qarvel_run({"alpha.txt", "abc"}, {}, "src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The password is 3 bytes long; it must be 4 to 20. A letter outside ASCII takes two bytes or more.\n" + hint);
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

TEST_F(Encryptor, EncryptedFilesAmongTheMatchesAreSkipped)
{
    // the matches are listed before the first output is written, so the
    // run never meets its own outputs: a .QVL name is only ever the user's
    mkdir(path("letters").c_str(), 0755);
    mkdir(path("vault").c_str(), 0755);
    input("letters/A.TXT", "a");
    input("letters/B.qvl", "b");
    input("letters/C.TXT", "c");
    input("letters/backup.QVL", "older");
    input("letters/x.QVL.txt", "a name with .QVL inside");
    result r = qarvel_run({"../letters/*.*", "secret"}, {}, "vault");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + line("../letters/A.TXT", "A.QVL") + line("../letters/C.TXT", "C.QVL") + closing);
    EXPECT_EQ(r.err, "Skipped ../letters/B.qvl: its name contains .QVL, so it is taken for an encrypted file\n"
                     "Skipped ../letters/backup.QVL: its name contains .QVL, so it is taken for an encrypted file\n"
                     "Skipped ../letters/x.QVL.txt: its name contains .QVL, so it is taken for an encrypted file\n");
    EXPECT_EQ(list_dir(path("vault")), (std::vector<std::string>{"A.QVL", "C.QVL"}));
    // in the same directory the outputs of this run are not met either
    r = qarvel_run({"*.*", "secret"}, {}, "letters");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + line("A.TXT", "A.QVL") + line("C.TXT", "C.QVL") + closing);
    for (const char *n : {"A.QVL", "C.QVL"})
        unlink(path(std::string("letters/") + n).c_str());
}

TEST_F(Encryptor, OverwritePrompt)
{
    input("A.TXT", "new contents");
    const std::string old = "old file, keep me unless told otherwise";
    const std::string prompt = "file (A.QVL) already exist ! overwrite y/n\r";
    struct {
        std::optional<std::string> key;
        bool overwrite;
        bool answered = true;  // a line end is no answer: the input then ends
    } cases[] = {{"n", false}, {std::nullopt, false, false}, {"N", false},    {"y", true},  {"Y", true},
                 {"\n", false, false}, {"\x1b", false},         {"\x04", false}, {"q", false}};
    for (const auto &c : cases) {
        write_file(path("A.QVL"), old);
        run_options o;
        o.input = c.key;
        result r = qarvel_run({"A.TXT", "secret"}, o);
        // an answer keeps the status; no answer at all (the input ended) is
        // no success
        EXPECT_EQ(r.status, c.answered ? 0 : 1) << c.key.value_or("EOF");
        // standard error says what would replace what, and keeps a refusal
        EXPECT_EQ(r.err, std::string("Encrypting A.TXT would replace A.QVL\n") +
                             (c.overwrite ? ""
                              : c.answered ? "Kept A.QVL: A.TXT was not encrypted\n"
                                           : "Kept A.QVL: A.TXT was not encrypted (no answer: the input ended)\n"));
        if (c.overwrite) {
            EXPECT_EQ(r.out, title + prompt + line("A.TXT", "A.QVL") + closing) << *c.key;
            EXPECT_EQ(read_file(path("A.QVL")).size(), 328u + 24);
        } else {
            EXPECT_EQ(r.out, title + prompt + closing);
            EXPECT_EQ(read_file(path("A.QVL")), old) << "replaced without consent: " << c.key.value_or("EOF");
        }
    }
    // an answer that cannot be read (a directory as standard input) keeps
    // the file, and is no success either
    {
        write_file(path("A.QVL"), old);
        int in = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), err[2];
        ASSERT_GE(in, 0);
        ASSERT_EQ(pipe(err), 0);
        child_setup s;
        s.in = in;
        s.err = err[1];
        pid_t pid = start(qarvel, {"A.TXT", "secret"}, dir, s);
        close(in);
        close(err[1]);
        std::string said = read_to_end(err[0]);
        EXPECT_EQ(describe(wait_end(pid)), "exit 1");
        if (!windows_target()) {
            EXPECT_EQ(said, "Encrypting A.TXT would replace A.QVL\n"
                            "Kept A.QVL: A.TXT was not encrypted (no answer: the input could not be read: "
                            "Is a directory)\n");
        }
        EXPECT_EQ(read_file(path("A.QVL")), old);
    }
    if (windows_target())
        return;  // no file modes there: a file without write bits is read-only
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
    for (std::string key : {"y", "n"}) {
        unlink(path("REPORT.QVL").c_str());
        result r = qarvel_run({"REPORT.*", "secret"}, {key});
        EXPECT_EQ(r.out, title + line("REPORT.DOC", "REPORT.QVL") +
                             "file (REPORT.QVL) already exist ! overwrite y/n\r" +
                             (key == "y" ? line("REPORT.TXT", "REPORT.QVL") : "") + closing);
        // the prompt alone does not say that REPORT.DOC's encryption goes
        std::string qvl = read_file(path("REPORT.QVL"));
        char made[16];
        snprintf(made, sizeof made, "%04u-%02u-%02u", le32(qvl, 260) & 0xFFFF,
                 static_cast<unsigned char>(qvl[263]), static_cast<unsigned char>(qvl[262]));
        std::string told = "Encrypting REPORT.TXT would replace REPORT.QVL, which holds REPORT.DOC, encrypted on " +
                           std::string(made) + "\n";
        if (key == "y") {
            EXPECT_EQ(qvl.substr(0, 11), std::string("REPORT.TXT\0", 11));
            EXPECT_EQ(r.err, told);
        } else {
            EXPECT_EQ(qvl.substr(0, 11), std::string("REPORT.DOC\0", 11));
            EXPECT_EQ(r.err, told + "Kept REPORT.QVL: REPORT.TXT was not encrypted\n");
        }
    }
}

TEST_F(Encryptor, ThePromptSaysWhatTheExistingFileHolds)
{
    input("A.TXT", "new");
    header h;
    h.name = "OLD LETTER.TXT";
    h.length = 0;
    h.stamp = {1994, 17, 3};  // year, day, month, as DOS laid it out
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    struct {
        std::string existing, told;
    } cases[] = {
        {std::string(reinterpret_cast<char *>(record), sizeof record), ", which holds OLD LETTER.TXT, encrypted on 1994-03-17"},
        {"not an encrypted file", ""},
        {std::string(reinterpret_cast<char *>(record), 300), ""},  // cut short: no header to read
    };
    for (const auto &c : cases) {
        write_file(path("A.QVL"), c.existing);
        result r = qarvel_run({"A.TXT", "secret"}, {std::string("n")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Encrypting A.TXT would replace A.QVL" + c.told + "\nKept A.QVL: A.TXT was not encrypted\n");
        EXPECT_EQ(read_file(path("A.QVL")), c.existing);
    }
    if (windows_target())
        return;  // no file modes there
    // a file we may write but not read: asked all the same, and told why
    // nothing more can be said; root reads anything, so it runs as nobody
    std::string prog = qarvel;
    run_options o;
    o.input = "n";
    if (geteuid() == 0) {
        struct passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        o.uid = nobody->pw_uid;
        // a copy the other user can run wherever the build tree lies (and,
        // under an emulator, what its launcher starts)
        ASSERT_EQ(mkdir(path("bin").c_str(), 0755), 0);
        prog = copy_program(qarvel, path("bin"));
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(path("A.TXT").c_str(), 0644), 0);
        ASSERT_EQ(chown(path("A.QVL").c_str(), o.uid, o.uid), 0);
    }
    ASSERT_EQ(chmod(path("A.QVL").c_str(), 0200), 0);
    result r = run(prog, {"A.TXT", "secret"}, dir, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Encrypting A.TXT would replace A.QVL (its contents cannot be read: Permission denied)\n"
                     "Kept A.QVL: A.TXT was not encrypted\n");
    chmod(path("A.QVL").c_str(), 0644);
}

TEST_F(Encryptor, OutputNamesInAnyLanguage)
{
    // where Windows takes the output's name for a device, it writes the
    // nearest one, and restores the stored name as the nearest one too
    struct {
        std::string name, output, output_windows{}, back_windows{};
    } cases[] = {
        {"r\xc3\xa9sum\xc3\xa9.txt", "r\xc3\xa9sum\xc3\xa9.QVL"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.QVL"},
        {"\xc3\x9c" "bersicht.txt", "\xc3\x9c" "bersicht.QVL"},
        {"caf\xc3\xa9 menu.txt", "caf\xc3\xa9.QVL"},
        {"my file.txt", "my.QVL"},
        {"backup-10:00.txt", "backup-10:00.QVL"},
        {"a\\b.txt", "a\\b.QVL"},
        {"C:X.txt", "C:X.QVL"},
        {"NUL.TXT", "NUL.QVL", "NUL_.QVL", "NUL_.TXT"},
        {"com0.txt", "com0.QVL", "com0_.QVL", "com0_.txt"},
    };
    // a backslash or a colon in the argument is a separator or a drive, so
    // the patterns name such files with '?'
    auto pattern = [](std::string s) {
        for (char &ch : s)
            if (ch == '\\' || ch == ':')
                ch = '?';
        return s;
    };
    mkdir(path("out").c_str(), 0755);
    for (const auto &c : cases) {
        // Windows names cannot hold a colon or a backslash
        if (windows_target() && c.name.find_first_of(":\\") != std::string::npos)
            continue;
        bool device = windows_target() && !c.output_windows.empty();
        std::string output = device ? c.output_windows : c.output, back = device ? c.back_windows : c.name;
        input(c.name, "contents of " + c.name);
        result r = qarvel_run({"../" + pattern(c.name), "secret"}, {}, "out");
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, title + line("../" + c.name, output) + closing);
        EXPECT_EQ(r.err, device ? "../" + c.name + " would be encrypted to " + c.output +
                                      ", which names a device here: encrypted to " + output + "\n"
                                : "");
        // and back again, under the whole stored name
        r = qarlis_run({pattern(output), "secret"}, {}, "out");
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(read_file(path("out/" + back)), "contents of " + c.name) << c.name;
        for (auto n : list_dir(path("out")))
            unlink(path("out/" + n).c_str());
    }
}

TEST_F(Encryptor, NamesThatCannotComeBackAreSkippedAndReported)
{
    struct {
        std::string name, message;
    } cases[] = {
        {" lead.txt", "Cannot make an output name from  lead.txt: skipped\n"},
        {"x\ttab.txt", "Cannot encrypt x?tab.txt: its name could not be restored: skipped\n"},
        {"x\nnewline.txt", "Cannot encrypt x?newline.txt: its name could not be restored: skipped\n"},
        {"x\x7f" "del.txt", "Cannot encrypt x?del.txt: its name could not be restored: skipped\n"},
        {"x\x1b[2J.txt", "Cannot encrypt x?[2J.txt: its name could not be restored: skipped\n"},
    };
    for (const auto &c : cases) {
        input(c.name, "cannot be stored");
        input("ok.txt", "fine");
        result r = qarvel_run({"*.txt", "secret"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find(line("ok.txt", "ok.QVL")), std::string::npos) << "the walk goes on";
        EXPECT_EQ(r.err, c.message);
        std::vector<std::string> left{c.name, "ok.QVL", "ok.txt"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(list_dir(dir), left);
        unlink(path(c.name).c_str());
        unlink(path("ok.QVL").c_str());
        inputs.erase(c.name);
    }
}

TEST_F(Encryptor, LongNamesAreStoredWhole)
{
    std::string name = std::string(200, 'L') + ".longer-extension";
    input(name, "long");
    result r = qarvel_run({"L*", "secret"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path(std::string(200, 'L') + ".QVL")).substr(0, name.size() + 1), name + '\0');
}

TEST_F(Encryptor, ARunEndedByAnErrorNamesTheMatchesItDidNotReach)
{
    // A.QVL is a directory: A.txt ends the run, and what came after it is
    // named, ten at most
    mkdir(path("in").c_str(), 0755);
    mkdir(path("A.QVL").c_str(), 0755);
    input("in/A.txt", "a");
    const std::string failed = "Cannot open output file. A.QVL: Is a directory\n";
    struct {
        int after;
        std::string said;
    } cases[] = {
        {0, ""},
        {1, "Not reached: in/B.txt\n"},
        {10, "Not reached: in/B.txt, in/C.txt, in/D.txt, in/E.txt, in/F.txt, in/G.txt, in/H.txt, in/I.txt, "
             "in/J.txt, in/K.txt\n"},
        {11, "Not reached: in/B.txt, in/C.txt, in/D.txt, in/E.txt, in/F.txt, in/G.txt, in/H.txt, in/I.txt, "
             "in/J.txt, in/K.txt and 1 more\n"},
        {13, "Not reached: in/B.txt, in/C.txt, in/D.txt, in/E.txt, in/F.txt, in/G.txt, in/H.txt, in/I.txt, "
             "in/J.txt, in/K.txt and 3 more\n"},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < c.after; ++i)
            input("in/" + std::string(1, static_cast<char>('B' + i)) + ".txt", "later");
        result r = qarvel_run({"in/*.txt", "secret"});
        EXPECT_EQ(r.status, 1) << c.after;
        EXPECT_EQ(r.out, title) << c.after;
        if (!windows_target()) {
            EXPECT_EQ(r.err, failed + c.said) << c.after;
        }
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "in"})) << c.after;
    }
}

TEST_F(Encryptor, WhatMatchedButIsNotTakenIsSaid)
{
    mkdir(path("letters").c_str(), 0755);
    mkdir(path("letters/old.txt").c_str(), 0755);
    mkdir(path("out").c_str(), 0755);
    input("letters/Mum.txt", "Dear Mum");
    input("letters/.hidden.txt", "not for the walk");
    input("letters/.notes.zip", "hidden too");
    const std::string hidden = "../letters/.hidden.txt is hidden: hidden files are not taken\n";
    const std::string folder =
        "../letters is a folder: folders are not taken; for the files in it: qarvel \"../letters/*.*\" password\n";
    struct {
        std::string arg, out, err;
        int status;
    } cases[] = {
        // named: what it is, and for a folder how to take its files
        {"../letters/.hidden.txt", " !! file not found", hidden, 1},
        {"../letters", " !! file not found", folder, 1},
        // a pattern: counted after the walk, the status as it was
        {"../letters/*.txt", line("../letters/Mum.txt", "Mum.QVL") + closing,
         "Matched but not taken: hidden files 1, folders 1\n", 0},
        {"../letters/*.zip", " !! file not found", "Matched but not taken: hidden files 1, folders 0\n", 1},
        {"../letters/*.doc", " !! file not found", "", 1},
    };
    for (const auto &c : cases) {
        result r = qarvel_run({c.arg, "secret"}, {}, "out");
        EXPECT_EQ(r.status, c.status) << c.arg;
        EXPECT_EQ(r.out, title + c.out) << c.arg;
        EXPECT_EQ(r.err, c.err) << c.arg;
        unlink(path("out/Mum.QVL").c_str());
    }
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

TEST_F(Encryptor, OutputsThatCannotBeWrittenAreFoundBeforeTheWork)
{
    input("A.TXT", random_bytes(1000, 1));
    mkdir(path("A.QVL").c_str(), 0755);
    result r = qarvel_run({"A.TXT", "secret"}, {std::string("y")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title) << "no prompt and no work for a directory";
    // the reason in the system's own words
    EXPECT_TRUE(r.err.starts_with("Cannot open output file. A.QVL: ")) << r.err;
    if (!windows_target()) {
        EXPECT_EQ(r.err, "Cannot open output file. A.QVL: Is a directory\n");
    }
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "A.TXT"}));
    rmdir(path("A.QVL").c_str());

    // 252 bytes and ".QVL" are one more than a name may hold: skipped, and
    // the walk goes on
    std::string longest(252, 'L');
    input(longest, "long");
    input("M.TXT", "next");
    r = qarvel_run({"*", "secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot make output file " + longest + ".QVL: File name too long: skipped\n");
    EXPECT_TRUE(exists(path("A.QVL")) && exists(path("M.QVL")));
    EXPECT_EQ(list_dir(dir).size(), 5u) << "no temporary file left";
}

TEST_F(Encryptor, AnInputWhoseSizeDoesNotTellItsLength)
{
    // /proc files say 0 bytes and then give more: the stored length would lie
    result r = qarvel_run({"/proc/cpuinfo", "secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot read input file /proc/cpuinfo: the file changed while it was read\n");
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(Encryptor, SearchFailuresAreReported)
{
    result r = qarvel_run({"missing/*.*", "secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title + " !! file not found");
    EXPECT_TRUE(r.err.starts_with("Cannot search missing: ")) << r.err;
    if (!windows_target()) {
        EXPECT_EQ(r.err, "Cannot search missing: No such file or directory\n");
    }
}

TEST_F(Encryptor, StartDirectoryDeeperThanAPathMayBe)
{
    if (windows_target())
        GTEST_SKIP() << "wine cannot start in a directory deeper than PATH_MAX";
    // a start directory whose absolute path is longer than PATH_MAX: made
    // and entered one step at a time
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string step(200, 'd');
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(mkdirat(fd, step.c_str(), 0755), 0);
        int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    int in = openat(fd, "A.TXT", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(write(in, "deep", 4), 4);
    close(in);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (fchdir(fd) != 0)
            _exit(120);
        execl(qarvel.c_str(), qarvel.c_str(), "A.TXT", "secret", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string seen = read_to_end(out[0]);
    EXPECT_EQ(describe(wait_end(pid)), "exit 0");
    EXPECT_EQ(seen, title + line("A.TXT", "A.QVL") + closing);
    struct stat st;
    EXPECT_EQ(fstatat(fd, "A.QVL", &st, 0), 0);
    EXPECT_EQ(st.st_size, 328 + 8);
    close(fd);
}

// A long first file gives the time to change what was listed: the next
// input, the input itself, or the output name.
class ChangedWhileWorking : public scratch {
protected:
    static constexpr off_t big = 128 << 20;
    // starts qarvel on `pattern` with `answer` as standard input, and calls
    // `meanwhile` once the first output is on its way
    std::string run_changing(const std::string &pattern, const std::string &answer,
                             const std::function<void()> &meanwhile, std::string &err)
    {
        int in[2], eout[2];
        if (pipe(in) != 0 || pipe(eout) != 0)
            throw std::runtime_error("pipe");
        child_setup s;
        s.in = in[0];
        s.err = eout[1];
        pid_t pid = start(qarvel, {pattern, "secret"}, dir, s);
        close(in[0]);
        close(eout[1]);
        EXPECT_TRUE(wait_temp(dir, 1 << 20, pid)) << "never saw the output being written";
        meanwhile();
        EXPECT_EQ(write(in[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        close(in[1]);
        // a run that blocks on what it opens never ends: give up after a minute
        int st = 0;
        for (int i = 0; i < 60000 && waitpid(pid, &st, WNOHANG) == 0; ++i)
            usleep(1000);
        if (waitpid(pid, &st, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            wait_end(pid);
            st = -1;
        }
        err = read_to_end(eout[0]);
        return st < 0 ? "hung" : describe(st);
    }
};

TEST_F(ChangedWhileWorking, InputsAreWhatWasListed)
{
    struct {
        const char *what;
        std::function<void(const std::string &)> change;
        std::string message;
    } cases[] = {
        {"the next input became a fifo",
         [](const std::string &d) {
             unlink((d + "/B.img").c_str());
             mkfifo((d + "/B.img").c_str(), 0644);
         },
         "Cannot open input file B.img: not a regular file\n"},
        // the match after the failed one is named as not reached
        {"the input shrank", [](const std::string &d) { truncate((d + "/A.img").c_str(), big / 2); },
         "Cannot read input file A.img: the file changed while it was read\nNot reached: B.img\n"},
        {"the input grew", [](const std::string &d) { truncate((d + "/A.img").c_str(), big + 5); },
         "Cannot read input file A.img: the file changed while it was read\nNot reached: B.img\n"},
    };
    for (const auto &c : cases) {
        for (const auto &n : list_dir(dir))
            unlink(path(n).c_str());
        make_sparse(path("A.img"), big);
        write_file(path("B.img"), "second");
        std::string err;
        std::string how = run_changing("*.img", "", [&] { c.change(dir); }, err);
        EXPECT_EQ(how, "exit 1") << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(temp_size(dir), -1) << c.what;
        EXPECT_FALSE(exists(path("B.QVL"))) << c.what;
    }
}

TEST_F(ChangedWhileWorking, AnOutputThatAppearsIsNotReplacedWithoutAsking)
{
    for (const char *answer : {"n", "y"}) {
        for (const auto &n : list_dir(dir))
            unlink(path(n).c_str());
        make_sparse(path("A.img"), big);
        std::string err;
        std::string how = run_changing("A.img", answer, [&] { write_file(path("A.QVL"), "appeared"); }, err);
        EXPECT_EQ(how, "exit 0") << answer << err;
        struct stat st;
        ASSERT_EQ(stat(path("A.QVL").c_str(), &st), 0);
        if (*answer == 'n')
            EXPECT_EQ(read_file(path("A.QVL")), "appeared");
        else
            EXPECT_EQ(st.st_size, 328 + 2 * big);
        EXPECT_EQ(temp_size(dir), -1) << answer;
    }
}
