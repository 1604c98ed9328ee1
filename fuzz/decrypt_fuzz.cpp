// A whole encrypted file from memory: the header checks in the decryptor's
// order, then the body chunk by chunk as the decryptor reads it.
#include "qarvel.h"

#include <algorithm>
#include <cstring>

const char *const program_title = "fuzz";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!buf) {
        buf.reset(new unsigned char[CHUNK + 4]());
        obuf.reset(new int16_t[CHUNK + 4]());
    }
    header h;
    if (get_header(data, size, h) != HEADER_OK)
        return 0;
    reset_dmat();
    const std::string pwd = "fuzz pass";
    bool invalid = decodepasswd(h.password) != pwd;
    if (!valid_stored_name(h.name) || h.length < 0)
        return 0;
    if (invalid)
        spoil_dmat(pwd);
    size_t at = HEADER_SIZE;
    for (int64_t done = 0; done < h.length;) {
        long element = static_cast<long>(std::min<int64_t>(h.length - done, CHUNK));
        size_t have = std::min((size_t)(size - at), CHUNK * 2) / 2;
        if (have < static_cast<size_t>(element + 3) / 4 * 4)
            return 0;  // the body ends too soon
        memcpy(obuf.get(), data + at, have * 2);
        decode(element);
        at += have * 2;
        done += element;
    }
    return 0;
}
