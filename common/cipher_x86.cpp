// x86 kernels (AVX2, AVX-512), chosen at run time when the processor has
// them. Each word of a block is a sum over the block rotated by r = 0..3
// times a coefficient vector: three in-lane shuffles and four multiplies.
#include "kernels.h"

#if defined(QARVEL_HAVE_AVX2_KERNEL)
#include <cstring>
#include <immintrin.h>

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool cpu_has_avx512bw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

bool cpu_has_avx512vnni()
{
    return cpu_has_avx512bw() && __builtin_cpu_supports("avx512vnni") &&
           __builtin_cpu_supports("avx512vbmi");
}

namespace {

// Shuffle and coefficient patterns for 64 bytes; every 128-bit lane holds
// two blocks and the same pattern, so the first 32 bytes serve AVX2.
struct patterns {
    alignas(64) unsigned char rot[4][64];  // word k takes word (k + r) mod 4
    alignas(64) int16_t coef[4][32];       // m[(k + r) mod 4][k]

    explicit patterns(const int16_t m[4][4])
    {
        for (int r = 0; r < 4; ++r) {
            for (int i = 0; i < 64; ++i) {
                int word = i / 2 % 8, k = word % 4;
                rot[r][i] = static_cast<unsigned char>(((word / 4) * 4 + (k + r) % 4) * 2 + i % 2);
            }
            for (int i = 0; i < 32; ++i)
                coef[r][i] = m[(i % 4 + r) % 4][i % 4];
        }
    }
};

struct transform {
    __m256i rot1, rot2, rot3, c0, c1, c2, c3;

    __attribute__((target("avx2"))) explicit transform(const patterns &p)
        : rot1(load(p.rot[1])), rot2(load(p.rot[2])), rot3(load(p.rot[3])),
          c0(load(p.coef[0])), c1(load(p.coef[1])), c2(load(p.coef[2])), c3(load(p.coef[3])) {}

    __attribute__((target("avx2"))) static __m256i load(const void *p)
    {
        return _mm256_load_si256(static_cast<const __m256i *>(p));
    }

    // four blocks of words in, four blocks of 16-bit sums out
    __attribute__((target("avx2"))) __m256i apply(__m256i x) const
    {
        __m256i s = _mm256_mullo_epi16(x, c0);
        s = _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot1), c1));
        s = _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot2), c2));
        return _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot3), c3));
    }
};

// the same over 512 bits: eight blocks at a time
struct transform512 {
    __m512i rot1, rot2, rot3, c0, c1, c2, c3;

    __attribute__((target("avx512f,avx512bw"))) explicit transform512(const patterns &p)
        : rot1(_mm512_load_si512(p.rot[1])), rot2(_mm512_load_si512(p.rot[2])),
          rot3(_mm512_load_si512(p.rot[3])), c0(_mm512_load_si512(p.coef[0])),
          c1(_mm512_load_si512(p.coef[1])), c2(_mm512_load_si512(p.coef[2])),
          c3(_mm512_load_si512(p.coef[3])) {}

    __attribute__((target("avx512f,avx512bw"))) __m512i apply(__m512i x) const
    {
        __m512i s = _mm512_mullo_epi16(x, c0);
        s = _mm512_add_epi16(s, _mm512_mullo_epi16(_mm512_shuffle_epi8(x, rot1), c1));
        s = _mm512_add_epi16(s, _mm512_mullo_epi16(_mm512_shuffle_epi8(x, rot2), c2));
        return _mm512_add_epi16(s, _mm512_mullo_epi16(_mm512_shuffle_epi8(x, rot3), c3));
    }
};

// With VNNI one instruction forms a whole 4-term dot product per block:
// vpdpbusd multiplies unsigned bytes by signed bytes and sums the four into
// 32 bits, exactly. Columns of the matrix become signed-byte dwords; the
// results are then gathered back into block order with byte or word
// permutes.
struct dot_patterns {
    alignas(64) int32_t col[4][16];   // bytes m[0..3][k]
    alignas(64) int32_t bias[4][16];  // -128 times the column sum (encode)
    alignas(64) unsigned char pack[64], pair[64], merge[64];
    alignas(64) int16_t wpair[32], wmerge[2][32];
    bool fits = true;  // every entry a signed byte (so encode can use it)

