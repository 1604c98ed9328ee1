// AVX2 kernels, chosen at run time when the processor has them. Each word of
// a block is a sum over the block rotated by r = 0..3 times a coefficient
// vector, so one block costs three in-lane shuffles and four multiplies.
#include "kernels.h"

#if defined(QARVEL_HAVE_AVX2_KERNEL)
#include <immintrin.h>

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

// word k of each block takes word (k + r) mod 4 of the same block
__attribute__((target("avx2"))) __m256i rotation(int r)
{
    alignas(32) unsigned char c[32];
    for (int i = 0; i < 32; ++i) {
        int word = i / 2, block = word / 4, k = word % 4;
        int src = (block % 2) * 4 + (k + r) % 4;  // within the 128-bit lane
        c[i] = static_cast<unsigned char>(src * 2 + i % 2);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(c));
}

// coefficient of rotation r for word k: m[(k + r) mod 4][k]
__attribute__((target("avx2"))) __m256i coefficients(const int16_t m[4][4], int r)
{
    alignas(32) int16_t c[16];
    for (int i = 0; i < 16; ++i) {
        int k = i % 4;
        c[i] = m[(k + r) % 4][k];
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(c));
}

struct transform {
    __m256i rot1, rot2, rot3, c0, c1, c2, c3;

    __attribute__((target("avx2"))) explicit transform(const int16_t m[4][4])
        : rot1(rotation(1)), rot2(rotation(2)), rot3(rotation(3)),
          c0(coefficients(m, 0)), c1(coefficients(m, 1)),
          c2(coefficients(m, 2)), c3(coefficients(m, 3)) {}

    // four blocks of words in, four blocks of 16-bit sums out
    __attribute__((target("avx2"))) __m256i apply(__m256i x) const
    {
        __m256i s = _mm256_mullo_epi16(x, c0);
        s = _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot1), c1));
        s = _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot2), c2));
        return _mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_shuffle_epi8(x, rot3), c3));
    }
};

}  // namespace

__attribute__((target("avx2"))) void encode_blocks_avx2(
    const unsigned char *in, int16_t *out, size_t blocks, const int16_t m[4][4])
{
    const transform t(m);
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
    const transform t(m);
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
