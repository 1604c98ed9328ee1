// start-up and the run state both programs share
#include "qarvel.h"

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

std::string entry(int argc, char **argv, std::string &fn)
{
    host_start(argc, argv);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        display_header();
        if (argv[1][2] == 'h')
            display_help();
        leave(0);
    }
    if (argc != 3) {
        display_header();
        display_help();
        if (argc > 3) {
            // the usual cause: a wildcard the shell expanded before we saw it
            // our own name, after the last separator of either kind
            std::string path = argv[0];
            std::string me = shown(path.substr(path.find_last_of("/\\") + 1));
            fflush(stdout);
            fprintf(stderr, texts::too_many_args, argc - 1, me.c_str(), me.c_str());
        }
        leave(1);
    }
    std::string pwd = take_password(argv[2]);
    // every line reaches a log as soon as it is finished, even if a signal
    // ends the run
    setvbuf(stdout, nullptr, _IOLBF, 0);
    init(argv[1], fn);
    printf("%s", texts::start);
    return pwd;
}

void display_header()
{
    printf("%s\n", program_title);
}

void display_help()
{
    for (const char *line : texts::help)
        printf("%s\n", line);
}

void init(const std::string &argvfname, std::string &fn)
{
    display_header();
    buf = chunk_buffer<unsigned char>(CHUNK + 4);
    obuf = chunk_buffer<int16_t>(CHUNK + 4);
    if (!buf || !obuf) {
        printf("%s", texts::no_memory);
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
    fflush(stdout);
    fprintf(stderr, fmt, shown(arg).c_str());
    if (!why.empty())
        fprintf(stderr, ": %s", why.c_str());
    fputc('\n', stderr);
}

void search(const std::string &fn, const char *not_found, ffblk &f)
{
    int found = findfirst(fwdpath, fn, &f);
    if (found != 0)
        printf("%s", not_found);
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

bool ask(const char *prompt, const std::string &name)
{
    // what was typed before the question is no answer to it
    flush_keys();
    printf(prompt, shown(name).c_str());
    fflush(stdout);
    // a prompt sent to a file or a pager must still be seen by whoever types
    if (!is_terminal(1) && is_terminal(0)) {
        fprintf(stderr, prompt, shown(name).c_str());
        fflush(stderr);
    }
    int key = getch();
    return key == 'y' || key == 'Y';
}
