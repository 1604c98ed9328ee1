// The programs' chunk loop without their file handling, writing over an
// existing output in place, so that no page is allocated while it runs:
//   inplace enc|dec copy|transform IN OUT
// copy reads IN in chunks of ENC_CHUNK bytes (enc) or 2 x DEC_CHUNK (dec)
// and writes 2L or L bytes over OUT, one thread, no transform: the same
// I/O as the programs. transform runs the programs' own routines, the ring
// included (inputdata, encode, outputdata; inputenydata, decode unless the
// ring decoded, outputdata_dcode). OUT must already be that long. Without page
// allocation (which on a virtual machine may wait for the host) the time
// is that of the copies and the transform, and differences of a few per
// cent show from run to run; bench/inplace.sh runs it.
#include "core.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char *const program_title = "inplace";

// the body loops of the programs, as they run them
static bool transform(bool enc, int64_t count)
{
    size_t chunk = enc ? ENC_CHUNK : DEC_CHUNK;
    ring_start(enc ? RING_WRITE : RING_READ, (count + static_cast<int64_t>(chunk) - 1) / static_cast<int64_t>(chunk));
    for (int64_t done = 0; done < count;) {
        long element = static_cast<long>(count - done < static_cast<int64_t>(chunk) ? count - done : chunk);
        if (enc) {
            if (inputdata(static_cast<size_t>(element)) != element)
                return false;
            encode(element);
            if (!outputdata(element))
                return false;
        } else {
            if (inputenydata(chunk) < (element + 3) / 4 * 4)
                return false;
            if (!ring_decodes())
                decode(element);
            if (!outputdata_dcode(element))
                return false;
        }
        done += element;
    }
    return ring_finish();
}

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
        if (!buf || !obuf || !transform(enc, enc ? size : size / 2)) {
            ring_stop();
            fprintf(stderr, "inplace: transform failed\n");
            return 1;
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
