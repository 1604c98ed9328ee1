// The transform and the chunk routines, against an independent computation.
#include "kernels.h"
#include "core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

const char *const program_title = "test";

namespace {

void alloc_buffers()
{
    if (!buf) {
        buf = chunk_buffer<unsigned char>(CHUNK + 4);
        obuf = chunk_buffer<int16_t>(CHUNK + 4);
    }
}

// the words of one block, computed here with plain integers
void expected_block(const unsigned char x[4], int16_t w[4])
{
    for (int k = 0; k < 4; ++k) {
        long s = 0;
        for (int j = 0; j < 4; ++j)
            s += static_cast<long>(static_cast<signed char>(x[j])) * mat[j][k];
        w[k] = static_cast<int16_t>(static_cast<uint16_t>(s & 0xFFFF));
    }
}

// d is the exact integer inverse of mat: decoding keeps only the low byte
// of each sum, so a matrix off by a multiple of 256 would pass a round trip
void expect_inverse_of_mat(const int16_t d[4][4], const char *which)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            long s = 0;
            for (int k = 0; k < 4; ++k)
                s += static_cast<long>(mat[i][k]) * d[k][j];
            EXPECT_EQ(s, i == j ? 1 : 0) << which << " " << i << "," << j;
        }
}

std::vector<unsigned char> content(size_t n, int kind, unsigned seed)
{
    std::vector<unsigned char> v(n);
    std::mt19937 g(seed);
    for (size_t i = 0; i < n; ++i)
        v[i] = kind == 0 ? static_cast<unsigned char>(g()) : static_cast<unsigned char>(i);
    return v;
}

}  // namespace

TEST(Matrices, AreExactIntegerInverses)
{
    expect_inverse_of_mat(dmat, "dmat");
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NE(mat[i][j], 0) << "every byte must reach every word";
}

TEST(Cipher, RoundTripsEveryChunkLength)
{
    alloc_buffers();
    for (int kind = 0; kind < 2; ++kind)
        for (long n = 0; n <= 3000; ++n) {
            auto plain = content(static_cast<size_t>(n), kind, static_cast<unsigned>(n));
            std::copy(plain.begin(), plain.end(), buf.get());
            encode_ref(n);
            memset(buf.get(), 0xAA, 3004);
            decode_ref(n);
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), buf.get())) << "length " << n;
        }
}

TEST(Cipher, SignedBytesEnterTheSum)
{
    alloc_buffers();
    // one block 80 00 00 01: −128 times row 0 plus row 3
    const unsigned char x[4] = {0x80, 0x00, 0x00, 0x01};
    const int16_t hand[4] = {-128 * -3 + 1, -128 * 2 + 7, -128 * 4 + 7, -128 * -2 + 6};
    memcpy(buf.get(), x, 4);
    encode_ref(4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(obuf[k], hand[k]) << "word " << k;
    decode_ref(4);
    EXPECT_EQ(buf[0], 0x80);
}

TEST(Cipher, PartialBlockIsPaddedWithZeros)
{
    alloc_buffers();
    memset(buf.get(), 0x5A, 16);
    memset(obuf.get(), 0x77, 32);
    encode(5);  // 8 words: the second block is byte 4 and three zeros
    const unsigned char second[4] = {0x5A, 0, 0, 0};
    int16_t w[4];
    expected_block(second, w);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(obuf[4 + k], w[k]);
    EXPECT_EQ(obuf[8], 0x7777) << "nothing past the 8th word";
}

TEST(Cipher, EmptyChunkTouchesNeitherBuffer)
{
    alloc_buffers();
    const struct {
        const char *name;
        void (*transform)(long);
    } routines[] = {{"encode", encode}, {"encode_ref", encode_ref}, {"decode", decode}, {"decode_ref", decode_ref}};
    for (const auto &r : routines) {
        memset(buf.get(), 0x5A, 16);
        memset(obuf.get(), 0x77, 32);
        r.transform(0);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(buf[i], 0x5A) << r.name << " wrote byte " << i;
            EXPECT_EQ(obuf[i], 0x7777) << r.name << " wrote word " << i;
        }
    }
}

// every kernel the program may pick gives the reference's bytes; one test
// per kernel, so that a kernel this processor cannot run shows as skipped
namespace {

struct kernel {
    const char *name;
    encode_kernel enc;
    decode_kernel dec;
    bool (*runs_here)();
    const char *needs;
};

void PrintTo(const kernel &k, std::ostream *os)
{
    *os << k.name;
}

bool always()
{
    return true;
}

const kernel kernels[] = {
    {"generic", encode_blocks_generic, decode_blocks_generic, always, ""},
    {"dispatched", encode_blocks, decode_blocks, always, ""},
#if defined(QARVEL_HAVE_AVX2_KERNEL)
    {"avx2", encode_blocks_avx2, decode_blocks_avx2, cpu_has_avx2, "AVX2"},
#endif
};

}  // namespace

class Kernel : public ::testing::TestWithParam<kernel> {};

