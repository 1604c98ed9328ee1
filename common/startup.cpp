// the start of a run, the same in both programs
#include "startup.h"

#include "chunkio.h"
#include "console.h"
#include "output.h"
#include "run.h"
#include "texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool names_a_file(const std::string &s)
{
    int err = 0;
    return !s.empty() && entry_exists(s, err) == 1 && err == 0;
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

std::string take_password(char *arg)
{
    std::string pwd = arg;
    memset(arg, 0, pwd.size());
    return pwd;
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
