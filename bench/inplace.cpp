// The programs' chunk loop without their file handling, writing over an
// existing output in place, so that no page is allocated while it runs:
//   inplace enc|dec copy|transform IN OUT
// reads IN in chunks of ENC_CHUNK bytes (enc) or 2 x DEC_CHUNK (dec) and
// writes 2L or L bytes over OUT, which must already be that long. Without
// page allocation (which on a virtual machine may wait for the host) the
// time is that of the copies and the transform, and differences of a few
// per cent show from run to run; bench/inplace.sh runs it.
#include "qarvel.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

const char *const program_title = "inplace";

int main(int argc, char **argv)
{
    if (argc != 5 || (strcmp(argv[1], "enc") != 0 && strcmp(argv[1], "dec") != 0) ||
        (strcmp(argv[2], "copy") != 0 && strcmp(argv[2], "transform") != 0)) {
        fprintf(stderr, "usage: inplace enc|dec copy|transform IN OUT\n");
        return 2;
    }
    bool enc = strcmp(argv[1], "enc") == 0, transform = strcmp(argv[2], "transform") == 0;
    stream in, out;
    in.fd = open(argv[3], O_RDONLY);
    out.fd = open(argv[4], O_WRONLY);  // no O_TRUNC: the pages stay
    if (!in.is_open() || !out.is_open()) {
        perror("open");
        return 1;
    }
    size_t chunk = enc ? ENC_CHUNK : DEC_CHUNK;
    auto bytes = chunk_buffer<unsigned char>(chunk + 4);
    auto words = chunk_buffer<int16_t>(chunk + 4);
    if (!bytes || !words) {
        fprintf(stderr, "inplace: out of memory\n");
        return 1;
    }
    for (;;) {
        long n = enc ? in.read(bytes.get(), chunk) : in.read(words.get(), 2 * chunk);
        if (n < 0) {
            perror("read");
            return 1;
        }
        if (n == 0)
            break;
        size_t blocks = enc ? (static_cast<size_t>(n) + 3) / 4 : static_cast<size_t>(n) / 8;
        if (transform && enc)
            encode_blocks(bytes.get(), words.get(), blocks, mat);
        else if (transform)
            decode_blocks(words.get(), bytes.get(), blocks, dmat);
        bool ok = enc ? out.write(words.get(), 2 * static_cast<size_t>(n))
                      : out.write(bytes.get(), static_cast<size_t>(n) / 2);
        if (!ok) {
            perror("write");
            return 1;
        }
    }
    return 0;
}
