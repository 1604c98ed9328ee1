// outputs are written into a temporary file, brought to the disk, and only
// then put in place whole; where one sync serves many files they wait in a
// batch for it. a signal or a fatal error removes what is not in place and
// nothing else, and whatever cannot be removed is named
#include "output.h"

#include "chunkio.h"
#include "console.h"
#include "run.h"
#include "startup.h"
#include "texts.h"

#include <cstdio>
#include <vector>

namespace {
// a finished output waiting to be placed
struct waiting {
    stream out;
    std::string name;    // the name it is to take
    std::string input;   // what it was made from, for the prompt's note
    const char *prompt;  // asked if a file takes the name meanwhile
    bool replace;        // over the file of that name, as the user agreed
};
}  // namespace

static std::vector<waiting> batch;
static std::string batch_note;  // the interrupted lines of those waiting
static int64_t batch_bytes = 0;
static int64_t batch_since = 0;  // when the first of them finished
// enough to keep the syncs few, little enough that a batch does not hold
// back a user's outputs for long: a kill loses what waits
constexpr int64_t BATCH_BYTES = int64_t{256} << 20;
constexpr int64_t BATCH_MS = 2000;
// an output this long takes far longer to write than a sync: the outputs
// waiting are placed before it is begun
constexpr int64_t LONG_OUTPUT = int64_t{64} << 20;

static bool replacing_now = false;  // the output in hand replaces a file
static bool unsynced = false;       // an output placed since the last sync
// where outputs are synced one by one: those placed since the last sync
static std::vector<std::string> placed;
static bool leftovers_said = false;

std::string check_output(const std::string &name)
{
    if (int err = writable(name))
        return reason(err);
    return {};
}

void settle(const std::string &name)
{
    for (const auto &w : batch)
        if (w.name == name) {
            place_outputs();
            return;
        }
}

int fileexit(const std::string &fname)
{
    settle(fname);
    // not knowing counts as existing: the user is asked rather than a file
    // replaced, and told why
    int err = 0;
    int r = entry_exists(fname, err);
    if (err != 0) {
        error(texts::examine_failed, fname, reason(err));
        exit_status = 1;
    }
    // the prompt that follows may wait on a person for long: what is
    // finished goes in place first (an answer piped in comes at once)
    if (r == 1 && is_terminal(0))
        place_outputs();
    return r;
}

// what the clean-up on a signal says: every output not yet in place (the
// lines of those waiting made once each, as they join)
static void update_note()
{
    if (stream_out.temp >= 0)
        signal_note((batch_note + interrupted_note(out_name, replacing_now)).c_str());
    else
        signal_note(batch_note.c_str());
}

// hidden files an earlier run left here, when it was killed
static void say_leftovers()
{
    leftovers_said = true;
    for (const auto &[temp, output] : leftover_temps())
        note(output.empty() ? format(texts::leftover_unknown, shown(temp).c_str())
                            : format(texts::leftover, shown(temp).c_str(), shown(output).c_str()));
}

void create_output(const char *no_output, const std::string &name, bool replace)
{
    if (!leftovers_said)
        say_leftovers();
    if (int64_t{totalchar} * 2 >= LONG_OUTPUT)
        place_outputs();
    out_name = name;
    replacing_now = replace;
    int err = create_temp(stream_out, name);
    update_note();
    if (err != 0)
        fail(no_output, name, reason(err));
}

void finish_file(const char *prompt)
{
    if (!stream_in.close())
        fail(texts::read_failed, in_path, reason(stream_in.err));
    // a replacement keeps the permissions of the file it replaces
    if (int err = replacing_now ? copy_mode(stream_out, out_name) : 0)
        fail(texts::write_failed, out_name, reason(err));
    if (batch.empty())
        batch_since = clock_ms();
    batch.push_back({std::move(stream_out), out_name, in_path, prompt, replacing_now});
    batch_note += interrupted_note(out_name, replacing_now);
    batch_bytes += int64_t{totalchar} * 2;
    update_note();
    if (static_cast<int>(batch.size()) >= batch_size() || batch_bytes >= BATCH_BYTES ||
        clock_ms() - batch_since >= BATCH_MS)
        place_outputs();
}

