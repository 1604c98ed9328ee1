// x86 AVX2 kernels, chosen at run time when the processor has them. Each
// word of a block is a sum over the block rotated by r = 0..3 times a
// coefficient vector: three in-lane shuffles and four multiplies.
// (AVX-512 and VNNI versions were tried and dropped: whole-program runs
// were no faster than with these, within the noise of bench/run.sh.)
#include "kernels.h"

#if defined(QARVEL_HAVE_AVX2_KERNEL)
#include <cstring>
#include <immintrin.h>

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

// Shuffle and coefficient patterns for 32 bytes; every 128-bit lane holds
// two blocks and the same pattern.
struct patterns {
    alignas(32) unsigned char rot[4][32];  // word k takes word (k + r) mod 4
    alignas(32) int16_t coef[4][16];       // m[(k + r) mod 4][k]

    explicit patterns(const int16_t m[4][4])
    {
        for (int r = 0; r < 4; ++r) {
            for (int i = 0; i < 32; ++i) {
                int word = i / 2 % 8, k = word % 4;
                rot[r][i] = static_cast<unsigned char>(((word / 4) * 4 + (k + r) % 4) * 2 + i % 2);
            }
            for (int i = 0; i < 16; ++i)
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

// Building patterns costs more than transforming a small chunk, so the
// last two (for the encryption and the decryption matrix) are kept. The
// transform runs on the main thread only (the second one only moves data).
const patterns &cached(const int16_t m[4][4])
{
    static struct {
        int16_t key[4][4];
        patterns p{key};
    } cache[2];
    static int last = 0;
    for (auto &c : cache)
        if (memcmp(c.key, m, sizeof c.key) == 0)
            return c.p;
    last ^= 1;
    memcpy(cache[last].key, m, sizeof cache[last].key);
    cache[last].p = patterns(m);
    return cache[last].p;
}

}  // namespace

__attribute__((target("avx2"))) void encode_blocks_avx2(
    const unsigned char *in, int16_t *out, size_t blocks, const int16_t m[4][4])
{
    const transform t{cached(m)};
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
    const transform t{cached(m)};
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
