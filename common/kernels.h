// The block kernels behind encode and decode, for tests and benchmarks
// that compare every one of them with the reference.
#ifndef QARVEL_KERNELS_H
#define QARVEL_KERNELS_H

#include <cstddef>
#include <cstdint>

using encode_kernel = void (*)(const unsigned char *, int16_t *, size_t,
                               const int16_t (*)[4]);
using decode_kernel = void (*)(const int16_t *, unsigned char *, size_t,
                               const int16_t (*)[4]);

void encode_blocks_generic(const unsigned char *in, int16_t *out,
                           size_t blocks, const int16_t m[4][4]);
void decode_blocks_generic(const int16_t *in, unsigned char *out,
                           size_t blocks, const int16_t m[4][4]);

#if defined(__x86_64__)
#define QARVEL_HAVE_AVX2_KERNEL 1
void encode_blocks_avx2(const unsigned char *in, int16_t *out, size_t blocks,
                        const int16_t m[4][4]);
void decode_blocks_avx2(const int16_t *in, unsigned char *out, size_t blocks,
                        const int16_t m[4][4]);
/// True when this processor runs the AVX2 kernels.
bool cpu_has_avx2();
#endif

#endif
