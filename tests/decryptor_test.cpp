// qarlis end to end: files made by qarvel, and files made by hand.
#include "harness.h"
#include "launcher/windows.h"
#include "kernels.h"
#include "core.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string title = "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n\nstart\n";
const std::string closing(57, ' ');

std::string line(const std::string &from, const std::string &to)
{
    return "decrypt file " + from + " to " + to + std::string(21, ' ') + "\n";
}

}  // namespace

class Decryptor : public scratch {};

TEST_F(Decryptor, RoundTripForManyLengths)
{
    for (size_t len : {0, 1, 4, 5, 2999, 3000, 3001, 6001, 300007, 384000, 768000, 1000003}) {
        char stem[32];
        snprintf(stem, sizeof stem, "P%zu", len);
        std::string name = std::string(stem) + ".BIN", qvl = std::string(stem) + ".QVL";
        std::string plain = random_bytes(len, static_cast<unsigned>(len) + 11);
        input(name, plain);
        ASSERT_EQ(qarvel_run({name, "open sesame"}).status, 0);
        inputs[qvl] = read_file(path(qvl));
        ASSERT_EQ(rename(path(name).c_str(), path(name + ".orig").c_str()), 0);
        inputs[name + ".orig"] = inputs[name];
        inputs.erase(name);
        result r = qarlis_run({qvl, "open sesame"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + line(qvl, name) + closing);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(path(name)) == plain) << "length " << len;
    }
}

