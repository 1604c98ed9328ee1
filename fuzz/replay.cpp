// Runs a fuzz target over the files of its corpus, with any compiler, so the
// ordinary test run keeps every input that ever found a fault.
//   NAME_replay DIR-OR-FILE...
// A directory or file that cannot be read, or a directory with no inputs,
// fails the run: a mistyped corpus path must not pass as "nothing to do".
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool fail(const std::string &what, const std::string &name, int err)
{
    fprintf(stderr, "replay: %s %s: %s\n", what.c_str(), name.c_str(), strerror(err));
    return false;
}

bool read_whole(const std::string &name, std::vector<uint8_t> &bytes)
{
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open", name, errno);
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return fail("cannot read", name, err);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

// the inputs of a corpus directory (hidden names are not inputs), sorted so
// that a run can be repeated in the same order
bool list_inputs(const std::string &dir, std::vector<std::string> &files)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return fail("cannot open directory", dir, errno);
    for (;;) {
        errno = 0;
        dirent *e = readdir(d);
        if (e == nullptr) {
            int err = errno;
            closedir(d);
            if (err != 0)
                return fail("cannot read directory", dir, err);
            break;
        }
        if (e->d_name[0] != '.')
            files.push_back(dir + "/" + e->d_name);
    }
    std::sort(files.begin(), files.end());
    return true;
}

// the input in hand, named when a target aborts on it
const char *current = nullptr;

void name_current(int sig)
{
    if (current != nullptr) {
        const char *head = "replay: aborted on ";
        ssize_t r = write(STDERR_FILENO, head, strlen(head));
        r = write(STDERR_FILENO, current, strlen(current));
        r = write(STDERR_FILENO, "\n", 1);
        (void)r;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS-DIRECTORY-OR-FILE...\n", argv[0]);
        return 2;
    }
    signal(SIGABRT, name_current);
    size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        struct stat st;
        if (stat(arg.c_str(), &st) != 0) {
            fail("cannot examine", arg, errno);
            return 1;
        }
        std::vector<std::string> files;
        if (S_ISDIR(st.st_mode)) {
            if (!list_inputs(arg, files))
                return 1;
            if (files.empty()) {
                fprintf(stderr, "replay: no inputs in %s\n", arg.c_str());
                return 1;
            }
        } else {
            files.push_back(arg);
        }
        for (const auto &f : files) {
            std::vector<uint8_t> bytes;
            if (!read_whole(f, bytes))
                return 1;
            current = f.c_str();
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            current = nullptr;
            ++ran;
        }
    }
    fprintf(stderr, "replayed %zu inputs\n", ran);  // a target may have sent stdout away
    return 0;
}
