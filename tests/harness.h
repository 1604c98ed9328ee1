// Running the real programs in scratch directories, and the files around them.
#ifndef QARVEL_TEST_HARNESS_H
#define QARVEL_TEST_HARNESS_H

#include <gtest/gtest.h>

#include "qvl_file.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct result {
    int status = -1;  ///< exit status, or 128 + signal when killed
    int signal = 0;   ///< the signal that ended the run; 0 when it exited
    std::string out, err;
};

struct run_options {
    std::optional<std::string> input;  ///< standard input; none = /dev/null
    long fsize_limit = -1;             ///< RLIMIT_FSIZE in bytes, if set
    uid_t uid = 0;                     ///< run as this user when non-zero
    std::vector<int> ignore{};         ///< signals ignored when the program starts
};

/// Runs `prog` with `args` in directory `cwd` and waits for it.
result run(const std::string &prog, const std::vector<std::string> &args,
           const std::string &cwd, const run_options &o = {});

extern const std::string qarvel, qarlis;

/// Copies `prog` (qarvel or qarlis) into `dir` as a file everyone may run,
/// for a test that runs it as another user, who may not reach the build
/// tree; when it is a launcher, the program it starts is copied beside it
/// and the copy of the launcher starts that. Returns the copy's path.
std::string copy_program(const std::string &prog, const std::string &dir);

/// Whether the programs were built with ThreadSanitizer, which holds a
/// signal that comes during a blocking read back until the read returns.
#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif
#else
constexpr bool thread_sanitizer = false;
#endif

/// In a child: changes to `cwd` and executes `prog` with `args`.
[[noreturn]] void exec_in(const std::string &cwd, const std::string &prog,
                          const std::vector<std::string> &args);

/// In a child, before exec: what a shell would give the program (every
/// signal at its default and none blocked) whatever this test process
/// inherited or set, but the signals in `ignore` ignored as nohup does; no
/// core files unless `cores` (then up to the hard limit).
void child_defaults(const std::vector<int> &ignore = {}, bool cores = false);

/// How a program is started by `start`.
struct child_setup {
    int in = -1, out = -1, err = -1;  ///< its descriptors 0, 1, 2; -1 = /dev/null
    std::vector<int> ignore{};        ///< signals ignored when it starts
    bool cores = false;               ///< core files allowed
};

/// Starts `prog` with `args` in `cwd` and returns at once.
pid_t start(const std::string &prog, const std::vector<std::string> &args,
            const std::string &cwd, const child_setup &s = {});

/// Waits for `pid` to end and returns its wait status.
int wait_end(pid_t pid);

/// A wait status in words, for comparisons that read well when they fail:
/// "exit 0", "killed by Terminated", "killed by Quit, core dumped".
std::string describe(int wait_status);
/// What `describe` says of a program killed by `sig` without a core file.
std::string killed_by(int sig);

/// Makes a file of `size` zero bytes that takes no room on the disk.
void make_sparse(const std::string &path, off_t size);
/// An encrypted file at `path` whose header names `name`, `length` bytes
/// long and locked with `pwd`; its body is zeros and takes no disk room.
void big_encrypted(const std::string &path, const std::string &name, int32_t length,
                   const std::string &pwd);
/// The size of the temporary output in `dir`, or -1 when there is none; with
/// `pid`, also one that program is writing with no name yet.
off_t temp_size(const std::string &dir, pid_t pid = -1);
/// Waits until the temporary output in `dir` holds at least `bytes`, or a
/// minute passes, or `pid` (when given) has ended; true when it does.
bool wait_temp(const std::string &dir, off_t bytes, pid_t pid = -1);

std::string read_file(const std::string &path);
/// Everything `fd` gives until its end; then closes it.
std::string read_to_end(int fd);
void write_file(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);
std::string random_bytes(size_t n, unsigned seed);
/// Names in a directory (hidden ones too), sorted.
std::vector<std::string> list_dir(const std::string &dir);

/// A scratch directory per test. Every file made with `input` is recorded
/// and must be byte for byte the same when the test ends.
class scratch : public ::testing::Test {
protected:
    std::string dir;
    std::map<std::string, std::string> inputs;

    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    /// Creates an input file (relative to the scratch directory).
    void input(const std::string &name, const std::string &bytes);
    result qarvel_run(const std::vector<std::string> &args, const run_options &o = {},
                      const std::string &sub = "");
    result qarlis_run(const std::vector<std::string> &args, const run_options &o = {},
                      const std::string &sub = "");
};

#endif
