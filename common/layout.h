// The encrypted file's 328-byte header record and the password it holds.
#ifndef QARVEL_LAYOUT_H
#define QARVEL_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "../host/host.h"

constexpr size_t NAME_FIELD = 256;
constexpr size_t HEADER_SIZE = 328;
constexpr size_t VERSION_AT = 264;
constexpr size_t PASSWORD_WORDS = 30;
/// The format version, 1.6 as a little-endian single-precision value.
constexpr unsigned char version[4] = {0xCD, 0xCC, 0xCC, 0x3F};

struct header {
    std::string name;  ///< stored name, up to its terminator, at most 255
    int32_t length = 0;
    date stamp{};
    int16_t password[PASSWORD_WORDS]{};
};

/// Lays out a header record; the name must be at most 255 bytes.
void put_header(unsigned char out[HEADER_SIZE], const header &h);

enum { HEADER_OK, HEADER_WRONG_VERSION, HEADER_TRUNCATED };
/// Reads a header record from the first `n` bytes of a file.
int get_header(const unsigned char *in, size_t n, header &h);

/// True when a stored name can be restored here: a plain file name in the
/// current directory, not hidden, nothing a terminal would act on, short
/// enough for the header's field. Both
/// programs use it: qarvel stores only names qarlis will accept.
bool valid_stored_name(const std::string &name);

/// Encodes a password into header words (zero filler, byte 20 zero).
void encodepasswd(const std::string &pwd, int16_t words[PASSWORD_WORDS]);
/// Decodes header words into the stored password.
std::string decodepasswd(const int16_t words[PASSWORD_WORDS]);

#endif
