// the fixed linear transform: four signed bytes times mat make four words
#include "cipher.h"

#include "kernels.h"
#include "run.h"

#include <cstring>
#if defined(QARVEL_KERNEL_SWITCH)
#include <cstdio>
#include <cstdlib>
#endif

// Exact integer inverses of each other (mat × dmat = I), every entry
// non-zero, so each plaintext byte of a block reaches all four words.
const int16_t mat[4][4] = {
    {-3, 2, 4, -2},
    {-6, 1, 4, -9},
    {-6, 4, 7, -8},
    {1, 7, 7, 6},
};
const int16_t dmat[4][4] = {
    {33, -82, 60, -32},
    {-35, 84, -61, 33},
    {38, -92, 67, -36},
    {-9, 23, -17, 9},
};
// all arithmetic is done unsigned, so it wraps instead of overflowing
int16_t cal(int16_t num, int16_t m)
{
    return static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint32_t>(num) * static_cast<uint32_t>(m)));
}

int16_t cal_colume(long start, int colume, const unsigned char *array,
                   const int16_t matrix[4][4])
{
    uint16_t sum = 0;
    for (int j = 0; j < 4; ++j) {
        int16_t x = static_cast<signed char>(array[start + j]);
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(cal(x, matrix[j][colume])));
    }
    return static_cast<int16_t>(sum);
}

int16_t cal_decodecolume(long start, int colume, const int16_t *array,
                         const int16_t matrix[4][4])
{
    uint16_t sum = 0;
    for (int j = 0; j < 4; ++j)
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(cal(array[start + j], matrix[j][colume])));
    return static_cast<int16_t>(sum);
}

static size_t blocks_of(long tc)
{
    return tc > 0 ? (static_cast<size_t>(tc) + 3) / 4 : 0;
}

// filler bytes of a last partial block are zero, not leftovers
static void clear_filler(long tc)
{
    size_t end = blocks_of(tc) * 4;
    for (size_t i = tc > 0 ? static_cast<size_t>(tc) : 0; i < end; ++i)
        buf[i] = 0;
}

void encode_ref(long tc)
{
    clear_filler(tc);
    for (size_t b = 0; b < blocks_of(tc); ++b)
        for (int k = 0; k < 4; ++k)
            obuf[4 * b + k] = cal_colume(static_cast<long>(4 * b), k, buf.get(), mat);
}

void decode_ref(long tc)
{
    for (size_t b = 0; b < blocks_of(tc); ++b)
        for (int k = 0; k < 4; ++k)
            buf[4 * b + k] = static_cast<unsigned char>(
                cal_decodecolume(static_cast<long>(4 * b), k, obuf.get(), dmat));
}

// Written for the compiler to vectorise (bench/vecreport.sh shows it): the
// matrix copied into locals and the buffers declared apart (restrict), so no
// store can change what the loop reads; unsigned sums of which only the low
// 16 (encode) or 8 (decode) bits are kept, so the lanes may be that narrow.
void encode_blocks_generic(const unsigned char *__restrict in, int16_t *__restrict out,
                           size_t blocks, const int16_t m[4][4])
{
    uint32_t c[4][4];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            c[j][k] = static_cast<uint32_t>(m[j][k]);
    for (size_t b = 0; b < blocks; ++b) {
        uint32_t x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = static_cast<uint32_t>(static_cast<signed char>(in[4 * b + j]));
        for (int k = 0; k < 4; ++k)
            out[4 * b + k] = static_cast<int16_t>(static_cast<uint16_t>(
                x[0] * c[0][k] + x[1] * c[1][k] + x[2] * c[2][k] + x[3] * c[3][k]));
    }
}

void decode_blocks_generic(const int16_t *__restrict in, unsigned char *__restrict out,
                           size_t blocks, const int16_t m[4][4])
{
    uint32_t c[4][4];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            c[j][k] = static_cast<uint8_t>(m[j][k]);
    for (size_t b = 0; b < blocks; ++b) {
        uint32_t x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = static_cast<uint8_t>(in[4 * b + j]);
        for (int k = 0; k < 4; ++k)
            out[4 * b + k] = static_cast<unsigned char>(
                x[0] * c[0][k] + x[1] * c[1][k] + x[2] * c[2][k] + x[3] * c[3][k]);
    }
}

// the widest kernel this processor runs, chosen once
enum { GENERIC, AVX2 };
static const char *const kernel_names[] = {"generic", "avx2"};

static int widest_kernel()
{
#if defined(QARVEL_HAVE_AVX2_KERNEL)
    if (cpu_has_avx2())
        return AVX2;
#endif
    return GENERIC;
}

#if defined(QARVEL_KERNEL_SWITCH)
// Benchmark builds only: QARVEL_KERNEL names a narrower tier, so that the
// whole programs can be timed with each one. Not in the programs users get.
static int pick_kernel()
{
    int widest = widest_kernel();
    const char *want = getenv("QARVEL_KERNEL");
    if (!want || !*want)
        return widest;
    for (int k = GENERIC; k <= widest; ++k)
        if (strcmp(want, kernel_names[k]) == 0)
            return k;
    fprintf(stderr, "QARVEL_KERNEL=%s: not a kernel this processor runs\n", want);
    exit(2);
}
#else
static int pick_kernel()
{
    return widest_kernel();
}
#endif
static const int kernel = pick_kernel();

void encode_blocks(const unsigned char *in, int16_t *out, size_t blocks,
                   const int16_t m[4][4])
{
#if defined(QARVEL_HAVE_AVX2_KERNEL)
    if (kernel == AVX2)
        return encode_blocks_avx2(in, out, blocks, m);
#endif
    encode_blocks_generic(in, out, blocks, m);
}

void decode_blocks(const int16_t *in, unsigned char *out, size_t blocks,
                   const int16_t m[4][4])
{
#if defined(QARVEL_HAVE_AVX2_KERNEL)
    if (kernel == AVX2)
        return decode_blocks_avx2(in, out, blocks, m);
#endif
    decode_blocks_generic(in, out, blocks, m);
}

const char *kernel_name()
{
    return kernel_names[kernel];
}

void encode(long tc)
{
    clear_filler(tc);
    encode_blocks(buf.get(), obuf.get(), blocks_of(tc), mat);
}

void decode(long tc)
{
    decode_blocks(obuf.get(), buf.get(), blocks_of(tc), dmat);
}
