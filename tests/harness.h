// Running the real programs in scratch directories, and the files around them.
#ifndef QARVEL_TEST_HARNESS_H
#define QARVEL_TEST_HARNESS_H

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct result {
    int status = -1;  ///< exit status, or 128 + signal when killed
    std::string out, err;
};

struct run_options {
    std::optional<std::string> input;  ///< standard input; none = /dev/null
    long fsize_limit = -1;             ///< RLIMIT_FSIZE in bytes, if set
    uid_t uid = 0;                     ///< run as this user when non-zero
};

/// Runs `prog` with `args` in directory `cwd` and waits for it.
result run(const std::string &prog, const std::vector<std::string> &args,
           const std::string &cwd, const run_options &o = {});

extern const std::string qarvel, qarlis;

/// In a child: changes to `cwd` and executes `prog` with `args`.
[[noreturn]] void exec_in(const std::string &cwd, const std::string &prog,
                          const std::vector<std::string> &args);

std::string read_file(const std::string &path);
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