    explicit dot_patterns(const int16_t m[4][4])
    {
        for (int k = 0; k < 4; ++k) {
            uint32_t c = 0;
            int32_t sum = 0;
            for (int j = 0; j < 4; ++j) {
                c |= static_cast<uint32_t>(static_cast<uint8_t>(m[j][k])) << (8 * j);
                sum += m[j][k];
                fits = fits && m[j][k] >= -128 && m[j][k] <= 127;
            }
            for (int b = 0; b < 16; ++b) {
                col[k][b] = static_cast<int32_t>(c);
                bias[k][b] = -128 * sum;
            }
        }
        for (int i = 0; i < 64; ++i) {
            pack[i] = static_cast<unsigned char>(2 * i);  // low byte of each word
            int b = i / 2 % 16;                            // block of this pair
            pair[i] = static_cast<unsigned char>((i % 2) * 64 + 4 * b);
            int blk = i / 4, k = i % 4;  // output byte 4b+k
            merge[i] = static_cast<unsigned char>((k / 2) * 64 + 2 * blk + k % 2);
        }
        for (int i = 0; i < 32; ++i) {
            int b = i / 2 % 16;
            wpair[i] = static_cast<int16_t>((i % 2) * 32 + 2 * b);
            for (int half = 0; half < 2; ++half) {
                int blk = half * 8 + i / 4, k = i % 4;
                wmerge[half][i] = static_cast<int16_t>((k / 2) * 32 + 2 * blk + k % 2);
            }
        }
    }
};

// Building patterns costs more than transforming a small chunk, so the
// last two of each kind (for the encryption and the decryption matrix) are
// kept. The programs are single-threaded.
template <typename P>
const P &cached(const int16_t m[4][4])
{
    static struct {
        int16_t key[4][4];
        P p{key};
    } cache[2];
    static int last = 0;
    for (auto &c : cache)
        if (memcmp(c.key, m, sizeof c.key) == 0)
            return c.p;
    last ^= 1;
    memcpy(cache[last].key, m, sizeof cache[last].key);
    cache[last].p = P(m);
    return cache[last].p;
}

}  // namespace

#define VNNI_TARGET __attribute__((target("avx512f,avx512bw,avx512vnni,avx512vbmi")))

VNNI_TARGET void encode_blocks_vnni(const unsigned char *in, int16_t *out, size_t blocks,
                                    const int16_t m[4][4])
{
    const dot_patterns &p = cached<dot_patterns>(m);
    size_t b = 0;
    if (p.fits) {
        __m512i col[4], bias[4];
        for (int k = 0; k < 4; ++k) {
            col[k] = _mm512_load_si512(p.col[k]);
            bias[k] = _mm512_load_si512(p.bias[k]);
        }
        const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
        const __m512i wpair = _mm512_load_si512(p.wpair);
        const __m512i lo = _mm512_load_si512(p.wmerge[0]), hi = _mm512_load_si512(p.wmerge[1]);
        for (; b + 16 <= blocks; b += 16) {
            // x + 128 as an unsigned byte; the bias takes the 128 back out
            __m512i u = _mm512_xor_si512(_mm512_loadu_si512(in + 4 * b), flip);
            __m512i r0 = _mm512_dpbusd_epi32(bias[0], u, col[0]);
            __m512i r1 = _mm512_dpbusd_epi32(bias[1], u, col[1]);
            __m512i r2 = _mm512_dpbusd_epi32(bias[2], u, col[2]);
            __m512i r3 = _mm512_dpbusd_epi32(bias[3], u, col[3]);
            __m512i t01 = _mm512_permutex2var_epi16(r0, wpair, r1);
            __m512i t23 = _mm512_permutex2var_epi16(r2, wpair, r3);
            _mm512_storeu_si512(out + 4 * b, _mm512_permutex2var_epi16(t01, lo, t23));
            _mm512_storeu_si512(out + 4 * b + 32, _mm512_permutex2var_epi16(t01, hi, t23));
        }
    }
    encode_blocks_avx512(in + 4 * b, out + 4 * b, blocks - b, m);
}