TEST_F(Decryptor, DefaultExtensionOtherDirectoryAndNotFound)
{
    mkdir(path("vault").c_str(), 0755);
    input("vault/ADDRESS.QVL", make_qvl("ADDRESS.TXT", "Ada, London", "pass"));
    result r = qarlis_run({"vault\\ADDRESS", "pass"});
    EXPECT_EQ(r.out, title + line("ADDRESS.QVL", "ADDRESS.TXT") + closing);
    EXPECT_EQ(read_file(path("ADDRESS.TXT")), "Ada, London");
    r = qarlis_run({"NONE", "pass"});
    EXPECT_EQ(r.out, title + " ! file not found");
    EXPECT_EQ(r.status, 1);
    // a name that is there but is not taken is said for what it is
    input("vault/.old.QVL", make_qvl("OLD.TXT", "hidden", "pass"));
    // no separator was typed: the hint joins with the system's own
    const std::string files = windows_target() ? "vault\\*.QVL" : "vault/*.QVL";
    struct {
        std::string arg, err;
    } named[] = {
        {"vault", "vault is a folder: folders are not taken; for the files in it: qarlis \"" + files + "\" password\n"},
        {"vault/.old.QVL", "vault/.old.QVL is hidden: hidden files are not taken\n"},
        {"vault/*.none", ""},
    };
    for (const auto &c : named) {
        r = qarlis_run({c.arg, "pass"});
        EXPECT_EQ(r.out, title + " ! file not found") << c.arg;
        EXPECT_EQ(r.err, c.err) << c.arg;
        EXPECT_EQ(r.status, 1) << c.arg;
    }
    // and counted when files were restored besides
    unlink(path("ADDRESS.TXT").c_str());
    r = qarlis_run({"vault/*.QVL", "pass"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + line("ADDRESS.QVL", "ADDRESS.TXT") + closing);
    EXPECT_EQ(r.err, "Matched but not taken: hidden files 1, folders 0\n");
}

TEST_F(Decryptor, AWrongPasswordRestoresNothing)
{
    const std::string plain = "Dear Ada, the parcel came.";
    const std::string good = make_qvl("A.TXT", plain, "secret");
    input("SECRET", "a file whose name the shell gave as the password");
    const std::string wrong = "The password is not the one stored in A.QVL: A.TXT was not restored\n";
    const std::string hint =
        "The password is the name of a file here. An unquoted wildcard is expanded by the shell\n"
        "into many names; quote the pattern: qarlis \"*.QVL\" password  (not qarlis *.QVL password)\n";
    const std::string prompt = " File (A.TXT) already exist ! overwrite y/n\r";
    // Windows names ignore case: there Secret is the name of the file SECRET
    const std::string wrong_secret = windows_target() ? wrong + hint : wrong;
    struct {
        std::string qvl, pwd;
        std::optional<std::string> before;  // A.TXT before the run
        std::string out, err;
        int status;
        std::optional<std::string> after;   // and after it
    } cases[] = {
        // nothing made, nothing asked, an existing file untouched though
        // the answer would be yes
        {good, "Secret", std::nullopt, closing, wrong_secret, 1, std::nullopt},
        {good, "Secret", "diary", closing, wrong_secret, 1, "diary"},
        {good, "SECRET", "diary", closing, wrong + hint, 1, "diary"},
        // a body cut short: its damage is no matter when nothing is restored
        {good.substr(0, HEADER_SIZE + 8), "Secret", std::nullopt, closing, wrong_secret, 1, std::nullopt},
        // the structure test comes first, whatever the password
        {make_qvl(".A.TXT", plain, "secret"), "Secret", std::nullopt, " ! wrong file structure\n",
         "A.QVL: the stored name is refused: empty, hidden, or with a slash or a control character\n", 1,
         std::nullopt},
        // the right one asks as ever
        {good, "secret", "diary", prompt + line("A.QVL", "A.TXT") + closing,
         "Restoring A.QVL would replace A.TXT\n", 0, plain},
    };
    for (const auto &c : cases) {
        unlink(path("A.TXT").c_str());
        input("A.QVL", c.qvl);
        if (c.before)
            write_file(path("A.TXT"), *c.before);
        result r = qarlis_run({"A.QVL", c.pwd}, {std::string("yyy")});
        EXPECT_EQ(r.status, c.status) << c.pwd;
        EXPECT_EQ(r.out, title + c.out) << c.pwd;
        EXPECT_EQ(r.err, c.err) << c.pwd;
        EXPECT_EQ(exists(path("A.TXT")), c.after.has_value()) << c.pwd;
        if (c.after && exists(path("A.TXT"))) {
            EXPECT_EQ(read_file(path("A.TXT")), *c.after) << c.pwd;
        }
    }

    // the walk goes on past a file that is not restored; long files, for
    // the read-ahead of the next one
    unlink(path("A.TXT").c_str());
    std::string big = random_bytes(1000003, 5);
    input("A.QVL", make_qvl("A.TXT", big, "right"));
    input("B.QVL", make_qvl("B.TXT", big, "other"));
    input("Z.QVL", make_qvl("Z.TXT", std::string(3001, '\0'), "zeros"));
    result r = qarlis_run({"?.QVL", "other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title + line("B.QVL", "B.TXT") + closing);
    EXPECT_EQ(r.err, "The password is not the one stored in A.QVL: A.TXT was not restored\n"
                     "The password is not the one stored in Z.QVL: Z.TXT was not restored\n");
    EXPECT_TRUE(read_file(path("B.TXT")) == big) << "the right password after a wrong one";
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "B.QVL", "B.TXT", "SECRET", "Z.QVL"}));
}

TEST_F(Decryptor, ForeignAndShortFiles)
{
    std::string good = make_qvl("G.TXT", "good", "pass");
    std::string foreign = random_bytes(400, 1);
    foreign[267] = 0;
    std::string foreign_short = foreign.substr(0, 300);
    struct {
        std::string bytes, message, why;
    } cases[] = {
        {foreign, "wrong version !!\n", "not an encrypted file of this version"},
        {foreign_short, "wrong version !!\n", "not an encrypted file of this version"},
        // too short to hold the version: the fixed text cannot tell, the reason can
        {good.substr(0, 267), "wrong version !!\n", "the file ends inside its header (267 of 328 bytes)"},
        {"", "wrong version !!\n", "the file ends inside its header (0 of 328 bytes)"},
        {good.substr(0, 268), " ! wrong file structure\n", "the file ends inside its header (268 of 328 bytes)"},
        {good.substr(0, 327), " ! wrong file structure\n", "the file ends inside its header (327 of 328 bytes)"},
        {make_qvl("N.TXT", "x", "pass", -1), " ! wrong file structure\n", "the stored length is negative"},
    };
    for (const auto &c : cases) {
        inputs.clear();
        for (auto n : list_dir(dir))
            unlink(path(n).c_str());
        input("A.QVL", c.bytes);
        input("B.QVL", good);
        result r = qarlis_run({"*.QVL", "pass"});
        EXPECT_EQ(r.status, 1) << c.bytes.size();
        EXPECT_EQ(r.out, title + c.message);
        // and the match it did not reach is named
        EXPECT_EQ(r.err, "A.QVL: " + c.why + "\nNot reached: B.QVL\n");
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "B.QVL"})) << "nothing written for " << c.bytes.size();
    }
}

