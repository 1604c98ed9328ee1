// A passthrough FUSE file system over a backing directory that fails the
// calls it is told to: the Nth call of an operation, every call from the
// Nth on, the read or write that covers a byte offset, or a read cut short
// (to half of what was asked, or to nothing: an early end of file). It runs
// on a thread of the process that mounts it, so a test arms it for one run
// of a program and reads back what happened without any other channel.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace faultfs {

// operations that can be failed or counted, one name each: lookup finds a
// name in a directory, create is an open that makes the file, fsyncdir the
// fsync of a directory, chmod the change of mode among the kernel's setattr
inline const char *const ops[] = {"lookup", "getattr", "opendir", "readdir", "open",
                                  "create", "read",    "write",   "flush",   "fsync",
                                  "fsyncdir", "rename", "link",   "unlink",  "chmod"};

enum class how {
    once,     // the Nth call fails with err
    from,     // the Nth call and every later one fail with err
    offset,   // the first read or write whose range covers `at` fails with err
    shorter,  // the Nth read returns half of what was asked (at least 1 byte less)
    eof,      // the Nth read returns nothing
};

struct fault {
    std::string op;
    how mode = how::once;
    long n = 1;
    int err = 0;
    long long at = 0;
};

// what became of one fault
struct hit {
    bool reached = false;  // the call it waits for came
    bool fired = false;    // and was failed or shortened
    std::string detail;    // the first such call: path, and range for I/O
};

class mount {
public:
    mount();
    ~mount();
    mount(const mount &) = delete;
    mount &operator=(const mount &) = delete;

    /// Mounts `backing` on `mountpoint` and serves it on a thread of its
    /// own; with `writeback` the kernel caches writes and sends them later
    /// (so write errors surface at fsync or close). Empty on success, else
    /// why it could not be mounted.
    std::string start(const std::string &backing, const std::string &mountpoint, bool writeback);
    void stop();

    /// From now on, counts every call and fails as `faults` say.
    void arm(const std::vector<fault> &faults);
    /// Stops counting and failing; what happened stays readable. A write
    /// back that failed is marked seen, so that the next run's syncfs does
    /// not report it again.
    void disarm();
    /// Makes the kernel drop what it holds of `name` in the root and below
    /// (once its files are gone from the backing directory).
    void forget(const std::string &name);
    std::vector<hit> hits() const;
    std::map<std::string, long> counts() const;

    struct state;

private:
    std::unique_ptr<state> s;
};

}  // namespace faultfs
