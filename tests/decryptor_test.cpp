// qarlis end to end: files made by qarvel, and files made by hand.
#include "harness.h"
#include "launcher/windows.h"
#include "kernels.h"
#include "qarvel.h"

#include <cstring>

namespace {

const std::string title = "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n\nstart\n";
const std::string closing(57, ' ');

std::string line(const std::string &from, const std::string &to)
{
    return "decrypt file " + from + " to " + to + std::string(21, ' ') + "\n";
}

// an encrypted file laid out by hand, with a chosen stored name and length
std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd,
                     int32_t length)
{
    header h;
    h.name = name;
    h.length = length;
    h.stamp = {2026, 1, 2};
    reset_dmat();
    encodepasswd(pwd, h.password);
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    std::string out(reinterpret_cast<char *>(record), sizeof record);
    std::string padded = plain + std::string((4 - plain.size() % 4) % 4, '\0');
    std::vector<int16_t> words(padded.size());
    encode_blocks_generic(reinterpret_cast<const unsigned char *>(padded.data()), words.data(),
                          padded.size() / 4, mat);
    for (int16_t w : words) {
        out += static_cast<char>(w & 0xFF);
        out += static_cast<char>((w >> 8) & 0xFF);
    }
    return out;
}

std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd)
{
    return make_qvl(name, plain, pwd, static_cast<int32_t>(plain.size()));
}

}  // namespace

class Decryptor : public scratch {};

TEST_F(Decryptor, RoundTripForManyLengths)
{
    for (size_t len : {0, 1, 4, 5, 2999, 3000, 3001, 6001, 300007, 384000, 1000003}) {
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
    std::string plain = random_bytes(5000, 5);
    input("A.QVL", make_qvl("A.TXT", plain, "right"));
    input("B.QVL", make_qvl("B.TXT", plain, "other"));
    input("Z.QVL", make_qvl("Z.TXT", std::string(3001, '\0'), "zeros"));
    result r = qarlis_run({"*.QVL", "other"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + line("A.QVL", "A.TXT") + line("B.QVL", "B.TXT") + line("Z.QVL", "Z.TXT") + closing);
    std::string garbled = read_file(path("A.TXT"));
    EXPECT_EQ(garbled.size(), plain.size());
    EXPECT_NE(garbled, plain);
    EXPECT_EQ(read_file(path("B.TXT")), plain) << "the right password after a wrong one";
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

TEST_F(Decryptor, ForeignShortAndDamagedFiles)
{
    std::string good = make_qvl("G.TXT", "good", "pass");
    std::string foreign = random_bytes(400, 1);
    foreign[267] = 0;
    struct {
        std::string bytes, message, why;
    } cases[] = {
        {foreign, "wrong version !!\n", "not an encrypted file"},
        {good.substr(0, 267), "wrong version !!\n", "not an encrypted file"},
        {"", "wrong version !!\n", "not an encrypted file"},
        {good.substr(0, 268), " ! wrong file structure\n", "the header ends early"},
        {good.substr(0, 327), " ! wrong file structure\n", "the header ends early"},
        {good.substr(0, 328 + 6), " ! wrong file structure\n", "the body is shorter"},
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
        EXPECT_TRUE(r.out.starts_with(title) && r.out.ends_with(c.message)) << r.out;
        EXPECT_TRUE(r.err.starts_with("A.QVL: " + c.why)) << r.err;
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.QVL", "B.QVL"})) << "nothing written for " << c.bytes.size();
    }
}

TEST_F(Decryptor, TruncatedBodyLeavesNothingBehind)
{
    std::string plain = random_bytes(500000, 9);
    std::string qvl = make_qvl("T.TXT", plain, "pass");
    input("T.QVL", qvl.substr(0, qvl.size() - 8));
    write_file(path("T.TXT"), "older file of the same name");
    result r = qarlis_run({"T.QVL", "pass"}, {std::string("y")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(line("T.QVL", "T.TXT") + " ! wrong file structure\n")) << r.out;
    EXPECT_EQ(read_file(path("T.TXT")), "older file of the same name");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"T.QVL", "T.TXT"}));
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
    // control introducer 0x9B as '?'
    struct {
        std::string name, shown;
        bool on_windows;  // Windows can create it: valid UTF-8, no colon or backslash
    } cases[] = {
        {"x\\..\\..\\y", "x\\..\\..\\y", false},
        {"C:X.TXT", "C:X.TXT", false},
        {"r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9", true},
        {"\x9b" "31mred", "?31mred", false},
        {"\xc2\x9b" "31mred", "?31mred", true},
    };
    mkdir(path("in").c_str(), 0755);
    for (const auto &c : cases) {
        input("in/X.QVL", make_qvl(c.name, "payload", "pass"));
        result r = qarlis_run({"X.QVL", "pass"}, {}, "in");
        // Windows cannot create such a name: it is refused, with the reason
        if (windows_target() && !c.on_windows) {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_TRUE(r.err.starts_with("Cannot restore ")) << r.err;
            EXPECT_EQ(list_dir(path("in")), std::vector<std::string>{"X.QVL"});
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, title + line("X.QVL", c.shown) + closing);
        EXPECT_EQ(read_file(path("in/" + c.name)), "payload") << c.name;
        unlink(path("in/" + c.name).c_str());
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
        EXPECT_EQ(read_file(path("A.TXT")), c.overwrite ? "restored" : "keep");
    }
}
