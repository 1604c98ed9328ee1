// The programs' chunk loop without their file handling, writing over an
// existing output in place, so that no page is allocated while it runs:
//   inplace enc|dec copy|transform IN OUT
// copy reads IN in chunks of ENC_CHUNK bytes (enc) or 2 x DEC_CHUNK (dec)
// and writes 2L or L bytes over OUT, one thread, no transform: the same
// I/O as the programs. transform runs the programs' own chunk loops,
// encrypt_body and decrypt_body, the ring included. OUT must already be
// that long. Without page
// allocation (which on a virtual machine may wait for the host) the time
// is that of the copies and the transform, and differences of a few per
// cent show from run to run; bench/inplace.sh runs it.
#include "../decryptor/decrypt.h"
#include "../encryptor/encrypt.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char *const program_title = "inplace";

int main(int argc, char **argv)
{
    if (argc != 5 || (strcmp(argv[1], "enc") != 0 && strcmp(argv[1], "dec") != 0) ||
        (strcmp(argv[2], "copy") != 0 && strcmp(argv[2], "transform") != 0)) {
        fprintf(stderr, "usage: inplace enc|dec copy|transform IN OUT\n");
        return 2;
    }
    bool enc = strcmp(argv[1], "enc") == 0;
    stream &in = stream_in, &out = stream_out;
    in.fd = open(argv[3], O_RDONLY);
    out.fd = open(argv[4], O_WRONLY);  // no O_TRUNC: the pages stay
    if (!in.is_open() || !out.is_open()) {
        perror("open");
        return 1;
    }
    if (strcmp(argv[2], "transform") == 0) {
        buf = chunk_buffer<unsigned char>(CHUNK + 4);
        obuf = chunk_buffer<int16_t>(CHUNK + 4);
        off_t size = lseek(static_cast<int>(in.fd), 0, SEEK_END);
        lseek(static_cast<int>(in.fd), 0, SEEK_SET);
        if (!buf || !obuf || size < 0 || size > (enc ? INT32_MAX : 2ll * INT32_MAX)) {
            fprintf(stderr, "inplace: out of memory, or IN too large\n");
            return 1;
        }
        in_path = argv[3];
        out_name = argv[4];
        // the programs' own loops; a failure ends the run as it would theirs
        if (enc) {
            totalchar = static_cast<int32_t>(size);
            encrypt_body();
        } else {
            restorable = static_cast<int32_t>(size / 2);
            decrypt_body();
        }
        return 0;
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
        bool ok = enc ? out.write(words.get(), 2 * static_cast<size_t>(n))
                      : out.write(bytes.get(), static_cast<size_t>(n) / 2);
        if (!ok) {
            perror("write");
            return 1;
        }
    }
    return 0;
}
