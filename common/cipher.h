// The fixed linear transform: a block of four plaintext bytes times mat
// gives four 16-bit words; the words times dmat give the bytes back.
#ifndef QARVEL_CIPHER_H
#define QARVEL_CIPHER_H

#include <cstddef>
#include <cstdint>

extern const int16_t mat[4][4];
extern const int16_t dmat[4][4];

/// Low 16 bits of num × m.
int16_t cal(int16_t num, int16_t m);
/// Word `colume` of the block at array[start]: bytes (signed) times matrix.
int16_t cal_colume(long start, int colume, const unsigned char *array,
                   const int16_t matrix[4][4]);
/// Value `colume` of the block at array[start]: words times matrix.
int16_t cal_decodecolume(long start, int colume, const int16_t *array,
                         const int16_t matrix[4][4]);

/// buf[0, tc) → obuf[0, 4·ceil(tc/4)) with mat; filler bytes are zero.
void encode(long tc);
/// obuf → buf[0, 4·ceil(tc/4)) with dmat.
void decode(long tc);
/// The same, one block at a time through cal_colume: the reference.
void encode_ref(long tc);
void decode_ref(long tc);

/// Whole-block kernels over any buffers (blocks of 4 bytes / 4 words).
void encode_blocks(const unsigned char *in, int16_t *out, size_t blocks,
                   const int16_t m[4][4]);
void decode_blocks(const int16_t *in, unsigned char *out, size_t blocks,
                   const int16_t m[4][4]);
/// Name of the kernel in use ("avx2", "generic").
const char *kernel_name();

#endif
