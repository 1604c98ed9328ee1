// The header record and the password block.
#include "core.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Header, FieldsAreLittleEndianAtTheirOffsets)
{
    header h;
    h.name = "ADDRESS.TXT";
    h.length = 0x01020304;
    h.stamp = {2026, 12, 11};
    for (size_t i = 0; i < PASSWORD_WORDS; ++i)
        h.password[i] = static_cast<int16_t>(-1 - static_cast<int>(i));
    unsigned char r[HEADER_SIZE];
    memset(r, 0xFF, sizeof r);
    put_header(r, h);
    EXPECT_EQ(memcmp(r, "ADDRESS.TXT\0\0", 13), 0);
    for (size_t i = 11; i < 256; ++i)
        ASSERT_EQ(r[i], 0) << "name filler at " << i;
    const unsigned char fixed[] = {4, 3, 2, 1, 0xEA, 0x07, 12, 11, 0xCD, 0xCC, 0xCC, 0x3F, 0xFF, 0xFF, 0xFE, 0xFF};
    EXPECT_EQ(memcmp(r + 256, fixed, sizeof fixed), 0);
    EXPECT_EQ(r[326], 0xE2);  // word 29 = −30
    header back;
    ASSERT_EQ(get_header(r, sizeof r, back), HEADER_OK);
    EXPECT_EQ(back.name, h.name);
    EXPECT_EQ(back.length, h.length);
    EXPECT_EQ(back.stamp.da_year, 2026);
    EXPECT_EQ(back.stamp.da_mon, 11);
    EXPECT_EQ(memcmp(back.password, h.password, sizeof h.password), 0);
}

TEST(Header, ShortOrForeignRecords)
{
    header h;
    h.name = std::string(255, 'N');  // the longest name fills the field
    unsigned char r[HEADER_SIZE];
    put_header(r, h);
    header back;
    EXPECT_EQ(get_header(r, HEADER_SIZE, back), HEADER_OK);
    EXPECT_EQ(back.name.size(), 255u);
    r[255] = 'N';  // no terminator at all: still at most 255
    EXPECT_EQ(get_header(r, HEADER_SIZE, back), HEADER_OK);
    EXPECT_EQ(back.name.size(), 255u);
    EXPECT_EQ(get_header(r, 267, back), HEADER_WRONG_VERSION);
    EXPECT_EQ(get_header(r, 268, back), HEADER_TRUNCATED);
    EXPECT_EQ(get_header(r, 327, back), HEADER_TRUNCATED);
    r[267] = 0x40;
    EXPECT_EQ(get_header(r, HEADER_SIZE, back), HEADER_WRONG_VERSION);
}

TEST(Header, StoredNames)
{
    struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"ADDRESS.TXT", true},      {"a b.txt", true},         {"résumé.txt", true},
        {"~tilde", true},           {" space first", true},    {"backup-10:00.txt", true},
        {"C:X.TXT", true},          {"a\\b", true},            {"x\\..\\..\\y", true},
        {"\x80high", true},         {"", false},               {".", false},
        {"..", false},              {".hidden", false},        {".profile", false},
        {"../x", false},            {"/etc/passwd", false},    {"dir/x", false},
        {"bell\a", false},          {"esc\x1b[2J", false},     {"del\x7f", false},
        {"tab\tname", false},       {"new\nline", false},     {"..\\..\\x", false},
        {std::string(255, 'n'), true}, {std::string(256, 'n'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valid_stored_name(c.name), c.ok) << '"' << c.name << '"';
}

TEST(Names, ShownSafelyOnATerminalAndAsTheyAreElsewhere)
{
    // a terminal gets valid UTF-8 and '?' for the rest; a pipe or a file
    // the bytes, but no control character
    struct {
        std::string name, on_terminal, elsewhere;
    } cases[] = {
        {"plain.txt", "plain.txt", "plain.txt"},
        {"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92", "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92",
         "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92"},
        {"tab\tnl\ncr\resc\x1b[2J", "tab?nl?cr?esc?[2J", "tab?nl?cr?esc?[2J"},
        {"del\x7f", "del?", "del?"},
        {"csi\x9b" "31m", "csi?31m", "csi\x9b" "31m"},             // a lone C1 byte
        {"c1\xc2\x9b" "31m\xc2\x85", "c1?31m?", "c1?31m?"},      // C1 as UTF-8
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"latin1 caf\xe9", "latin1 caf?", "latin1 caf\xe9"},
        {"\x8eRGER.TXT", "?RGER.TXT", "\x8eRGER.TXT"},
        {"cut\xe2\x82", "cut??", "cut\xe2\x82"},
        {"cut\xc2", "cut?", "cut\xc2"},
        {"overlong\xc0\xaf", "overlong??", "overlong\xc0\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate???", "surrogate\xed\xa0\x80"},
        {"beyond\xf4\x90\x80\x80", "beyond????", "beyond\xf4\x90\x80\x80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shown_on(c.name, true), c.on_terminal) << c.name;
        EXPECT_EQ(shown_on(c.name, false), c.elsewhere) << c.name;
    }
}

TEST(Password, RoundTrips)
{
    for (std::string p : {"abcd", "12345678901234567890", "p\xc3\xa4ssw\xc3\xb6rd", "p\x84sswort"}) {
        int16_t w[PASSWORD_WORDS];
        encodepasswd(p, w);
        EXPECT_EQ(decodepasswd(w), p);
    }
}
