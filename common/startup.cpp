// start-up and the run state both programs share
#include "qarvel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

chunk_ptr<unsigned char> buf;
chunk_ptr<int16_t> obuf;
stream stream_in;
stream stream_out;
int no_dup;
int exit_status = 0;
int32_t totalchar;
std::string cwdpath;
std::string fwdpath;
std::string in_path;
std::string out_name;
std::string program_name;

// whether the last text on standard output (or the prompt's copy on
// standard error) ended without a line end
static bool out_open = false;
static bool err_open = false;

std::string entry(int argc, char **argv, std::string &fn)
{
    host_start(argc, argv);
    // however the run ends, the shell's prompt starts a line of its own
    atexit([] { close_line(); });
    // our own name, after the last separator of either kind
    std::string path = argc > 0 && argv[0] ? argv[0] : "";
    program_name = shown(path.substr(path.find_last_of("/\\") + 1));
    bool encryptor = program_title == texts::title_encryptor;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        display_header();
        if (argv[1][2] == 'h') {
            display_help();
            if (encryptor)
                for (const char *line : texts::help_encryptor)
                    print("%s\n", line);
            else
                for (const char *line : texts::help_decryptor)
                    print("%s\n", line);
        } else {
            print("%s\n", encryptor ? texts::version_encryptor : texts::version_decryptor);
        }
        leave(0);
    }
    if (argc != 3) {
        display_header();
        display_help();
        if (argc > 3) {
            // the usual cause: a wildcard the shell expanded before we saw it
            fflush(stdout);
            console_write(2, format(texts::too_many_args, argc - 1, program_name.c_str(),
                                    program_name.c_str()));
        }
        leave(1);
    }
    std::string pwd = take_password(argv[2]);
    // every line reaches a log as soon as it is finished, even if a signal
    // ends the run
    setvbuf(stdout, nullptr, _IOLBF, 0);
    init(argv[1], fn);
    print("%s", texts::start);
    return pwd;
}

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
    if (err_open)
        console_write(2, "\n");
    err_open = false;
    console_write(2, line + "\n");
}

bool names_a_file(const std::string &s)
{
    int err = 0;
    return !s.empty() && fileexists(s, err) == 1 && err == 0;
}

void quote_hint(const char *pattern)
{
    note(format(texts::password_is_a_file, program_name.c_str(), pattern, program_name.c_str(), pattern));
}

std::string interrupted_note(const std::string &name)
{
    // on a terminal the line starts over the ^C the terminal echoed
    static const bool tty = is_terminal(2);
    std::string line = format(texts::interrupted, shown(name).c_str()) + "\n";
    return tty ? line.insert(0, 1, '\r') : line;
}

void display_header()
{
    print("%s\n", program_title);
}

void display_help()
{
    for (const char *line : texts::help)
        print("%s\n", line);
}

void init(const std::string &argvfname, std::string &fn)
{
    display_header();
    buf = chunk_buffer<unsigned char>(CHUNK + 4);
    obuf = chunk_buffer<int16_t>(CHUNK + 4);
    if (!buf || !obuf) {
        print("%s", texts::no_memory);
        leave(1);
    }
    cwdpath = current_dir();
    // the start directory is searched as ".", so a path we could not walk
    // (an ancestor we may not search, or one longer than PATH_MAX) is no matter
    fnsplit(argvfname, fwdpath, fn);
}

std::string source_path(const std::string &orgname)
{
    if (fwdpath.empty() || fwdpath == cwdpath)
        return orgname;
    return path_join(fwdpath, orgname);
}

int fileexit(const std::string &fname)
{
    // not knowing counts as existing: the user is asked rather than a file
    // replaced, and told why
    int err = 0;
    int r = fileexists(fname, err);
    if (err != 0) {
        error(texts::examine_failed, fname, reason(err));
        exit_status = 1;
    }
    return r;
}

std::string take_password(char *arg)
{
    std::string pwd = arg;
    memset(arg, 0, pwd.size());
    return pwd;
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

std::string shown(const std::string &name)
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

void error(const char *fmt, const std::string &arg, const std::string &why)
{
    std::string line = format(fmt, shown(arg).c_str());
    if (!why.empty())
        line += ": " + why;
    note(line);
}

void search(const std::string &fn, const char *not_found, ffblk &f)
{
    int found = findfirst(fwdpath, fn, &f);
    if (found != 0)
        print("%s", not_found);
    for (const auto &[what, err] : f.errors) {
        if (what.empty())
            error(texts::search_failed, fwdpath.empty() ? "." : fwdpath, reason(err));
        else
            error(texts::examine_failed, source_path(what), reason(err));
        exit_status = 1;
    }
    if (found != 0)
        leave(1);
}

void fail(const char *fmt, const std::string &arg, const std::string &why)
{
    error(fmt, arg, why);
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
    std::string text = format(prompt, shown(name).c_str());
    print("%s", text.c_str());
    fflush(stdout);
    // a prompt sent to a file or a pager must still be seen by whoever types
    bool on_stderr = !is_terminal(1) && is_terminal(0);
    if (on_stderr) {
        console_write(2, text);
        fflush(stderr);
        err_open = true;
    }
    // shown again if a stop at the prompt lets the shell use the terminal
    prompt_again(on_stderr ? 2 : 1, text.c_str());
    int key = getch();
    prompt_again(1, "");
    bool yes = key == 'y' || key == 'Y';
    // the carriage return leaves nothing of a refusal in a log
    if (!yes)
        note(format(encryptor ? texts::enc_kept : texts::dec_kept, shown(name).c_str(),
                    shown(in_path).c_str()));
    return yes;
}
