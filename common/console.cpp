// what the user is told: the fixed texts on standard output, what we add
// on standard error, and the question before a file is replaced
#include "console.h"

#include "layout.h"
#include "output.h"
#include "run.h"
#include "startup.h"
#include "texts.h"

#include <cstdarg>
#include <cstdio>

// whether the last text on standard output ended without a line end
static bool out_open = false;

static std::string vformat(const char *fmt, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    if (n <= 0)
        return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

void print(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    if (s.empty())
        return;
    console_write(1, s);
    out_open = s.back() != '\n';
}

std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

void close_line()
{
    // a pipe or a file gets the bytes as they are; a terminal a line of its own
    static const bool tty = is_terminal(1);
    if (out_open && tty) {
        console_write(1, "\n");
        fflush(stdout);
    }
    out_open = false;
}

void note(const std::string &line)
{
    // a percentage left on the screen, or an open line, would run into it
    progress_end();
    close_line();
    fflush(stdout);
    console_write(2, line + "\n");
}

void quote_hint(const char *pattern)
{
    note(format(texts::password_is_a_file, program_name.c_str(), pattern, program_name.c_str(), pattern));
}

std::string interrupted_note(const std::string &name, bool replace)
{
    // on a terminal the line starts over the ^C the terminal echoed
    static const bool tty = is_terminal(2);
    std::string line = (replace ? format(texts::interrupted_replace, shown(name).c_str(), shown(name).c_str())
                                : format(texts::interrupted, shown(name).c_str())) +
                       "\n";
    return tty ? line.insert(0, 1, '\r') : line;
}

// length of the valid UTF-8 sequence at s[i], or 0
static size_t utf8_at(const std::string &s, size_t i)
{
    auto c = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    auto cont = [&](size_t k) { return (c(k) & 0xC0) == 0x80; };
    unsigned b = c(0);
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return c(1) >= lo && c(1) <= hi && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return c(1) >= lo && c(1) <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

std::string shown_on(const std::string &name, bool terminal)
{
    std::string s;
    for (size_t i = 0; i < name.size();) {
        auto b = static_cast<unsigned char>(name[i]);
        if (b >= 0x20 && b < 0x7F) {
            s += name[i++];
            continue;
        }
        size_t n = b >= 0x80 ? utf8_at(name, i) : 0;
        // C1 controls (U+0080 to U+009F) are C2 80 to C2 9F
        bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        // a pipe or a file gets the name's bytes, but no control character
        // that a terminal showing them later would act on
        if (!terminal && !c1 && b >= 0x80) {
            s += name[i++];
            continue;
        }
        if (n == 0 || c1) {
            s += '?';
            i += c1 ? 2 : 1;
        } else {
            s.append(name, i, n);
            i += n;
        }
    }
    return s;
}

std::string shown(const std::string &name, int fd)
{
    static const bool tty[3] = {false, is_terminal(1), is_terminal(2)};
    return shown_on(name, tty[fd == 1 ? 1 : 2]);
}

void error(const char *fmt, const std::string &arg, const std::string &why)
{
    std::string line = format(fmt, shown(arg).c_str());
    if (!why.empty())
        line += ": " + why;
    note(line);
}

void fail(const char *fmt, const std::string &arg, const std::string &why)
{
    error(fmt, arg, why);
    unreached_note();
    leave(1);
}

// what the existing output holds, when it is an encrypted file: its stored
// name and date; "" when it is none, or why it cannot be read
static std::string what_it_holds(const std::string &name)
{
    stream s;
    int64_t size = 0;
    if (int err = open_input(s, name, size))
        return err == NOT_REGULAR ? std::string() : format(texts::unreadable, reason(err).c_str());
    unsigned char record[HEADER_SIZE];
    long got = s.read(record, sizeof record);
    if (got < 0)
        return format(texts::unreadable, reason(s.err).c_str());
    header h;
    if (get_header(record, static_cast<size_t>(got), h) != HEADER_OK)
        return {};
    return format(texts::holds, shown(h.name).c_str(), unsigned{h.stamp.da_year},
                  unsigned{h.stamp.da_mon}, unsigned{h.stamp.da_day});
}

bool ask(const char *prompt, const std::string &name)
{
    bool encryptor = prompt == texts::enc_prompt;
    // what would replace what: the prompt alone does not say
    if (encryptor)
        note(format(texts::enc_would_replace, shown(in_path).c_str(), shown(name).c_str()) +
             what_it_holds(name));
    else
        note(format(texts::dec_would_replace, shown(in_path).c_str(), shown(name).c_str()));
    // what was typed before the question is no answer to it
    flush_keys();
    std::string text = format(prompt, shown(name, 1).c_str());
    print("%s", text.c_str());
    fflush(stdout);
    // a prompt sent to a file or a pager must still be seen by whoever types
    bool on_stderr = !is_terminal(1) && is_terminal(0);
    std::string copy = format(prompt, shown(name, 2).c_str());
    if (on_stderr) {
        console_write(2, copy);
        fflush(stderr);
    }
    // shown again if a stop at the prompt lets the shell use the terminal
    prompt_again(on_stderr ? 2 : 1, (on_stderr ? copy : text).c_str());
    int key = getch();
    prompt_again(1, "");
    // the copy's line is ended, so that nothing lands on the question
    if (on_stderr)
        console_write(2, "\n");
    bool yes = key == 'y' || key == 'Y';
    // the carriage return leaves nothing of a refusal in a log. No answer
    // at all (the input ended, or could not be read) is no choice a script
    // made: the file is kept, and the run does not end as a success
    std::string why = key == NO_ANSWER    ? texts::no_answer
                      : key == KEY_UNREAD ? format(texts::answer_unread, reason(getch_error()).c_str())
                                          : "";
    if (!yes)
        note(format(encryptor ? texts::enc_kept : texts::dec_kept, shown(name).c_str(),
                    shown(in_path).c_str()) +
             why);
    if (!why.empty())
        exit_status = 1;
    return yes;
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
    console_write(2, format("\r%3d%%", static_cast<int>(done * 100 / total)));
}

void progress_end()
{
    if (progress_shown)
        console_write(2, "\r    \r");
    progress_shown = false;
    progress_live(false);
}