// takes back an output that will not be placed, and says when it stays
static void discard(stream &out)
{
    if (int err = discard_temp(out)) {
        error(texts::remove_failed, temp_name(out), reason(err));
        exit_status = 1;
    }
}

// puts the output `w`, whose data is on the disk, in place; false after a
// failure, which is said
static bool place(waiting &w)
{
    int err = w.replace ? place_over(w.out, w.name) : place_new(w.out, w.name);
    if (err == NAME_TAKEN) {
        // somebody made a file of that name while we worked: ask, as if it
        // had been there from the start
        std::string why = check_output(w.name);
        if (!why.empty()) {
            error(texts::write_failed, w.name, why);
            discard(w.out);
            return false;
        }
        in_path = w.input;
        if (!ask(w.prompt, w.name)) {
            discard(w.out);
            return true;
        }
        err = copy_mode(w.out, w.name);
        if (err == 0)
            err = sync_file(w.out);
        if (err == 0)
            err = place_over(w.out, w.name);
        w.replace = true;
    }
    // a network file system may carry out a rename or link and still
    // report it failed: the name then holds this very output, synced
    if (err != 0 && same_file(w.out, w.name))
        err = 0;
    if (err != 0) {
        error(texts::write_failed, w.name, reason(err));
        discard(w.out);
        return false;
    }
    unsynced = true;
    if (batch_size() == 1)
        placed.push_back(w.name);
    bool closed = w.out.close();
    int close_err = w.out.err;
    // a hidden name the placing could not remove
    discard(w.out);
    if (closed)
        return true;
    // the data may not all have reached the file: a new output is taken
    // back; a replacement was on the disk before it moved, and the old
    // file is gone, so it stays and is named
    if (!w.replace) {
        int gone = remove_file(w.name);
        if (gone == 0) {
            error(texts::write_failed, w.name, reason(close_err));
            return false;
        }
        error(texts::remove_failed_output, w.name, reason(gone));
    }
    error(texts::left_in_place, w.name, reason(close_err));
    return false;
}

// brings the waiting outputs to the disk and places each, even after one
// fails; false when one did (said, and the status is 1)
static bool place_batch()
{
    static bool placing = false;
    if (batch.empty() || placing)
        return true;
    placing = true;
    progress_end();
    std::string in_hand = in_path;
    // one sync for all where it brings their data to the disk; after a
    // failure there, each on its own, so that only a file that fails is lost
    bool together = batch_size() > 1 && sync_outputs() == 0;
    bool ok = true;
    for (auto &w : batch) {
        int err = together ? 0 : sync_file(w.out);
        if (err != 0) {
            error(texts::write_failed, w.name, reason(err));
            discard(w.out);
            ok = false;
        } else if (!place(w)) {
            ok = false;
        }
    }
    batch.clear();
    batch_note.clear();
    batch_bytes = 0;
    in_path = in_hand;
    update_note();
    placing = false;
    if (!ok)
        exit_status = 1;
    return ok;
}

void place_outputs()
{
    if (!place_batch()) {
        unreached_note();
        leave(1);
    }
}

void discard_output()
{
    if (stream_out.temp >= 0 || stream_out.is_open())
        discard(stream_out);
    update_note();
}

void end_outputs()
{
    // the second thread lets go of the files before they are removed
    ring_stop();
    progress_end();
    discard_output();
    // the outputs finished before a failure are kept: they too must be safe
    place_batch();
}

void sync_run()
{
    if (!unsynced)
        return;
    unsynced = false;
    int err = sync_outputs();
    // the directory's sync may not reach the storage where each file's does
    for (const auto &name : placed)
        if (err == 0)
            err = sync_placed(name);
    placed.clear();
    if (err != 0) {
        error(texts::sync_failed, cwdpath.empty() ? "." : cwdpath, reason(err));
        exit_status = 1;
    }
}

void finish_run()
{
    place_outputs();
    sync_run();
    print("%s", texts::closing);
    buf.reset();
    obuf.reset();
    leave(0);
}