VNNI_TARGET void decode_blocks_vnni(const int16_t *in, unsigned char *out, size_t blocks,
                                    const int16_t m[4][4])
{
    // only the low byte of every word and entry counts, so all fit
    const dot_patterns &p = cached<dot_patterns>(m);
    __m512i col[4];
    for (int k = 0; k < 4; ++k)
        col[k] = _mm512_load_si512(p.col[k]);
    const __m512i pack = _mm512_load_si512(p.pack), pair = _mm512_load_si512(p.pair);
    const __m512i merge = _mm512_load_si512(p.merge);
    const __m512i zero = _mm512_setzero_si512();
    size_t b = 0;
    for (; b + 16 <= blocks; b += 16) {
        __m512i u = _mm512_permutex2var_epi8(_mm512_loadu_si512(in + 4 * b), pack,
                                             _mm512_loadu_si512(in + 4 * b + 32));
        __m512i r0 = _mm512_dpbusd_epi32(zero, u, col[0]);
        __m512i r1 = _mm512_dpbusd_epi32(zero, u, col[1]);
        __m512i r2 = _mm512_dpbusd_epi32(zero, u, col[2]);
        __m512i r3 = _mm512_dpbusd_epi32(zero, u, col[3]);
        __m512i t01 = _mm512_permutex2var_epi8(r0, pair, r1);
        __m512i t23 = _mm512_permutex2var_epi8(r2, pair, r3);
        _mm512_storeu_si512(out + 4 * b, _mm512_permutex2var_epi8(t01, merge, t23));
    }
    decode_blocks_avx512(in + 4 * b, out + 4 * b, blocks - b, m);
}

__attribute__((target("avx512f,avx512bw"))) void encode_blocks_avx512(
    const unsigned char *in, int16_t *out, size_t blocks, const int16_t m[4][4])
{
    const transform512 t{cached<patterns>(m)};
    size_t b = 0;
    for (; b + 16 <= blocks; b += 16) {
        __m512i lo = _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * b)));
        __m512i hi = _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * b + 32)));
        _mm512_storeu_si512(out + 4 * b, t.apply(lo));
        _mm512_storeu_si512(out + 4 * b + 32, t.apply(hi));
    }
    encode_blocks_avx2(in + 4 * b, out + 4 * b, blocks - b, m);
}

__attribute__((target("avx512f,avx512bw"))) void decode_blocks_avx512(
    const int16_t *in, unsigned char *out, size_t blocks, const int16_t m[4][4])
{
    const transform512 t{cached<patterns>(m)};
    size_t b = 0;
    for (; b + 16 <= blocks; b += 16) {
        // vpmovwb keeps the low byte of each word, which is all we need
        __m512i lo = t.apply(_mm512_loadu_si512(in + 4 * b));
        __m512i hi = t.apply(_mm512_loadu_si512(in + 4 * b + 32));
        _mm512_mask_cvtepi16_storeu_epi8(out + 4 * b, ~__mmask32{0}, lo);
        _mm512_mask_cvtepi16_storeu_epi8(out + 4 * b + 32, ~__mmask32{0}, hi);
    }
    decode_blocks_avx2(in + 4 * b, out + 4 * b, blocks - b, m);
}

__attribute__((target("avx2"))) void encode_blocks_avx2(
    const unsigned char *in, int16_t *out, size_t blocks, const int16_t m[4][4])
{
    const transform t{cached<patterns>(m)};
    size_t b = 0;
    for (; b + 8 <= blocks; b += 8) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * b));
        __m256i lo = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(bytes));
        __m256i hi = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(bytes, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * b), t.apply(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * b + 16), t.apply(hi));
    }
    encode_blocks_generic(in + 4 * b, out + 4 * b, blocks - b, m);
}

__attribute__((target("avx2"))) void decode_blocks_avx2(
    const int16_t *in, unsigned char *out, size_t blocks, const int16_t m[4][4])
{
    const transform t{cached<patterns>(m)};
    const __m256i low8 = _mm256_set1_epi16(0xFF);
    size_t b = 0;
    for (; b + 8 <= blocks; b += 8) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * b));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * b + 16));
        a = _mm256_and_si256(t.apply(a), low8);
        c = _mm256_and_si256(t.apply(c), low8);
        // packus works per 128-bit lane; put the quarters back in order
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, c), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * b), packed);
    }
    decode_blocks_generic(in + 4 * b, out + 4 * b, blocks - b, m);
}
#endif
