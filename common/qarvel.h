// The shared core of qarvel and qarlis: run state, block cipher, chunk I/O,
// the encrypted-file layout and the output handling both programs use.
#ifndef QARVEL_H
#define QARVEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../host/host.h"
#include "texts.h"

// ---- run state -----------------------------------------------------------

/// Plaintext bytes moved per chunk, each way. The format's unit is 3000
/// bytes; any multiple of 4 gives the same file. Large chunks keep the
/// system calls few; small ones keep a chunk's words and bytes in the cache
/// between the read, the transform and the write (bench/run.sh measures).
#ifndef QARVEL_ENC_UNITS
#define QARVEL_ENC_UNITS 128
#endif
#ifndef QARVEL_DEC_UNITS
#define QARVEL_DEC_UNITS 128
#endif
constexpr size_t ENC_CHUNK = 3000 * QARVEL_ENC_UNITS;  ///< qarvel's
constexpr size_t DEC_CHUNK = 3000 * QARVEL_DEC_UNITS;  ///< qarlis's
/// What the buffers are made for: the larger of the two.
constexpr size_t CHUNK = ENC_CHUNK > DEC_CHUNK ? ENC_CHUNK : DEC_CHUNK;

/// Where chunk_buffer starts a buffer. The system copies file pages into
/// and out of a buffer that starts on a cache line markedly faster (here a
/// whole run took 15% less than with new[]'s 16 bytes past one).
constexpr size_t CHUNK_ALIGN = 64;

/// Frees a chunk buffer the way it was made: by chunk_buffer or, in tests
/// and fuzz targets that reset the buffers themselves, by new[].
template <typename T>
struct chunk_delete {
    bool aligned = false;
    void operator()(T *p) const
    {
        if (aligned)
            ::operator delete[](p, std::align_val_t{CHUNK_ALIGN});
        else
            delete[] p;
    }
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
    return chunk_ptr<T>(static_cast<T *>(p), chunk_delete<T>{true});
}

/// Byte buffer (plaintext side): CHUNK bytes and 4 spare for a filler block.
extern chunk_ptr<unsigned char> buf;
/// Word buffer (ciphertext side): CHUNK words and 4 spare.
extern chunk_ptr<int16_t> obuf;

extern stream stream_in;      ///< the file being read
extern stream stream_out;     ///< the temporary file being written
extern int no_dup;            ///< 1: go on with this file; 0: user declined
extern int exit_status;       ///< 1 once something was skipped or left behind
extern int32_t totalchar;     ///< plaintext length of the file in hand
extern std::string cwdpath;   ///< the start directory: outputs go here
extern std::string fwdpath;   ///< the source directory of the argument
extern std::string in_path;   ///< name of stream_in, for messages
extern std::string out_name;  ///< final name of stream_out, for messages
extern std::string program_name;  ///< our own name, as we were started

/// The program's own title line, defined by each program.
extern const char *const program_title;

// ---- start-up ------------------------------------------------------------

/// The start both programs share: the argument count (usage and status 1
/// when wrong), the password taken out of sight, signals, init and "start".
/// Returns the password; `fn` gets the name pattern.
std::string entry(int argc, char **argv, std::string &fn);

void display_header();
void display_help();
/// Title, buffers, start and source directories; `fn` gets the name pattern.
void init(const std::string &argvfname, std::string &fn);
/// Where a found name is read from: the name alone in the start directory,
/// else the source directory and the name.
std::string source_path(const std::string &orgname);
/// 1 if a directory entry `fname` exists (even one we may not read), else 0.
/// Only "no such file" counts as absent: when we cannot tell, it exists,
/// the reason is reported and the run will end with status 1.
int fileexit(const std::string &fname);
/// Copies the password and blanks it in the argument vector, so the process
/// list does not show it while we run.
std::string take_password(char *arg);
/// Ends the run: removes a temporary output, checks standard output.
[[noreturn]] void leave(int status);
/// Prints `fmt` (one %s, for the name) to standard error, then ": why" when
/// a reason is given, then a newline.
void error(const char *fmt, const std::string &arg = {}, const std::string &why = {});
// the C library's own formats, %zu too: MinGW's C++ runtime formats with
// its own code, not the system's
#ifdef __MINGW32__
#define PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif
/// printf to standard output; remembers whether the line was left open.
void print(const char *fmt, ...) PRINTF_LIKE;
/// printf into a string.
std::string format(const char *fmt, ...) PRINTF_LIKE;
/// On a terminal, ends a line that standard output left open (a prompt,
/// " !! file not found", the closing spaces), so that what follows, a
/// message or the shell's prompt, starts a line of its own. Pipes and files
/// get the bytes as they are.
void close_line();
/// One line on standard error, never run on from an open line.
void note(const std::string &line);
/// True when `s` names an existing file here: a password that does is most
/// likely a name the shell put there from an unquoted wildcard.
bool names_a_file(const std::string &s);
/// Says that the password is a file's name, and how to quote `pattern`.
void quote_hint(const char *pattern);
/// The line the clean-up on a signal says while `name` is being written.
std::string interrupted_note(const std::string &name);
/// error(), then the end of the run with status 1.
[[noreturn]] void fail(const char *fmt, const std::string &arg = {}, const std::string &why = {});
/// The system's words for an error number.
inline std::string reason(int err) { return error_text(err); }
/// Makes a name safe to show on a terminal: valid UTF-8 passes, control
/// characters (C0, DEL, C1) and invalid bytes become '?'.
std::string shown(const std::string &name);
/// Searches the source directory for `fn` into `f`. What could not be
/// listed or examined is reported (the run will end with status 1); when
/// nothing matches, prints `not_found` and ends the run.
void search(const std::string &fn, const char *not_found, ffblk &f);
/// Says on standard error which input would replace the existing `name`
/// (and, for qarvel, what that .QVL holds), prints the overwrite prompt and
/// reads one key: true only for y or Y. A refusal is said on standard error.
bool ask(const char *prompt, const std::string &name);