TEST_P(Kernel, EqualsTheReference)
{
    const kernel &k = GetParam();
    if (!k.runs_here())
        GTEST_SKIP() << "the " << k.name << " kernel is not checked: this processor has no " << k.needs;
    alloc_buffers();
    for (long n = 0; n <= 3000; ++n) {
        auto plain = content(static_cast<size_t>(n), 0, static_cast<unsigned>(n + 7));
        size_t blocks = (static_cast<size_t>(n) + 3) / 4;
        std::copy(plain.begin(), plain.end(), buf.get());
        encode_ref(n);  // also zeroes the filler
        std::vector<int16_t> words(blocks * 4 + 1, 0x1234);
        k.enc(buf.get(), words.data(), blocks, mat);
        ASSERT_EQ(memcmp(words.data(), obuf.get(), blocks * 8), 0) << "encode " << n;
        ASSERT_EQ(words[blocks * 4], 0x1234) << "wrote past the end";
        // decode with another matrix too, so all 16 bits of the words count:
        // dmat with its diagonal changed, every other length
        int16_t other[4][4];
        memcpy(other, dmat, sizeof other);
        if (n % 2)
            for (int i = 0; i < 4; ++i)
                other[i][i] = static_cast<int16_t>("wrong"[i] * 97);
        std::vector<unsigned char> bytes(blocks * 4 + 1, 0xEE);
        k.dec(obuf.get(), bytes.data(), blocks, other);
        std::vector<unsigned char> want(blocks * 4);
        for (size_t b = 0; b < blocks; ++b)
            for (int c = 0; c < 4; ++c)
                want[4 * b + c] = static_cast<unsigned char>(cal_decodecolume(static_cast<long>(4 * b), c, obuf.get(), other));
        ASSERT_TRUE(std::equal(want.begin(), want.end(), bytes.begin())) << "decode " << n;
        ASSERT_EQ(bytes[blocks * 4], 0xEE) << "wrote past the end";
    }
    // a whole large chunk, so every unrolled path meets a boundary
    auto plain = content(CHUNK, 0, 99);
    memcpy(buf.get(), plain.data(), CHUNK);
    encode_ref(CHUNK);
    std::vector<int16_t> words(CHUNK);
    k.enc(buf.get(), words.data(), CHUNK / 4, mat);
    ASSERT_EQ(memcmp(words.data(), obuf.get(), CHUNK * 2), 0);
    std::vector<unsigned char> bytes(CHUNK);
    k.dec(obuf.get(), bytes.data(), CHUNK / 4, dmat);
    ASSERT_EQ(memcmp(bytes.data(), plain.data(), CHUNK), 0);
}

INSTANTIATE_TEST_SUITE_P(Cipher, Kernel, ::testing::ValuesIn(kernels),
                         [](const ::testing::TestParamInfo<kernel> &info) { return std::string(info.param.name); });

class ChunkIo : public ::testing::Test {
protected:
    std::string file;
    void SetUp() override
    {
        alloc_buffers();
        char t[] = "/tmp/qarvel-chunk-XXXXXX";
        int fd = mkstemp(t);
        ASSERT_GE(fd, 0);
        close(fd);
        file = t;
    }
    void TearDown() override
    {
        stream_in.close();
        stream_out.close();
        unlink(file.c_str());
    }
    void fill(const std::vector<unsigned char> &bytes)
    {
        int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        stream_in.fd = open(file.c_str(), O_RDONLY);
    }
};

TEST_F(ChunkIo, InputdataStopsAtTheEnd)
{
    fill(content(3000, 0, 1));
    EXPECT_EQ(inputdata(3000), 3000);
    EXPECT_EQ(inputdata(3000), 0);
}

TEST_F(ChunkIo, InputenydataCountsWholeWordsAndKeepsTheRest)
{
    fill(std::vector<unsigned char>(21, 0x01));  // ten words and a stray byte
    for (int i = 0; i < 16; ++i)
        obuf[i] = -5;
    EXPECT_EQ(inputenydata(), 10);
    EXPECT_EQ(obuf[9], 0x0101);
    EXPECT_EQ(obuf[11], -5);
}

TEST_F(ChunkIo, OutputsWriteWholeBlocksLowByteFirst)
{
    stream_out.fd = open(file.c_str(), O_WRONLY | O_TRUNC);
    for (int i = 0; i < 8; ++i)
        obuf[i] = static_cast<int16_t>(0x0102 + i);
    EXPECT_TRUE(outputdata(5));  // 8 words
    EXPECT_TRUE(outputdata(0));
    memcpy(buf.get(), "abc", 3);
    EXPECT_TRUE(outputdata_dcode(3));
    stream_out.close();
    int fd = open(file.c_str(), O_RDONLY);
    unsigned char got[32];
    ASSERT_EQ(read(fd, got, sizeof got), 19);
    close(fd);
    EXPECT_EQ(got[0], 0x02);
    EXPECT_EQ(got[1], 0x01);
    EXPECT_EQ(got[15], 0x01);
    EXPECT_EQ(memcmp(got + 16, "abc", 3), 0);
}

TEST_F(ChunkIo, WriteFailureIsReported)
{
    stream_out.fd = open("/dev/full", O_WRONLY);
    if (!stream_out.is_open())
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(outputdata(3000));
    EXPECT_FALSE(outputdata_dcode(10));
}
