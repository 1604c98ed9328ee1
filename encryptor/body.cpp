// qarvel's chunk loop, apart from the set-up so that a benchmark can time
// the very loop the program runs
#include "encrypt.h"

void encrypt_body()
{
    int64_t count = totalchar;
    ring_start(RING_WRITE, (count + ENC_CHUNK - 1) / ENC_CHUNK);
    for (int64_t done = 0; done < count;) {
        size_t want = static_cast<size_t>(count - done < static_cast<int64_t>(ENC_CHUNK) ? count - done : ENC_CHUNK);
        long element = inputdata(want);
        if (element < 0)
            fail(texts::read_failed, in_path, reason(stream_in.err));
        if (element != static_cast<long>(want))
            fail(texts::read_failed, in_path, texts::changed_while_read);
        encode(element);
        if (!outputdata(element))
            fail(texts::write_failed, out_name, reason(stream_out.err));
        done += element;
        progress(done, count);
    }
    // the header holds the length found at the open: more bytes now would
    // be lost on the way back
    long more = inputdata(1);
    if (more != 0)
        fail(texts::read_failed, in_path, more < 0 ? reason(stream_in.err) : texts::changed_while_read);
    if (!ring_finish())
        fail(texts::write_failed, out_name, reason(stream_out.err));
    progress_end();
}

