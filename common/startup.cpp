// start-up and the run state both programs share
#include "qarvel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<unsigned char[]> buf;
std::unique_ptr<int16_t[]> obuf;
stream stream_in;
stream stream_out;
int no_dup;
int32_t totalchar;
std::string cwdpath;
std::string fwdpath;
std::string in_path;
std::string out_name;

std::string entry(int argc, char **argv, std::string &fn)
{
    if (argc != 3) {
        display_header();
        display_help();
        leave(1);
    }
    std::string pwd = take_password(argv[2]);
    setup_signals();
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
    buf.reset(new (std::nothrow) unsigned char[CHUNK + 4]());
    obuf.reset(new (std::nothrow) int16_t[CHUNK + 4]());
    if (!buf || !obuf) {
        printf("%s", texts::no_memory);
        leave(1);
    }
    if (char *cwd = getcwd(nullptr, 0)) {
        cwdpath = cwd;
        free(cwd);
    } else {
        cwdpath.assign(1, '.');
    }
    std::string dir;
    fnsplit(argvfname, dir, fn);
    fwdpath = dir.empty() ? cwdpath : dir;
}

std::string source_path(const std::string &orgname)
{
    if (fwdpath == cwdpath)
        return orgname;
    return fwdpath + (fwdpath.back() == '/' ? "" : "/") + orgname;
}

int fileexit(const std::string &fname)
{
    // any entry counts, even one we cannot read: it is still somebody's file
    struct stat st;
    return lstat(fname.c_str(), &st) == 0 ? 1 : 0;
}

std::string take_password(char *arg)
{
    std::string pwd = arg;
    memset(arg, 0, pwd.size());
    return pwd;
}

std::string shown(const std::string &name)
{
    std::string s = name;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return s;
}

void error(const char *fmt, const std::string &arg)
{
    fflush(stdout);
    fprintf(stderr, fmt, shown(arg).c_str());
}

void leave(int status)
{
    progress_end();
    discard_output();
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s", texts::stdout_failed);
        status = 1;
    }
    exit(status);
}
