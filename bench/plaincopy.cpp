// The I/O of qarvel and qarlis without the transform, for comparison:
//   plaincopy enc IN OUT   reads L bytes, writes 2L (chunks of ENC_CHUNK)
//   plaincopy dec IN OUT   reads 2L bytes, writes L (chunks of DEC_CHUNK)
//   plaincopy info         the kernel and the chunk sizes the programs use
#include "core.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

const char *const program_title = "plaincopy";

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "info") == 0) {
        printf("kernel %s, chunks of %zu bytes (qarvel) and %zu (qarlis)\n", kernel_name(),
               ENC_CHUNK, DEC_CHUNK);
        return 0;
    }
    if (argc != 4 || (strcmp(argv[1], "enc") != 0 && strcmp(argv[1], "dec") != 0)) {
        fprintf(stderr, "usage: plaincopy enc|dec IN OUT\n");
        return 2;
    }
    bool enc = strcmp(argv[1], "enc") == 0;
    stream in, out;
    in.fd = open(argv[2], O_RDONLY);
    out.fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!in.is_open() || !out.is_open()) {
        perror("open");
        return 1;
    }
    size_t chunk = enc ? ENC_CHUNK : DEC_CHUNK;
    // aligned as the programs' buffers are, for the same copies
    auto small = chunk_buffer<unsigned char>(chunk), big = chunk_buffer<unsigned char>(2 * chunk);
    if (!small || !big) {
        fprintf(stderr, "plaincopy: out of memory\n");
        return 1;
    }
    for (;;) {
        long n = enc ? in.read(small.get(), chunk) : in.read(big.get(), 2 * chunk);
        if (n < 0) {
            perror("read");
            return 1;
        }
        if (n == 0)
            break;
        bool ok = enc ? out.write(big.get(), 2 * static_cast<size_t>(n))
                      : out.write(small.get(), static_cast<size_t>(n) / 2);
        if (!ok) {
            perror("write");
            return 1;
        }
    }
    return in.close() && out.close() ? 0 : 1;
}
