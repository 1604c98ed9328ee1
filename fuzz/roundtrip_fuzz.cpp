// Encrypt then decrypt any bytes: the fast kernels agree with the reference
// routines and the plaintext comes back; the header survives its layout.
#include "core.h"

#include <cstring>

const char *const program_title = "fuzz";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!buf) {
        buf = chunk_buffer<unsigned char>(CHUNK + 4);
        obuf = chunk_buffer<int16_t>(CHUNK + 4);
    }
    if (size > CHUNK)
        size = CHUNK;
    long n = static_cast<long>(size);
    size_t words = (size + 3) / 4 * 4;
    static int16_t fast[CHUNK + 4];

    memcpy(buf.get(), data, size);
    encode(n);
    memcpy(fast, obuf.get(), words * 2);
    memcpy(buf.get(), data, size);
    encode_ref(n);
    if (memcmp(fast, obuf.get(), words * 2) != 0)
        __builtin_trap();

    decode(n);
    if (memcmp(buf.get(), data, size) != 0)
        __builtin_trap();
    decode_ref(n);
    if (memcmp(buf.get(), data, size) != 0)
        __builtin_trap();

    // the first bytes as a name and a password, through the header record
    header h, back;
    h.name.assign(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size < 255 ? size : 255));
    h.length = static_cast<int32_t>(size);
    std::string pwd = h.name.substr(0, 20);
    encodepasswd(pwd, h.password);
    unsigned char record[HEADER_SIZE];
    put_header(record, h);
    if (get_header(record, sizeof record, back) != HEADER_OK || back.name != h.name ||
        back.length != h.length || decodepasswd(back.password) != pwd)
        __builtin_trap();
    return 0;
}
