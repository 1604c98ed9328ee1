// The run state both programs share: the chunk buffers, the files in hand
// and what the run has learnt so far. One run at a time, one main thread.
#ifndef QARVEL_RUN_H
#define QARVEL_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../host/host.h"

/// Plaintext bytes moved per chunk, each way. The format's unit is 3000
/// bytes; any multiple of 4 gives the same file. Large chunks keep the
/// system calls few; small ones keep a chunk's words and bytes in the cache
/// between the read, the transform and the write (bench/run.sh measures).
// one knob for both directions: every build that changes it (the fuzz
// build's small chunks) wants both alike
#ifndef QARVEL_CHUNK_UNITS
#define QARVEL_CHUNK_UNITS 128
#endif
constexpr size_t ENC_CHUNK = 3000 * QARVEL_CHUNK_UNITS;  ///< qarvel's
constexpr size_t DEC_CHUNK = 3000 * QARVEL_CHUNK_UNITS;  ///< qarlis's
/// What the buffers are made for: the larger of the two.
constexpr size_t CHUNK = ENC_CHUNK > DEC_CHUNK ? ENC_CHUNK : DEC_CHUNK;

/// Where chunk_buffer starts a buffer. The system copies file pages into
/// and out of a buffer that starts on a cache line markedly faster (here a
/// whole run took 15% less than with new[]'s 16 bytes past one).
constexpr size_t CHUNK_ALIGN = 64;

/// Frees a chunk buffer the way chunk_buffer made it.
template <typename T>
struct chunk_delete {
    void operator()(T *p) const { ::operator delete[](p, std::align_val_t{CHUNK_ALIGN}); }
};
template <typename T>
using chunk_ptr = std::unique_ptr<T[], chunk_delete<T>>;

/// `n` zeroed elements starting at a multiple of CHUNK_ALIGN; null when
/// there is not the memory.
template <typename T>
chunk_ptr<T> chunk_buffer(size_t n)
{
    void *p = ::operator new[](n * sizeof(T), std::align_val_t{CHUNK_ALIGN}, std::nothrow);
    if (p)
        memset(p, 0, n * sizeof(T));
    return chunk_ptr<T>(static_cast<T *>(p));
}

/// Byte buffer (plaintext side): CHUNK bytes and 4 spare for a filler block.
extern chunk_ptr<unsigned char> buf;
/// Word buffer (ciphertext side): CHUNK words and 4 spare.
extern chunk_ptr<int16_t> obuf;

extern stream stream_in;      ///< the file being read
extern stream stream_out;     ///< the temporary file being written
extern int no_dup;            ///< 1: go on with this file; 0: it is skipped
extern int exit_status;       ///< 1 once something was skipped or left behind
extern int32_t totalchar;     ///< plaintext length of the file in hand
extern std::string cwdpath;   ///< the start directory: outputs go here
extern std::string fwdpath;   ///< the source directory of the argument
extern std::string in_path;   ///< name of stream_in, for messages
extern std::string out_name;  ///< final name of stream_out, for messages
extern std::string program_name;  ///< our own name, as we were started

/// The program's own title line, defined by each program.
extern const char *const program_title;

/// Where a found name is read from: the name alone in the start directory,
/// else the source directory and the name.
std::string source_path(const std::string &orgname);

#endif
