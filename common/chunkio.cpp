// moving chunks between the buffers and the files, every transfer checked
#include "qarvel.h"

#include <bit>

// words travel low byte first whatever this machine's order
static void swap_words(int16_t *w, size_t n)
{
    if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i < n; ++i)
            w[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(w[i])));
    else
        (void)w, (void)n;
}

long inputdata(size_t max)
{
    return stream_in.read(buf.get(), max < CHUNK ? max : CHUNK);
}

bool outputdata(long tc)
{
    size_t words = tc > 0 ? (static_cast<size_t>(tc) + 3) / 4 * 4 : 0;
    // in file order for the write, and back, so obuf still holds the words
    swap_words(obuf.get(), words);
    bool ok = stream_out.write(obuf.get(), words * 2);
    swap_words(obuf.get(), words);
    return ok;
}

long inputenydata(size_t max)
{
    long got = stream_in.read(obuf.get(), (max < CHUNK ? max : CHUNK) * 2);
    if (got < 0)
        return -1;
    swap_words(obuf.get(), static_cast<size_t>(got) / 2);
    return got / 2;
}

bool outputdata_dcode(long tc)
{
    return stream_out.write(buf.get(), tc > 0 ? static_cast<size_t>(tc) : 0);
}