TEST_F(Decryptor, ABodyThatEndsEarlyGivesBackItsWholeBlocks)
{
    // one chunk is 384000 bytes: the long file goes through the second thread
    const std::string small = random_bytes(1001, 3), large = random_bytes(1000003, 4);
    struct {
        const std::string &plain;
        size_t body;    // bytes of body left
        size_t back;    // bytes that come back
    } cases[] = {
        {small, 2000 - 8, 996},        // the last two blocks gone
        {small, 2000 - 5, 996},        // and a block cut inside
        {small, 2000, 1000},           // the last block, one byte and its filler, gone
        {small, 0, 0},                 // the header alone
        {small, 3, 0},
        {large, 2 * 384000 * 2 + 10, 2 * 384000 + 4},  // cut past two whole chunks
        {large, 1000000 * 2, 1000000},
    };
    for (const auto &c : cases) {
        inputs.clear();
        for (auto n : list_dir(dir))
            unlink(path(n).c_str());
        std::string qvl = make_qvl("A.TXT", c.plain, "pass");
        input("A.QVL", qvl.substr(0, HEADER_SIZE + c.body));
        input("B.QVL", make_qvl("B.TXT", "the next file", "pass"));
        write_file(path("A.TXT"), "older file of the same name");
        result r = qarlis_run({"*.QVL", "pass"}, {std::string("y")});
        // said before the prompt; the file comes back as far as it goes, and
        // the walk goes on
        EXPECT_EQ(r.status, 1) << c.body;
        EXPECT_EQ(r.out, title + " File (A.TXT) already exist ! overwrite y/n\r" + line("A.QVL", "A.TXT") +
                             line("B.QVL", "B.TXT") + closing);
        EXPECT_EQ(r.err, "A.QVL ends early: " + std::to_string(c.back) + " of its " + std::to_string(c.plain.size()) +
                             " stored bytes can be restored\nRestoring A.QVL would replace A.TXT\n")
            << c.body;
        EXPECT_TRUE(read_file(path("A.TXT")) == c.plain.substr(0, c.back)) << c.body;
        EXPECT_EQ(read_file(path("B.TXT")), "the next file");
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "A.TXT", "B.QVL", "B.TXT"}));
    }
    // trailing bytes past the body are no damage
    inputs.clear();
    for (auto n : list_dir(dir))
        unlink(path(n).c_str());
    input("C.QVL", make_qvl("C.TXT", "12345", "pass") + "junk");
    result r = qarlis_run({"C", "pass"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(path("C.TXT")), "12345");
}

TEST_F(Decryptor, AFileThatShrinksWhileItIsReadIsNoSuccess)
{
    // the size at the open said how much comes back: a file cut after that
    // is a failed read, not a shorter restore
    big_encrypted(path("B.QVL"), "B.TXT", 256 << 20, "pass");
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    child_setup s;
    s.err = err[1];
    pid_t pid = start(qarlis, {"B.QVL", "pass"}, dir, s);
    close(err[1]);
    ASSERT_TRUE(wait_temp(dir, 1 << 20, pid)) << "never saw B being restored";
    ASSERT_EQ(truncate(path("B.QVL").c_str(), HEADER_SIZE + (128 << 20)), 0);
    std::string said = read_to_end(err[0]);
    EXPECT_EQ(describe(wait_end(pid)), "exit 1");
    EXPECT_EQ(said, "Cannot read input file B.QVL: the file changed while it was read\n");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"B.QVL"});
}

