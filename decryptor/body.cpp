// qarlis's chunk loop, apart from the set-up so that a benchmark can time
// the very loop the program runs
#include "decrypt.h"

int32_t restorable;

void decrypt_body()
{
    int64_t count = restorable;
    ring_start(RING_READ, (count + DEC_CHUNK - 1) / DEC_CHUNK);
    for (int64_t done = 0; done < count;) {
        long element = static_cast<long>(count - done < static_cast<int64_t>(DEC_CHUNK) ? count - done : DEC_CHUNK);
        long words = inputenydata(DEC_CHUNK);
        if (words < 0)
            fail(texts::read_failed, in_path, reason(stream_in.err));
        // the size at the open promised these words
        if (words < (element + 3) / 4 * 4)
            fail(texts::read_failed, in_path, texts::changed_while_read);
        // the ring decodes what it reads ahead
        if (!ring_decodes())
            decode(element);
        if (!outputdata_dcode(element))
            fail(texts::write_failed, out_name, reason(stream_out.err));
        done += element;
        progress(done, count);
    }
    ring_finish();
    progress_end();
}
