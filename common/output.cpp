// outputs are written into a temporary file and put in place whole, and are
// on the disk before the run says it is done; a signal or a fatal error
// removes the temporary file and nothing else, and whatever cannot be
// removed is named
#include "output.h"

#include "chunkio.h"
#include "console.h"
#include "run.h"
#include "texts.h"

#include <cstdio>

std::string check_output(const std::string &name)
{
    if (int err = writable(name))
        return reason(err);
    return {};
}

int fileexit(const std::string &fname)
{
    // not knowing counts as existing: the user is asked rather than a file
    // replaced, and told why
    int err = 0;
    int r = entry_exists(fname, err);
    if (err != 0) {
        error(texts::examine_failed, fname, reason(err));
        exit_status = 1;
    }
    return r;
}

void create_output(const char *no_output, const std::string &name)
{
    out_name = name;
    if (int err = create_temp(stream_out))
        fail(no_output, name, reason(err));
}

static bool unsynced = false;  // an output placed since the last sync

// the temporary file made ready to take its name: a replacement gets the old
// file's permissions and is on the disk before the name moves over, so that
// a crash leaves the old file or the whole new one, never neither
static void make_ready(bool replace)
{
    int err = replace ? copy_mode(stream_out, out_name) : 0;
    if (err == 0 && (replace || !sync_covers_data()))
        err = sync_file(stream_out);
    if (err != 0)
        fail(texts::write_failed, out_name, reason(err));
}

void finish_file(const char *prompt, bool replace)
{
    if (!stream_in.close())
        fail(texts::read_failed, in_path, reason(stream_in.err));
    make_ready(replace);
    int err = replace ? place_over(stream_out, out_name) : place_new(stream_out, out_name);
    if (err == NAME_TAKEN) {
        // somebody made a file of that name while we worked: ask, as if it
        // had been there from the start
        std::string why = check_output(out_name);
        if (!why.empty())
            fail(texts::write_failed, out_name, why);
        if (!ask(prompt, out_name)) {
            discard_output();
            return;
        }
        make_ready(true);
        err = place_over(stream_out, out_name);
    }
    if (err != 0)
        fail(texts::write_failed, out_name, reason(err));
    unsynced = true;
    bool closed = stream_out.close();
    int close_err = stream_out.err;
    // a hidden name the placing could not remove
    discard_output();
    if (closed)
        return;
    // the data may not all have reached the file: a new output is taken
    // back; a replacement was on the disk before it moved, and the old
    // file is gone, so it stays and is named
    if (!replace) {
        int gone = remove_file(out_name);
        if (gone == 0)
            fail(texts::write_failed, out_name, reason(close_err));
        error(texts::remove_failed_output, out_name, reason(gone));
    }
    fail(texts::left_in_place, out_name, reason(close_err));
}

void discard_output()
{
    if (int err = discard_temp(stream_out)) {
        error(texts::remove_failed, temp_name(), reason(err));
        exit_status = 1;
    }
}

void sync_run()
{
    if (!unsynced)
        return;
    unsynced = false;
    if (int err = sync_outputs()) {
        error(texts::sync_failed, cwdpath.empty() ? "." : cwdpath, reason(err));
        exit_status = 1;
    }
}

void finish_run()
{
    sync_run();
    print("%s", texts::closing);
    buf.reset();
    obuf.reset();
    leave(0);
}
