// Golden files: .QVL files made once by qarvel, beside their plaintexts in
// golden/, pin the bytes of the file on every platform the tests run on
// (a big-endian one above all). qarvel must write each of them again byte
// for byte but for its date, and qarlis must restore each plaintext exactly,
// under the name stored in it. golden/README.md says how they were made.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string golden_dir = QARVEL_GOLDEN_DIR;

// bytes 260..263 are the date the file was made: year (16-bit), day, month
constexpr size_t date_at = 260, date_size = 4;

struct golden {
    const char *label;     // the test's name
    const char *plain;     // the plaintext file, found under this name
    const char *qvl;       // the file qarvel makes of it
    const char *password;
};

// the common password, and the longest one (20 bytes, some of them UTF-8)
const char *const pw = "Lovelace1815";

const golden cases[] = {
    {"empty", "empty.txt", "empty.QVL", pw},
    {"one_byte", "one.bin", "one.QVL", pw},                  // 0x80: a negative signed byte
    {"five_bytes", "five.txt", "five.QVL", pw},              // a partial last block
    {"one_format_chunk", "3000.bin", "3000.QVL", pw},
    {"one_byte_past_a_format_chunk", "3001.bin", "3001.QVL", pw},
    {"every_byte_past_a_read_chunk", "bytes.bin", "bytes.QVL", pw},  // 0..255 over 384000 bytes
    {"accented_name", "r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.QVL", pw},
    {"longest_password", "LETTER.TXT", "LETTER.QVL", "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich!"},
};

// a failing case is named by its plaintext
void PrintTo(const golden &g, std::ostream *os)
{
    *os << g.plain;
}

std::string golden_file(const std::string &name)
{
    std::string bytes = read_file(golden_dir + "/" + name);
    if (bytes.empty() && !exists(golden_dir + "/" + name))
        throw std::runtime_error("no golden file " + golden_dir + "/" + name);
    return bytes;
}

std::string hex(unsigned char c)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", c);
    return b;
}

// where two .QVL files first differ, and in which field: empty when they
// are the same but for the date
std::string difference(const std::string &got, const std::string &want)
{
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if ((i >= date_at && i < date_at + date_size) || got[i] == want[i])
            continue;
        const char *field = i < 256 ? "name" : i < 260 ? "length" : i < 268 ? "version"
                          : i < 328 ? "password" : "body";
        std::ostringstream s;
        s << "first difference at byte " << i << " (" << field << "): got "
          << hex(static_cast<unsigned char>(got[i])) << ", want "
          << hex(static_cast<unsigned char>(want[i]));
        return s.str();
    }
    if (got.size() != want.size())
        return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size());
    return "";
}

class Golden : public scratch, public ::testing::WithParamInterface<golden> {};

TEST_P(Golden, QarvelWritesTheGoldenFile)
{
    const golden &g = GetParam();
    input(g.plain, golden_file(g.plain));
    result r = qarvel_run({g.plain, g.password});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    ASSERT_TRUE(exists(path(g.qvl))) << r.out;
    std::string got = read_file(path(g.qvl));
    EXPECT_EQ(difference(got, golden_file(g.qvl)), "");

    // the date is today's: only its shape can be checked
    ASSERT_GE(got.size(), date_at + date_size);
    auto byte = [&](size_t i) { return static_cast<unsigned char>(got[i]); };
    unsigned year = byte(date_at) | byte(date_at + 1) << 8;
    unsigned day = byte(date_at + 2), month = byte(date_at + 3);
    EXPECT_GE(year, 2024u);
    EXPECT_TRUE(month >= 1 && month <= 12) << "month " << month;
    EXPECT_TRUE(day >= 1 && day <= 31) << "day " << day;
}

TEST_P(Golden, QarlisRestoresThePlaintext)
{
    const golden &g = GetParam();
    input(g.qvl, golden_file(g.qvl));
    result r = qarlis_run({g.qvl, g.password});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    EXPECT_TRUE(read_file(path(g.plain)) == golden_file(g.plain)) << g.plain << " is not restored exactly";
    std::vector<std::string> want{g.plain, g.qvl};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(dir), want);
}

INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<golden> &i) { return std::string(i.param.label); });

}  // namespace
