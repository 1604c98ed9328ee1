// the start of a run, the same in both programs
#include "startup.h"

#include "chunkio.h"
#include "console.h"
#include "output.h"
#include "run.h"
#include "texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// the name pattern as the argument gave it, before a default extension
static std::string typed_pattern;
// the matches of the search, and how many of them the walk has reached,
// for those a fatal error leaves unreached (a copy: the walk's own record
// may be gone when a failure comes after it)
static std::vector<std::string> listed;
static size_t reached = 0;
// matches that are never taken, counted when the run ends
static size_t hidden_matched = 0, folders_matched = 0;

std::string entry(int argc, char **argv, std::string &fn)
{
    host_start(argc, argv);
    // however the run ends, what matched but was not taken is counted, and
    // the shell's prompt starts a line of its own
    atexit([] {
        untaken_note();
        close_line();
    });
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
    // the shell expands a wildcard to files, never to a folder's path, and
    // a dangling link leads to nothing it would have given
    return !s.empty() && regular_file(s);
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
    typed_pattern = fn;
}

std::string take_password(char *arg)
{
    std::string pwd = arg;
    memset(arg, 0, pwd.size());
    return pwd;
}

// nothing matched: when the argument names one thing that is there but is
// not taken, it is said what it is; else what matched and was not taken is
// counted at the end as usual
static void not_taken(const std::string &fn, const ffblk &f)
{
    hidden_matched = f.hidden.size();
    folders_matched = f.folders.size();
    if (typed_pattern.find_first_of("*?") != std::string::npos)
        return;
    // qarlis's ".QVL" or qarvel's ".*" was added to a name without a dot:
    // the name alone is what was meant
    ffblk named;
    if (typed_pattern != fn)
        findfirst(fwdpath, typed_pattern, &named);
    const ffblk &n = typed_pattern != fn ? named : f;
    if (!n.hidden.empty()) {
        error(texts::hidden_not_taken, source_path(n.hidden.front()));
    } else if (!n.folders.empty()) {
        bool encryptor = program_title == texts::title_encryptor;
        std::string path = source_path(n.folders.front());
        std::string files = shown(path_join(path, encryptor ? "*.*" : "*.QVL"));
        note(format(texts::folder_not_taken, shown(path).c_str(), program_name.c_str(), files.c_str()));
    } else {
        return;
    }
    hidden_matched = folders_matched = 0;
}

void search(const std::string &fn, const char *not_found, ffblk &f)
{
    int found = findfirst(fwdpath, fn, &f);
    listed = f.found;
    reached = 0;
    hidden_matched = f.hidden.size();
    folders_matched = f.folders.size();
    if (found != 0)
        print("%s", not_found);
    for (const auto &[what, err] : f.errors) {
        if (what.empty())
            error(texts::search_failed, fwdpath.empty() ? "." : fwdpath, reason(err));
        else
            error(texts::examine_failed, source_path(what), reason(err));
        exit_status = 1;
    }
    if (found != 0) {
        not_taken(fn, f);
        leave(1);
    }
}

void reaching(const std::string &orgname)
{
    auto at = std::lower_bound(listed.begin(), listed.end(), orgname);
    if (at != listed.end() && *at == orgname)
        reached = static_cast<size_t>(at - listed.begin()) + 1;
}

void unreached_note()
{
    size_t from = reached, to = std::min(listed.size(), from + 10);
    if (from >= to)
        return;
    std::string names;
    for (size_t i = from; i < to; ++i)
        names += (i == from ? "" : ", ") + shown(source_path(listed[i]));
    std::string line = format(texts::unreached, names.c_str());
    if (listed.size() > to)
        line += format(texts::unreached_more, listed.size() - to);
    listed.clear();
    note(line);
}

void untaken_note()
{
    if (hidden_matched + folders_matched > 0)
        note(format(texts::untaken, hidden_matched, folders_matched));
    hidden_matched = folders_matched = 0;
}
