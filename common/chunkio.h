// Chunks between the buffers and the files, every transfer checked; the
// encrypted file's side may run on a second thread (the ring).
#ifndef QARVEL_CHUNKIO_H
#define QARVEL_CHUNKIO_H

#include <cstddef>
#include <cstdint>

#include "run.h"

/// Reads up to `max` (≤ CHUNK) plaintext bytes into buf; -1 on error.
long inputdata(size_t max = CHUNK);
/// Writes the words of a chunk of tc bytes, little-endian; false on error.
/// With the ring writing, hands them to it and gives obuf a free buffer;
/// false when an earlier write failed.
bool outputdata(long tc);
/// Reads up to `max` (≤ CHUNK) words into obuf: the number of whole words,
/// -1 on error. With the ring reading, obuf becomes the next chunk it read
/// (up to DEC_CHUNK words, whatever `max`) and buf its bytes, decoded.
long inputenydata(size_t max = CHUNK);
/// Writes buf[0, tc); false on error.
bool outputdata_dcode(long tc);

/// The ring: while this thread moves the plaintext, a second one reads the
/// encrypted file ahead and decodes it (qarlis) or writes it behind (qarvel),
/// up to RING chunks of words. The copies then overlap on a machine with
/// more than one processor.
///
/// While the ring runs, the second thread alone uses the encrypted file's
/// stream: stream_in when it reads (RING_READ), stream_out when it writes
/// (RING_WRITE). The main thread keeps the other stream, and touches the
/// ring's one only after ring_finish or ring_stop has returned; until then
/// it learns of the second thread's failures from the ring, not the stream.
constexpr int RING = 4;
enum { RING_READ, RING_WRITE };
/// Starts the ring for a body of `chunks` chunks: RING_READ reads them from
/// stream_in, 2 × DEC_CHUNK bytes each, stopping at the end of the file or
/// an error; RING_WRITE writes what outputdata hands it to stream_out. A
/// body of one chunk, or no thread or memory to be had, gets no ring: the
/// chunk routines then do their transfers themselves.
void ring_start(int way, int64_t chunks);
/// True while the ring reads ahead: it also decodes each chunk, with a copy
/// of dmat made at ring_start, and inputenydata leaves its bytes in buf
/// beside the words in obuf, so there is nothing left for decode to do.
bool ring_decodes();
/// Waits until everything handed to the ring is written and stops it:
/// false when a write failed (stream_out.err says why).
bool ring_finish();
/// Stops the ring after the transfer in hand, dropping what is left; for a
/// run that ends. Nothing when no ring runs.
void ring_stop();

#endif