TEST(CodePage, PasswordsTypedOnDos)
{
    // the stored bytes, the password typed today (UTF-8), and the code page
    // whose form of it matches
    struct {
        std::string stored, given;
        int page;
    } cases[] = {
        {"p\x84sswort", "p\xc3\xa4sswort", 437},   // ä: 84 in both, 437 first
        {"kn\x9b" "kkel", "kn\xc3\xb8kkel", 850},   // ø: 850 only (9B is ¢ in 437)
        {"pr\x9bis", "pr\xc2\xa2is", 437},          // ¢: 9B in 437, BD in 850
        {"pr\xbdis", "pr\xc2\xa2is", 850},
        {"\xe1\xe0\xe2", "\xc3\x9f\xce\xb1\xce\x93", 437},  // ßαΓ: 437's Greek
        {"\xe0\xe1\xe2", "\xc3\x93\xc3\x9f\xc3\x94", 850},  // ÓßÔ: 850's letters there
        {"pass\xee", "pass\xe2\x82\xac", 0},        // € is in neither
        {"p\x84sswort", "p\xc3\xa4sswort!", 0},     // a form that differs
        {"pass", "pass", 0},                          // ASCII: only the bytes count
        // stored as UTF-8, so not by DOS: its code page 437 reading is no form
        {"p\xc3\xa4sswort", "p\xe2\x94\x9c\xc3\xb1sswort", 0},
        {"PASS", "pass", 0},
        {"p\x84ss", "p\x84ss", 0},                   // not UTF-8: no form
        {"p\xc3", "p\xc3", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos_password(c.given, c.stored), c.page) << c.given;

    // every byte of both pages comes back from its character, and a
    // character a page lacks has no form there
    for (int page : {437, 850})
        for (int b = 0; b < 256; ++b) {
            std::string one(1, static_cast<char>(b)), back;
            std::string text = from_codepage(one, page);
            EXPECT_TRUE(is_utf8(text)) << page << " " << b;
            EXPECT_TRUE(to_codepage(text, page, back) && back == one) << page << " " << b;
        }
    std::string out;
    EXPECT_FALSE(to_codepage("\xc3\xb8", 437, out));  // ø
    EXPECT_FALSE(to_codepage("\xe2\x82\xac", 850, out));  // €
    EXPECT_FALSE(to_codepage("\xc0\xaf", 437, out));  // an overlong '/'
    EXPECT_EQ(from_codepage("\x8eRGER.TXT", 437), "\xc3\x84RGER.TXT");
}

TEST_F(Decryptor, APasswordTypedOnDosInItsCodePage)
{
    const std::string plain = "Liebe Grete, das Paket ist da.";
    struct {
        std::string stored, given, err;
        int status;
    } cases[] = {
        {"p\x84sswort", "p\xc3\xa4sswort",
         "The password matched as typed on DOS, in code page 437: A.QVL is restored with it\n", 0},
        {"kn\x9b" "kkel", "kn\xc3\xb8kkel",
         "The password matched as typed on DOS, in code page 850: A.QVL is restored with it\n", 0},
        {"pass\xee", "pass\xe2\x82\xac", "The password is not the one stored in A.QVL: A.TXT was not restored\n", 1},
        {"PASSWORT", "passwort", "The password is not the one stored in A.QVL: A.TXT was not restored\n", 1},
        // made today: the UTF-8 bytes match as they are, and only they: the
        // code page 437 reading of them (p├ñsswort) is another password
        {"p\xc3\xa4sswort", "p\xc3\xa4sswort", "", 0},
        {"p\xc3\xa4sswort", "p\xe2\x94\x9c\xc3\xb1sswort",
         "The password is not the one stored in A.QVL: A.TXT was not restored\n", 1},
    };
    for (const auto &c : cases) {
        unlink(path("A.TXT").c_str());
        input("A.QVL", make_qvl("A.TXT", plain, c.stored));
        result r = qarlis_run({"A.QVL", c.given});
        EXPECT_EQ(r.status, c.status) << c.given;
        EXPECT_EQ(r.out, title + (c.status == 0 ? line("A.QVL", "A.TXT") : "") + closing);
        EXPECT_EQ(r.err, c.err) << c.given;
        if (c.status == 0)
            EXPECT_EQ(read_file(path("A.TXT")), plain) << c.given;
        else
            EXPECT_FALSE(exists(path("A.TXT"))) << c.given;
    }
}

TEST_F(Decryptor, StoredNamesThatAreNotPlainNames)
{
    mkdir(path("in").c_str(), 0755);
    for (std::string name : {"../escape", "/tmp/abs", "sub/x", ".", "..", "", ".profile", ".bashrc",
                             "bell\a.txt", "esc\x1b[2J", "del\x7f", "\x1fx", "new\nline"}) {
        input("in/X.QVL", make_qvl(name, "payload", "pass"));
        result r = qarlis_run({"X.QVL", "pass"}, {}, "in");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, title + " ! wrong file structure\n") << name;
        EXPECT_TRUE(r.err.starts_with("X.QVL: the stored name is refused")) << r.err;
        EXPECT_EQ(list_dir(path("in")), std::vector<std::string>{"X.QVL"}) << name;
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in"})) << name;
    }
}

