// An encrypted file laid out by hand, as qarvel writes it: the one encoder
// the tests and the fuzz targets share, made from the layout and the
// reference transform (one word at a time), none of the kernels the
// programs run.
#ifndef QARVEL_TESTS_QVL_FILE_H
#define QARVEL_TESTS_QVL_FILE_H

#include <cstdint>
#include <string>

/// The header for `name` (stored length `length`, locked with `pwd`) and
/// the body of `plain`, filler bytes zero. `length` need not be the
/// plaintext's: a header may promise more than the body holds.
std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd,
                     int32_t length);
/// The same with the plaintext's own length.
std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd);

#endif
