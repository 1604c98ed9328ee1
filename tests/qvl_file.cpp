#include "qvl_file.h"

#include "core.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd,
                     int32_t length)
{
    header h;
    h.name = name;
    h.length = length;
    h.stamp = {2026, 1, 2};
    encodepasswd(pwd, h.password);
    std::string file(HEADER_SIZE, '\0');
    put_header(reinterpret_cast<unsigned char *>(file.data()), h);
    size_t blocks = (plain.size() + 3) / 4;
    std::vector<unsigned char> padded(blocks * 4);
    std::copy(plain.begin(), plain.end(), padded.begin());
    // one word at a time by the reference, which no program runs
    std::vector<int16_t> words(blocks * 4);
    for (size_t b = 0; b < blocks; ++b)
        for (int k = 0; k < 4; ++k)
            words[4 * b + k] = cal_colume(static_cast<long>(4 * b), k, padded.data(), mat);
    file.resize(HEADER_SIZE + 2 * words.size());
    char *out = file.data() + HEADER_SIZE;
    // no loop where the machine's order is the file's: the fuzzer's
    // comparison hooks would run for every word
    if constexpr (std::endian::native == std::endian::little) {
        if (!words.empty())
            memcpy(out, words.data(), 2 * words.size());
    } else {
        for (size_t i = 0; i < words.size(); ++i) {
            out[2 * i] = static_cast<char>(words[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>((words[i] >> 8) & 0xFF);
        }
    }
    return file;
}

std::string make_qvl(const std::string &name, const std::string &plain, const std::string &pwd)
{
    return make_qvl(name, plain, pwd, static_cast<int32_t>(plain.size()));
}
