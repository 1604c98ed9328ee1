// A passthrough FUSE file system over a backing directory that fails the
// calls it is told to: the Nth call of an operation, every call from the
// Nth on, the read or write that covers a byte offset, or a read cut short
// (to half of what was asked, or to nothing: an early end of file), or a
// call carried out and then reported failed. It runs on a thread of the
// process that mounts it, so a test arms it for one run of a program and
// reads back what happened without any other channel.
//
// It can also trace a run as a power cut would see it: what of the traced
// directories would be on the disk if the power went right after any one
// request, when only what was synced (fsync for a file's data and mode,
// fsyncdir for a directory's names) is sure to be there.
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
    done,     // the Nth call is carried out, then reported failed with err
              // (create, link, rename, unlink; any other fails before)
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

// what a power cut leaves under one name
struct durable {
    std::shared_ptr<const std::string> data;  // null: its file was never synced
    unsigned mode = 0;                        // as of that sync
};
using durable_dir = std::map<std::string, durable>;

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

    /// Makes the next arm trace a power cut in the directories `dirs`
    /// (paths in the backing directory, not below each other): all they
    /// hold then counts as on the disk. Each request answered while armed
    /// is a step; the trace stays readable until the next arm.
    void trace(const std::vector<std::string> &dirs);
    /// The steps of the last trace, and what step k (1 to steps()) was.
    long steps() const;
    std::string step(long k) const;
    /// Traced directory `dir` as a power cut right after step k (0: before
    /// the first) leaves it: each name over its file's data and mode at the
    /// file's last fsync by then. The names are those of the directory's
    /// last fsyncdir; with `early`, those it had right after step k (a
    /// file system may write a directory's changes before it is synced,
    /// carried by somebody else's sync, but in their order).
    durable_dir after(long k, const std::string &dir, bool early) const;

    struct state;

private:
    std::unique_ptr<state> s;
};

}  // namespace faultfs