// ---- block cipher --------------------------------------------------------

extern const int16_t mat[4][4];
extern int16_t dmat[4][4];
/// Puts dmat back to its build-time values.
void reset_dmat();

/// Low 16 bits of num × m.
int16_t cal(int16_t num, int16_t m);
/// Word `colume` of the block at array[start]: bytes (signed) times matrix.
int16_t cal_colume(long start, int colume, const unsigned char *array,
                   const int16_t matrix[4][4]);
/// Value `colume` of the block at array[start]: words times matrix.
int16_t cal_decodecolume(long start, int colume, const int16_t *array,
                         const int16_t matrix[4][4]);

/// buf[0, tc) → obuf[0, 4·ceil(tc/4)) with mat; filler bytes are zero.
void encode(long tc);
/// obuf → buf[0, 4·ceil(tc/4)) with dmat.
void decode(long tc);
/// The same, one block at a time through cal_colume: the reference.
void encode_ref(long tc);
void decode_ref(long tc);

/// Whole-block kernels over any buffers (blocks of 4 bytes / 4 words).
void encode_blocks(const unsigned char *in, int16_t *out, size_t blocks,
                   const int16_t m[4][4]);
void decode_blocks(const int16_t *in, unsigned char *out, size_t blocks,
                   const int16_t m[4][4]);
/// Name of the kernel in use ("avx2", "generic").
const char *kernel_name();

// ---- chunk I/O -----------------------------------------------------------

/// Reads up to `max` (≤ CHUNK) plaintext bytes into buf; -1 on error.
long inputdata(size_t max = CHUNK);
/// Writes the words of a chunk of tc bytes, little-endian; false on error.
/// With the ring writing, hands them to it and gives obuf a free buffer;
/// false when an earlier write failed.
bool outputdata(long tc);
/// Reads up to `max` (≤ CHUNK) words into obuf: the number of whole words,
/// -1 on error. With the ring reading, obuf becomes the next chunk it read
/// (up to DEC_CHUNK words, whatever `max`).
long inputenydata(size_t max = CHUNK);
/// Writes buf[0, tc); false on error.
bool outputdata_dcode(long tc);

/// The ring: while this thread transforms and moves the plaintext, a second
/// one reads the encrypted file ahead (qarlis) or writes it behind (qarvel),
/// up to RING chunks of words. The copies then overlap on a machine with
/// more than one processor.
constexpr int RING = 4;
enum { RING_READ, RING_WRITE };
/// Starts the ring for a body of `chunks` chunks: RING_READ reads them from
/// stream_in, 2 × DEC_CHUNK bytes each, stopping at the end of the file or
/// an error; RING_WRITE writes what outputdata hands it to stream_out. A
/// body of one chunk, or no thread or memory to be had, gets no ring: the
/// chunk routines then do their transfers themselves.
void ring_start(int way, int64_t chunks);
/// Waits until everything handed to the ring is written and stops it:
/// false when a write failed (stream_out.err says why).
bool ring_finish();
/// Stops the ring after the transfer in hand, dropping what is left; for a
/// run that ends. Nothing when no ring runs.
void ring_stop();

// ---- encrypted-file layout -----------------------------------------------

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
/// Decodes header words into the stored password, with the current dmat.
std::string decodepasswd(const int16_t words[PASSWORD_WORDS]);
/// Sets dmat's diagonal from a wrong password; missing characters count 0.
void spoil_dmat(const std::string &pwd);

// ---- DOS code pages -----------------------------------------------------

/// `text` (UTF-8) in code page `page` (437 or 850), one byte a character:
/// false when it is not UTF-8 or holds a character the page lacks.
bool to_codepage(const std::string &text, int page, std::string &out);
/// Bytes in code page `page` (437 or 850) as UTF-8.
std::string from_codepage(const std::string &bytes, int page);
/// True when `text` is well-formed UTF-8.
bool is_utf8(const std::string &text);
/// The code page (437, then 850) in which `given` is the password `stored`
/// that DOS kept; 0 when neither matches, or `given` is all ASCII.
int dos_password(const std::string &given, const std::string &stored);

// ---- input and output files ---------------------------------------------

/// Whether `name` can take an output: "" or why not (a directory, a file
/// we may not write).
std::string check_output(const std::string &name);
/// Opens stream_out on a new temporary output in the start directory; on
/// failure ends the run with `no_output` (one %s, the name) and status 1.
void create_output(const char *no_output, const std::string &name);
/// Closes the input and puts the finished output in place (a replacement
/// only once it is on the disk); asks first if a file took the name
/// meanwhile; on failure ends the run with status 1, naming what is left.
void finish_file(const char *prompt, bool replace);
/// Closes and removes the temporary output, if any; says so when it stays.
void discard_output();
/// Brings every output placed so far to the disk, names included; when it
/// cannot, says so and the run will end with status 1.
void sync_run();
/// The normal end of a run: outputs on the disk, the closing spaces, the
/// buffers released, and the status.
[[noreturn]] void finish_run();

/// Shows how far the file in hand has come, on a terminal, for big files.
void progress(int64_t done, int64_t total);
/// Erases what progress showed.
void progress_end();

#endif
