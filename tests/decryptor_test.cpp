// qarlis end to end: files made by qarvel, and files made by hand.
#include "harness.h"
#include "launcher/windows.h"
#include "kernels.h"
#include "core.h"

#include <algorithm>
#include <cstring>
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
}

TEST_F(Decryptor, WrongPasswordGarblesOnlyItsOwnFile)
{
    // long enough for the read-ahead thread, which decodes with the matrix
    // of the file in hand
    std::string plain = random_bytes(1000003, 5);
    input("A.QVL", make_qvl("A.TXT", plain, "right"));
    input("B.QVL", make_qvl("B.TXT", plain, "other"));
    input("Z.QVL", make_qvl("Z.TXT", std::string(3001, '\0'), "zeros"));
    result r = qarlis_run({"*.QVL", "other"});
    // said for each file it garbles, without either password; the walk goes on
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title + line("A.QVL", "A.TXT") + line("B.QVL", "B.TXT") + line("Z.QVL", "Z.TXT") + closing);
    EXPECT_EQ(r.err, "The password is not the one stored in A.QVL: the restored file will be garbled\n"
                     "The password is not the one stored in Z.QVL: the restored file will be garbled\n");
    std::string garbled = read_file(path("A.TXT"));
    EXPECT_EQ(garbled.size(), plain.size());
    // a megabyte each: compared, not printed
    EXPECT_TRUE(garbled != plain) << "restored as if the password were right";
    EXPECT_TRUE(read_file(path("B.TXT")) == plain) << "the right password after a wrong one";
    EXPECT_EQ(read_file(path("Z.TXT")), std::string(3001, '\0')) << "zero words decode to zero";

    // the garbled bytes, from the words and the spoiled matrix: "other"
    // puts o, t, h on the diagonal's lower three cells and e at the top
    long d[4][4] = {{'e', -82, 60, -32}, {-35, 'o', -61, 33}, {38, -92, 't', -36}, {-9, 23, -17, 'h'}};
    std::string qvl = read_file(path("A.QVL"));
    for (size_t b = 0; b < plain.size(); b += 4)
        for (int k = 0; k < 4 && b + k < plain.size(); ++k) {
            long s = 0;
            for (int j = 0; j < 4; ++j) {
                size_t at = 328 + 2 * (b + j);
                s += static_cast<int16_t>(static_cast<unsigned char>(qvl[at]) | static_cast<unsigned char>(qvl[at + 1]) << 8) * d[j][k];
            }
            ASSERT_EQ(static_cast<unsigned char>(garbled[b + k]), static_cast<unsigned char>(s & 0xFF)) << b + k;
        }
}

