// the 328-byte header record, field by field, little-endian
#include "layout.h"

#include "cipher.h"

#include <cstring>

static void put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

static uint16_t get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void put_header(unsigned char out[HEADER_SIZE], const header &h)
{
    memset(out, 0, HEADER_SIZE);
    memcpy(out, h.name.data(), h.name.size() < NAME_FIELD ? h.name.size() : NAME_FIELD - 1);
    auto len = static_cast<uint32_t>(h.length);
    put16(out + 256, static_cast<uint16_t>(len));
    put16(out + 258, static_cast<uint16_t>(len >> 16));
    put16(out + 260, h.stamp.da_year);
    out[262] = h.stamp.da_day;
    out[263] = h.stamp.da_mon;
    memcpy(out + VERSION_AT, version, sizeof version);
    for (size_t i = 0; i < PASSWORD_WORDS; ++i)
        put16(out + 268 + 2 * i, static_cast<uint16_t>(h.password[i]));
}

int get_header(const unsigned char *in, size_t n, header &h)
{
    if (n < VERSION_AT + sizeof version || memcmp(in + VERSION_AT, version, sizeof version) != 0)
        return HEADER_WRONG_VERSION;
    if (n < HEADER_SIZE)
        return HEADER_TRUNCATED;
    h.name.assign(reinterpret_cast<const char *>(in), strnlen(reinterpret_cast<const char *>(in), NAME_FIELD - 1));
    h.length = static_cast<int32_t>(get16(in + 256) | static_cast<uint32_t>(get16(in + 258)) << 16);
    h.stamp.da_year = get16(in + 260);
    h.stamp.da_day = in[262];
    h.stamp.da_mon = in[263];
    for (size_t i = 0; i < PASSWORD_WORDS; ++i)
        h.password[i] = static_cast<int16_t>(get16(in + 268 + 2 * i));
    return HEADER_OK;
}

bool valid_stored_name(const std::string &name)
{
    // backslash, colon and bytes from 0x80 up are ordinary name characters
    // here: ..\x or C:X is a plain name in the current directory
    if (name.empty() || name[0] == '.' || name.size() >= NAME_FIELD)
        return false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/')
            return false;
    }
    return true;
}

// the password block: characters, terminator, byte 20 zero, zero filler
void encodepasswd(const std::string &pwd, int16_t words[PASSWORD_WORDS])
{
    unsigned char block[32] = {};
    memcpy(block, pwd.data(), pwd.size() < 20 ? pwd.size() : 20);
    block[20] = 0;
    int16_t w[32];
    encode_blocks(block, w, 8, mat);
    memcpy(words, w, PASSWORD_WORDS * sizeof *words);
}

std::string decodepasswd(const int16_t words[PASSWORD_WORDS])
{
    int16_t w[32] = {};
    memcpy(w, words, PASSWORD_WORDS * sizeof *words);
    unsigned char block[32];
    decode_blocks(w, block, 8, dmat);
    return std::string(reinterpret_cast<const char *>(block), strnlen(reinterpret_cast<const char *>(block), sizeof block));
}