TEST_F(Decryptor, StoredNamesThatArePlainNamesHere)
{
    // what would be a drive, a separator or a terminal control elsewhere is
    // just a character of a name in this directory; a pipe gets a name's
    // bytes, but the control introducer U+009B as '?'. Windows cannot hold
    // some of these: it restores them under the nearest name it can, and
    // says so. A name in the shape DOS gave names that is not UTF-8 comes
    // back readable here too (on_linux)
    struct {
        std::string name, shown, on_windows, shown_there, on_linux{};
    } cases[] = {
        {"x\\..\\..\\y", "x\\..\\..\\y", "x_.._.._y", "x_.._.._y"},
        {"C:X.TXT", "C:X.TXT", "C_X.TXT", "C_X.TXT"},
        {"notes-10:30.txt", "notes-10:30.txt", "notes-10_30.txt", "notes-10_30.txt"},
        {"a<b>\"c\"|d?*", "a<b>\"c\"|d?*", "a_b__c__d__", "a_b__c__d__"},
        {"CON", "CON", "CON_", "CON_"},
        {"aux.txt", "aux.txt", "aux_.txt", "aux_.txt"},
        {"lpt1.tar.gz", "lpt1.tar.gz", "lpt1_.tar.gz", "lpt1_.tar.gz"},
        {"COM0.TXT", "COM0.TXT", "COM0_.TXT", "COM0_.TXT"},
        {"lpt0", "lpt0", "lpt0_", "lpt0_"},
        // a name made to fit must fit: 255 bytes, and the `_` on Windows
        {"CON." + std::string(251, 'z'), "CON." + std::string(251, 'z'), "CON_." + std::string(250, 'z'),
         "CON_." + std::string(250, 'z')},
        {"ends in a dot.", "ends in a dot.", "ends in a dot_", "ends in a dot_"},
        {"ends in a space ", "ends in a space ", "ends in a space_", "ends in a space_"},
        {"r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9"},
        {"\xc2\x9b" "31mred", "?31mred", "\xc2\x9b" "31mred", "?31mred"},
        // not UTF-8: on Windows a DOS name in code page 437 (0x9B is ¢ there);
        // on Linux only a name in the shape DOS gave names: up to eight
        // characters, a dot and up to three, in upper case
        {"\x8e" "RGER.TXT", "\x8e" "RGER.TXT", "\xc3\x84RGER.TXT", "\xc3\x84RGER.TXT", "\xc3\x84RGER.TXT"},
        {"\x8e" "RGER", "\x8e" "RGER", "\xc3\x84RGER", "\xc3\x84RGER", "\xc3\x84RGER"},
        {"\x99L-\x9a" "BER.$$$", "\x99L-\x9a" "BER.$$$", "\xc3\x96L-\xc3\x9c" "BER.$$$",
         "\xc3\x96L-\xc3\x9c" "BER.$$$", "\xc3\x96L-\xc3\x9c" "BER.$$$"},
        {"\x8e" "RGERLICH.TXT", "\x8e" "RGERLICH.TXT", "\xc3\x84RGERLICH.TXT", "\xc3\x84RGERLICH.TXT"},
        {"\x8e" "RGER.TEXT", "\x8e" "RGER.TEXT", "\xc3\x84RGER.TEXT", "\xc3\x84RGER.TEXT"},
        {"caf\xe9.txt", "caf\xe9.txt", "caf\xce\x98.txt", "caf\xce\x98.txt"},
        {"\x8e" "R GER.TXT", "\x8e" "R GER.TXT", "\xc3\x84R GER.TXT", "\xc3\x84R GER.TXT"},
        {"\x9b" "31mred", "\x9b" "31mred", "\xc2\xa2" "31mred", "\xc2\xa2" "31mred"},
        {"CAF\x90:1.TXT", "CAF\x90:1.TXT", "CAF\xc3\x89_1.TXT", "CAF\xc3\x89_1.TXT"},
    };
    mkdir(path("in").c_str(), 0755);
    for (const auto &c : cases) {
        input("in/X.QVL", make_qvl(c.name, "payload", "pass"));
        bool win = windows_target();
        std::string as = win ? c.on_windows : c.on_linux.empty() ? c.name : c.on_linux;
        std::string shown = win ? c.shown_there : c.on_linux.empty() ? c.shown : c.on_linux;
        std::string note;
        if (as != c.name)
            note = "X.QVL holds the name " + c.shown +
                   (is_utf8(c.name) ? ", which cannot be a name here: restored as "
                                    : " in a DOS code page (437): restored as ") +
                   shown + "\n";
        result r = qarlis_run({"X.QVL", "pass"}, {}, "in");
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, title + line("X.QVL", shown) + closing);
        EXPECT_EQ(r.err, note);
        EXPECT_EQ(read_file(path("in/" + as)), "payload") << c.name;
        std::vector<std::string> both{as, "X.QVL"};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(list_dir(path("in")), both) << c.name;
        // the name it is restored under is asked about like any other
        r = qarlis_run({"X.QVL", "pass"}, {"n"}, "in");
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, title + " File (" + shown + ") already exist ! overwrite y/n\r" + closing);
        EXPECT_EQ(r.err, note + "Restoring X.QVL would replace " + shown + "\nKept " + shown +
                             ": X.QVL was not restored\n");
        unlink(path("in/" + as).c_str());
    }
}

