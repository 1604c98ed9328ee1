// moving chunks between the buffers and the files, every transfer checked;
// the encrypted file's side may run on a second thread (the ring)
#include "chunkio.h"

#include "cipher.h"

#include <bit>
#include <condition_variable>
#include <mutex>

// words travel low byte first whatever this machine's order
static void swap_words(int16_t *w, size_t n)
{
    if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i < n; ++i)
            w[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(w[i])));
    else
        (void)w, (void)n;
}

// ---- the ring ------------------------------------------------------------
//
// RING slots of buffers pass between this thread and the helper, in order. This
// thread holds obuf (and buf); a hand-over swaps obuf with a slot's buffer
// (and buf with its bytes), under the lock, so every buffer has one owner at
// a time. qarvel's helper writes the slots filled here; qarlis's reads into
// slots that are taken here, and decodes them too, so that this thread
// only writes the plaintext: measured on tmpfs, the one thread that both
// decoded and wrote was the slower of the two.

namespace {

struct slot {
    chunk_ptr<int16_t> words;
    chunk_ptr<unsigned char> bytes;  // reading: the words decoded
    long n = 0;   // bytes in the slot, or -1 when its read failed
    int err = 0;  // that read's error
};

// The slots, counters and flags are used under the lock; `reading` and
// `helper` are set before the thread starts and read after. Both ways
// count the hand-overs and may be stopped; writing behind also uses
// `finishing` and `write_failed`, reading ahead `helper_done` (set either
// way, waited on only when reading).
std::mutex lock;
std::condition_variable changed;
slot ring[RING];
uint64_t filled = 0, taken = 0;  // hand-overs so far: filled - taken in the ring
bool stopping = false;           // the run ends: drop what is left
bool finishing = false;          // writing: no more chunks will come
bool write_failed = false;       // writing: stream_out.err says why
bool helper_done = false;        // reading: nothing more will be read
bool reading = false;            // the way the ring runs
std::thread helper;

void write_behind()
{
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
        changed.wait(l, [] { return stopping || finishing || filled > taken; });
        if (stopping || filled == taken)
            break;
        slot &s = ring[taken % RING];
        l.unlock();
        bool ok = stream_out.write(s.words.get(), static_cast<size_t>(s.n));
        l.lock();
        if (!ok) {
            write_failed = true;
            break;
        }
        ++taken;
        changed.notify_all();
    }
    helper_done = true;
    changed.notify_all();
}

void read_ahead(int64_t chunks)
{
    std::unique_lock<std::mutex> l(lock);
    for (int64_t i = 0; i < chunks; ++i) {
        changed.wait(l, [] { return stopping || filled - taken < RING; });
        if (stopping)
            break;
        slot &s = ring[filled % RING];
        l.unlock();
        long n = stream_in.read(s.words.get(), 2 * DEC_CHUNK);
        int err = stream_in.err;
        // the whole blocks read, with the matrix the file's header left
        if (n > 0) {
            swap_words(s.words.get(), static_cast<size_t>(n) / 2);
            decode_blocks(s.words.get(), s.bytes.get(), static_cast<size_t>(n) / 8, dmat);
        }
        l.lock();
        s.n = n;
        s.err = err;
        ++filled;
        changed.notify_all();
        // the end of the file or an error: there is nothing more to read
        if (n < static_cast<long>(2 * DEC_CHUNK))
            break;
    }
    helper_done = true;
    changed.notify_all();
}

}  // namespace

void ring_start(int way, int64_t chunks)
{
    ring_stop();
    // one chunk has nothing to overlap with
    if (chunks < 2)
        return;
    for (slot &s : ring) {
        if (!s.words && !(s.words = chunk_buffer<int16_t>(CHUNK + 4)))
            return;  // short of memory: work alone, as with one chunk
        if (way == RING_READ && !s.bytes && !(s.bytes = chunk_buffer<unsigned char>(CHUNK + 4)))
            return;  // the same
    }
    filled = taken = 0;
    finishing = stopping = write_failed = helper_done = false;
    reading = way == RING_READ;
    if (way == RING_READ)
        helper = start_thread([chunks] { read_ahead(chunks); });
    else
        helper = start_thread(write_behind);
}

bool ring_decodes()
{
    return helper.joinable() && reading;
}

bool ring_finish()
{
    if (!helper.joinable())
        return true;
    {
        std::lock_guard<std::mutex> l(lock);
        finishing = true;
    }
    changed.notify_all();
    helper.join();
    return !write_failed;
}

void ring_stop()
{
    if (!helper.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(lock);
        stopping = true;
    }
    changed.notify_all();
    helper.join();
}

// ---- chunk I/O -----------------------------------------------------------

long inputdata(size_t max)
{
    return stream_in.read(buf.get(), max < CHUNK ? max : CHUNK);
}

bool outputdata(long tc)
{
    size_t words = tc > 0 ? (static_cast<size_t>(tc) + 3) / 4 * 4 : 0;
    // in file order for the write
    swap_words(obuf.get(), words);
    if (!helper.joinable()) {
        bool ok = stream_out.write(obuf.get(), words * 2);
        // and back, so obuf still holds the words
        swap_words(obuf.get(), words);
        return ok;
    }
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [] { return write_failed || filled - taken < RING; });
    if (write_failed)
        return false;
    slot &s = ring[filled % RING];
    std::swap(obuf, s.words);
    s.n = static_cast<long>(words * 2);
    ++filled;
    changed.notify_all();
    return true;
}

long inputenydata(size_t max)
{
    long got = 0;
    if (!helper.joinable()) {
        got = stream_in.read(obuf.get(), (max < CHUNK ? max : CHUNK) * 2);
    } else {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [] { return helper_done || filled > taken; });
        if (filled > taken) {
            slot &s = ring[taken % RING];
            std::swap(obuf, s.words);
            std::swap(buf, s.bytes);
            got = s.n;
            if (got < 0)
                stream_in.err = s.err;  // the helper has stopped reading
            ++taken;
            changed.notify_all();
        }
    }
    if (got < 0)
        return -1;
    // the ring put the words in this machine's order when it decoded them
    if (!helper.joinable())
        swap_words(obuf.get(), static_cast<size_t>(got) / 2);
    return got / 2;
}

bool outputdata_dcode(long tc)
{
    return stream_out.write(buf.get(), tc > 0 ? static_cast<size_t>(tc) : 0);
}
