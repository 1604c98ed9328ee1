// outputs are written under a temporary name and put in place whole; a
// signal or a fatal error removes the temporary file and nothing else
#include "qarvel.h"

#include <cstdio>

std::string check_output(const std::string &name)
{
    if (int err = writable(name))
        return reason(err);
    return {};
}

void create_output(const char *no_output, const std::string &name)
{
    out_name = name;
    if (int err = create_temp(stream_out))
        fail(no_output, name, reason(err));
}

void finish_file(const char *prompt, bool replace)
{
    if (!stream_in.close())
        fail(texts::read_failed, in_path, reason(stream_in.err));
    int err = 0;
    int r = place_temp(stream_out, out_name, replace, err);
    if (r == TAKEN) {
        // somebody made a file of that name while we worked: ask, as if it
        // had been there from the start
        std::string why = check_output(out_name);
        if (!why.empty())
            fail(texts::write_failed, out_name, why);
        if (!ask(prompt, out_name)) {
            discard_output();
            return;
        }
        r = place_temp(stream_out, out_name, true, err);
    }
    if (r != PLACED)
        fail(texts::write_failed, out_name, reason(err));
    if (err != 0) {
        error(texts::remove_failed, temp_name(), reason(err));
        exit_status = 1;
    }
}

void discard_output()
{
    if (int err = discard_temp(stream_out)) {
        error(texts::remove_failed, temp_name(), reason(err));
        exit_status = 1;
    }
}

// ---- progress ------------------------------------------------------------

static constexpr int64_t PROGRESS_FROM = 64 << 20;
static bool progress_shown = false;
static int64_t progress_last = 0;

void progress(int64_t done, int64_t total)
{
    if (total <= PROGRESS_FROM)
        return;
    static const bool tty = is_terminal(2);
    if (!tty)
        return;
    int64_t now = clock_ms();
    if (progress_shown && now - progress_last < 250)
        return;
    progress_last = now;
    progress_shown = true;
    progress_live(true);
    fflush(stdout);
    fprintf(stderr, "\r%3d%%", static_cast<int>(done * 100 / total));
}

void progress_end()
{
    if (progress_shown)
        fprintf(stderr, "\r    \r");
    progress_shown = false;
    progress_live(false);
}