TEST_F(Decryptor, WrongPasswordIsSaidBeforeThePrompt)
{
    input("A.QVL", make_qvl("A.TXT", "restored", "secret"));
    input("secret.txt", "a file whose name is no password");
    input("SECRET", "another");
    const std::string warned = "The password is not the one stored in A.QVL: the restored file will be garbled\n";
    const std::string hint =
        "The password is the name of a file here. An unquoted wildcard is expanded by the shell\n"
        "into many names; quote the pattern: qarlis \"*.QVL\" password  (not qarlis *.QVL password)\n";
    struct {
        std::string pwd, key, err;
        bool replaced;
    } cases[] = {
        {"SECRET!", "n", warned + "Restoring A.QVL would replace A.TXT\nKept A.TXT: A.QVL was not restored\n", false},
        {"SECRET!", "y", warned + "Restoring A.QVL would replace A.TXT\n", true},
        // a wildcard the shell expanded: the second name became the password
        {"SECRET", "n", warned + hint + "Restoring A.QVL would replace A.TXT\nKept A.TXT: A.QVL was not restored\n", false},
        {"secret", "n", "Restoring A.QVL would replace A.TXT\nKept A.TXT: A.QVL was not restored\n", false},
    };
    for (const auto &c : cases) {
        write_file(path("A.TXT"), "diary");
        result r = qarlis_run({"A.QVL", c.pwd}, {c.key});
        EXPECT_EQ(r.status, c.pwd == "secret" ? 0 : 1) << c.pwd;
        EXPECT_EQ(r.out, title + " File (A.TXT) already exist ! overwrite y/n\r" +
                             (c.replaced ? line("A.QVL", "A.TXT") : "") + closing);
        EXPECT_EQ(r.err, c.err) << c.pwd;
        std::string now = read_file(path("A.TXT"));
        if (c.replaced)
            EXPECT_TRUE(now != "diary" && now != "restored" && now.size() == 8) << "garbled, as the user was told";
        else
            EXPECT_EQ(now, "diary");
    }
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
        EXPECT_EQ(r.err, "A.QVL: " + c.why + "\n");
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
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<size_t>(n));
    close(err[0]);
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
        {"pass\xee", "pass\xe2\x82\xac",
         "The password is not the one stored in A.QVL: the restored file will be garbled\n", 1},
        {"PASSWORT", "passwort",
         "The password is not the one stored in A.QVL: the restored file will be garbled\n", 1},
        // made today: the UTF-8 bytes match as they are
        {"p\xc3\xa4sswort", "p\xc3\xa4sswort", "", 0},
    };
    for (const auto &c : cases) {
        unlink(path("A.TXT").c_str());
        input("A.QVL", make_qvl("A.TXT", plain, c.stored));
        result r = qarlis_run({"A.QVL", c.given});
        EXPECT_EQ(r.status, c.status) << c.given;
        EXPECT_EQ(r.out, title + line("A.QVL", "A.TXT") + closing);
        EXPECT_EQ(r.err, c.err) << c.given;
        if (c.status == 0)
            EXPECT_EQ(read_file(path("A.TXT")), plain) << c.given;
        else
            EXPECT_NE(read_file(path("A.TXT")), plain) << c.given;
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
    // just a character of a name in this directory; the console shows the
    // control introducer 0x9B as '?'. Windows cannot hold some of these: it
    // restores them under the nearest name it can, and says so
    struct {
        std::string name, shown, on_windows, shown_there;
    } cases[] = {
        {"x\\..\\..\\y", "x\\..\\..\\y", "x_.._.._y", "x_.._.._y"},
        {"C:X.TXT", "C:X.TXT", "C_X.TXT", "C_X.TXT"},
        {"notes-10:30.txt", "notes-10:30.txt", "notes-10_30.txt", "notes-10_30.txt"},
        {"a<b>\"c\"|d?*", "a<b>\"c\"|d?*", "a_b__c__d__", "a_b__c__d__"},
        {"CON", "CON", "CON_", "CON_"},
        {"aux.txt", "aux.txt", "aux_.txt", "aux_.txt"},
        {"lpt1.tar.gz", "lpt1.tar.gz", "lpt1_.tar.gz", "lpt1_.tar.gz"},
        {"ends in a dot.", "ends in a dot.", "ends in a dot_", "ends in a dot_"},
        {"ends in a space ", "ends in a space ", "ends in a space_", "ends in a space_"},
        {"r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9"},
        {"\xc2\x9b" "31mred", "?31mred", "\xc2\x9b" "31mred", "?31mred"},
        // not UTF-8: on Windows a DOS name in code page 437 (0x9B is ¢ there)
        {"\x8e" "RGER.TXT", "?RGER.TXT", "\xc3\x84RGER.TXT", "\xc3\x84RGER.TXT"},
        {"\x9b" "31mred", "?31mred", "\xc2\xa2" "31mred", "\xc2\xa2" "31mred"},
        {"CAF\x90:1.TXT", "CAF?:1.TXT", "CAF\xc3\x89_1.TXT", "CAF\xc3\x89_1.TXT"},
    };
    mkdir(path("in").c_str(), 0755);
    for (const auto &c : cases) {
        input("in/X.QVL", make_qvl(c.name, "payload", "pass"));
        bool win = windows_target();
        std::string as = win ? c.on_windows : c.name, shown = win ? c.shown_there : c.shown;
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
    } cases[] = {{"n", false}, {std::nullopt, false}, {"Y", true}, {"y", true},
                 {"q", false}, {"N", false},          {"\r", false}};
    for (const auto &c : cases) {
        write_file(path("A.TXT"), "keep");
        run_options o;
        o.input = c.key;
        result r = qarlis_run({"A.QVL", "pass"}, o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, title + prompt + (c.overwrite ? line("A.QVL", "A.TXT") : "") + closing);
        EXPECT_EQ(r.err, std::string("Restoring A.QVL would replace A.TXT\n") +
                             (c.overwrite ? "" : "Kept A.TXT: A.QVL was not restored\n"));
        EXPECT_EQ(read_file(path("A.TXT")), c.overwrite ? "restored" : "keep");
    }
}
