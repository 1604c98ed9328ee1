// The host layer: wildcards, the argument split and the directory search.
#include "harness.h"
#include "host.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

TEST(Wildcards, MatchAsOnTheOldSystem)
{
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.*", "ADDRESS.TXT", true},     {"*.*", "README", true},
        {"*.*", "a.b.c", true},           {"ADDRESS.*", "ADDRESS", true},
        {"ADDRESS.*", "address.txt", true}, {"ADDRESS.*", "ADDRESSES.TXT", false},
        {"add*.*", "ADDRESS.TXT", true},  {"add*.*", "XADD.TXT", false},
        {"*.TXT", "notes.txt", true},     {"*.TXT", "notes.txt.bak", false},
        {"*.TXT", "TXT", false},          {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},       {"?.TXT", ".TXT", false},
        {"A?C", "ABC", true},             {"A?C", "AC", false},
        {"*", "", true},                  {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "ab_a", false},          {"*.QVL", "x.qvl", true},
        {"ADDRESS.QVL", "ADDRESS.QVL", true}, {"ÄB", "äb", false},
        {"**.*", "long-name with spaces", true}, {".*", "README", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wildmatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(Names, RestoredHereUnderTheStoredName)
{
    // every byte but '/' and NUL may stand in a name here: what Windows
    // maps, this system keeps, and bytes that are not UTF-8 too, unless
    // the name has the shape DOS gave names (8.3, upper case): names here
    // are UTF-8, so that one comes back in its code page 437 reading
    for (const char *stored : {"notes-10:30.txt", "CON", "aux.txt", "dot.", "space ", "a<b>|?*\\",
                               "r\xC3\xA9sum\xC3\xA9.txt", "COM0.TXT"})
        EXPECT_EQ(restored_name(stored), stored) << stored;
    struct {
        const char *stored, *restored;
    } dos[] = {
        {"\x8E" "RGER.TXT", "\xC3\x84RGER.TXT"},
        {"\x8E" "RGER", "\xC3\x84RGER"},
        {"\x99L-\x9A" "BER.$$$", "\xC3\x96L-\xC3\x9C" "BER.$$$"},
        {"\xE1.\xE1", "\xC3\x9F.\xC3\x9F"},
        // not that shape: nothing says which code page made them
        {"\x8E" "RGERLICH.TXT", "\x8E" "RGERLICH.TXT"},
        {"\x8E" "RGER.TEXT", "\x8E" "RGER.TEXT"},
        {"\x8E" "RGER.", "\x8E" "RGER."},
        {"\x8E" "R.G.R", "\x8E" "R.G.R"},
        {"caf\xE9.txt", "caf\xE9.txt"},
        {"\x8E" "R GER", "\x8E" "R GER"},
        {"\x8E" "R+GER", "\x8E" "R+GER"},
        {"Stra\xDF" "enverzeichnis.txt", "Stra\xDF" "enverzeichnis.txt"},
    };
    for (const auto &c : dos)
        EXPECT_EQ(restored_name(c.stored), c.restored) << c.stored;
    // and no output name stands for a device
    EXPECT_EQ(output_name("NUL.QVL"), "NUL.QVL");
}

TEST(Split, DriveAndSeparators)
{
    struct {
        const char *arg, *dir, *pattern;
    } cases[] = {
        {"*.TXT", "", "*.TXT"},
        {"ADDRESS.TXT", "", "ADDRESS.TXT"},
        {"sub/*.*", "sub", "*.*"},
        {"sub\\*.*", "sub", "*.*"},
        {"/*.*", "/", "*.*"},
        {"\\*.*", "/", "*.*"},
        {"C:\\TEMP\\*.*", "/TEMP", "*.*"},
        {"C:\\*.*", "/", "*.*"},
        {"C:*.TXT", "", "*.TXT"},
        {"a/b\\c/x?.t", "a/b/c", "x?.t"},
        {"../up/*", "../up", "*"},
        {"dir/", "dir", ""},
        {"ab:c", "", "ab:c"},
    };
    for (const auto &c : cases) {
        std::string dir, pattern;
        fnsplit(c.arg, dir, pattern);
        EXPECT_EQ(dir, c.dir) << c.arg;
        EXPECT_EQ(pattern, c.pattern) << c.arg;
    }
}

class Search : public scratch {};

TEST_F(Search, RegularFilesInByteOrderOnce)
{
    for (const char *n : {"b.txt", "B.TXT", "a.txt", ".hidden.txt", "c.dat"})
        write_file(path(n), n);
    mkdir(path("dir.txt").c_str(), 0755);
    ASSERT_EQ(symlink("a.txt", path("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("dir.txt", path("dirlink.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo.txt").c_str(), 0644), 0);

    ffblk f;
    ASSERT_EQ(findfirst(dir, "*.TXT", &f), 0);
    std::vector<std::string> seen{f.ff_name};
    write_file(path("later.txt"), "made during the walk");
    while (findnext(&f) == 0)
        seen.push_back(f.ff_name);
    EXPECT_EQ(seen, (std::vector<std::string>{"B.TXT", "a.txt", "b.txt", "link.txt"}));
    // what matched but is not taken is kept apart, so that it can be said
    std::sort(f.folders.begin(), f.folders.end());
    EXPECT_EQ(f.hidden, std::vector<std::string>{".hidden.txt"});
    EXPECT_EQ(f.folders, (std::vector<std::string>{"dir.txt", "dirlink.txt"}));
    // "." and ".." are no hidden files
    ASSERT_EQ(findfirst(dir, "*.*", &f), 0);
    EXPECT_EQ(f.hidden, std::vector<std::string>{".hidden.txt"});

    // what a shell-expanded wildcard gives: regular files, links to them
    for (const char *n : {"a.txt", "link.txt"})
        EXPECT_TRUE(regular_file(path(n))) << n;
    for (const char *n : {"dir.txt", "dirlink.txt", "dangling.txt", "fifo.txt", "missing"})
        EXPECT_FALSE(regular_file(path(n))) << n;

    EXPECT_EQ(findfirst(dir, "*.none", &f), -1);
    EXPECT_EQ(findfirst(path("missing"), "*.*", &f), -1);
}