TEST_F(Decryptor, EncryptedFilesUnderAnyNameAndInDeepFolders)
{
    // a .QVL named after a device is the file it is, and a folder deeper
    // than 260 characters a folder like any other, on Windows too
    mkdir(path("in").c_str(), 0755);
    std::string out = title;
    for (std::string qvl : {"AUX.QVL", "COM1.QVL", "CON.QVL", "NUL.QVL"}) {
        input("in/" + qvl, make_qvl("from-" + qvl.substr(0, qvl.find('.')), "was " + qvl, "pass"));
        out += line(qvl, "from-" + qvl.substr(0, qvl.find('.')));
    }
    result r = qarlis_run({"in/*.QVL", "pass"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out + closing);
    EXPECT_EQ(read_file(path("from-AUX")), "was AUX.QVL");
    EXPECT_EQ(read_file(path("from-NUL")), "was NUL.QVL");

    std::string deep = "in";
    for (char c = 'a'; c < 'a' + 14; ++c) {
        deep += "/" + std::string(20, c);
        ASSERT_EQ(mkdir(path(deep).c_str(), 0755), 0);
    }
    input(deep + "/DEEP.QVL", make_qvl("DEEP.TXT", "deep down", "pass"));
    for (const std::string &arg : {deep + "/*.QVL", deep + "/DEEP"}) {
        r = qarlis_run({arg, "pass"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, title + line("DEEP.QVL", "DEEP.TXT") + closing);
        EXPECT_EQ(read_file(path("DEEP.TXT")), "deep down");
        unlink(path("DEEP.TXT").c_str());
    }
}

TEST_F(Decryptor, NotesAndLinesInTheirOrderOnOnePipe)
{
    // standard output and standard error in one pipe (2>&1 | cat): each
    // note comes where it was said, before the file's line
    input("A.QVL", make_qvl("A.TXT", "Liebe Grete", "p\x84sswort"));
    write_file(path("A.TXT"), "old");
    int both[2], in[2];
    ASSERT_EQ(pipe2(both, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(write(in[1], "y", 1), 1);
    close(in[1]);
    child_setup s;
    s.in = in[0];
    s.out = s.err = both[1];
    pid_t pid = start(qarlis, {"A.QVL", "p\xc3\xa4sswort"}, dir, s);
    close(in[0]);
    close(both[1]);
    std::string seen = read_to_end(both[0]);
    EXPECT_EQ(describe(wait_end(pid)), "exit 0");
    EXPECT_EQ(seen, title +
                        "The password matched as typed on DOS, in code page 437: A.QVL is restored with it\n"
                        "Restoring A.QVL would replace A.TXT\n"
                        " File (A.TXT) already exist ! overwrite y/n\r" +
                        line("A.QVL", "A.TXT") + closing);
    EXPECT_EQ(read_file(path("A.TXT")), "Liebe Grete");
}

TEST_F(Decryptor, LongStoredNameIsNotCut)
{
    std::string name = "a-name-much-longer-than-twelve.characters";
    input("L.QVL", make_qvl(name, "long", "pass"));
    result r = qarlis_run({"L", "pass"});
    EXPECT_EQ(r.out, title + line("L.QVL", name) + closing);
    EXPECT_EQ(read_file(path(name)), "long");
}

TEST_F(Decryptor, NeverWritesOverTheFileItReads)
{
    input("SELF.QVL", make_qvl("SELF.QVL", "would replace the encrypted file", "pass"));
    result r = qarlis_run({"SELF", "pass"}, {std::string("y")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Cannot open output file SELF.QVL: ")) << r.err;
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"SELF.QVL"});
}

TEST_F(Decryptor, OverwritePrompt)
{
    input("A.QVL", make_qvl("A.TXT", "restored", "pass"));
    const std::string prompt = " File (A.TXT) already exist ! overwrite y/n\r";
    struct {
        std::optional<std::string> key;
        bool overwrite;
        bool answered = true;  // a line end is no answer: the input then ends
    } cases[] = {{"n", false}, {std::nullopt, false, false}, {"Y", true}, {"y", true},
                 {"q", false}, {"N", false},                 {"\r", false, false}};
    for (const auto &c : cases) {
        write_file(path("A.TXT"), "keep");
        run_options o;
        o.input = c.key;
        result r = qarlis_run({"A.QVL", "pass"}, o);
        // a file kept for want of any answer is no success
        EXPECT_EQ(r.status, c.answered ? 0 : 1) << c.key.value_or("EOF");
        EXPECT_EQ(r.out, title + prompt + (c.overwrite ? line("A.QVL", "A.TXT") : "") + closing);
        EXPECT_EQ(r.err, std::string("Restoring A.QVL would replace A.TXT\n") +
                             (c.overwrite   ? ""
                              : c.answered ? "Kept A.TXT: A.QVL was not restored\n"
                                           : "Kept A.TXT: A.QVL was not restored (no answer: the input ended)\n"));
        EXPECT_EQ(read_file(path("A.TXT")), c.overwrite ? "restored" : "keep");
    }
}
