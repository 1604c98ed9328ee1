// Faults below the C library: runs both programs on a FUSE file system of
// our own (faultfs.cpp) that fails one operation at a time, for every call
// of it in turn, and checks after each run that the user lost nothing. This
// reaches what the preload library cannot: the kernel's own paths, such as
// cached writes that fail only when written back (at fsync or close), reads
// cut short that the kernel turns into an early end of file, lookups and
// directory reads failing inside a call that succeeded in the C library.
//
// After each run: inputs unchanged; after status 0 every output correct
// and nothing else new; after a failure a message on standard error, an
// existing output untouched or wholly replaced, and every file left that
// was not there before (a temporary, an output that is not whole) named on
// standard error; no crash, no hang.
//
//   ctest -R fuse_faults --output-on-failure              (from a build dir)
//   tests/fuse/fuse_faults [--layout both] [--program qarvel] [--op write]
//       [--mode once/EIO] [--n 3] [--keep] [-v]           (one case, kept)
//
// It needs to mount FUSE (root, or fusermount3, and /dev/fuse); where it
// cannot it says why and exits with 77, which ctest counts as skipped.
#include "faultfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../fault_driver.h"

namespace fs = std::filesystem;
using namespace fault_driver;
using faultfs::fault;
using faultfs::how;

#ifndef QFUSE_QARVEL
#define QFUSE_QARVEL ""
#endif
#ifndef QFUSE_QARLIS
#define QFUSE_QARLIS ""
#endif

namespace {

int timeout_s = 20;  // a run that takes longer hangs
bool verbose = false;
constexpr long MAX_N = 3000;  // a call that keeps coming is a retry loop
constexpr int SKIP = 77;
const std::string PASSWORD = "fault1234";
constexpr mode_t NEW_MODE = 0644;  // 0666 less the umask we give the programs
constexpr mode_t OLD_MODE = 0640;  // of the output that exists before the run

// ---- files -----------------------------------------------------------------

void make_dir(const std::string &dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec) || ec) {
        fprintf(stderr, "fuse_faults: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        exit(2);
    }
}

std::string mode_text(mode_t m)
{
    char b[16];
    snprintf(b, sizeof b, "%04o", static_cast<unsigned>(m & 07777));
    return b;
}

// ---- the mounts and running a program --------------------------------------

std::string root;  // scratch root: everything the suite makes lives under it
faultfs::mount plain_fs, writeback_fs;
volatile sig_atomic_t stop = 0;  // interrupted: clean up and go

void on_stop(int sig) { stop = sig; }

// the mounts go before the scratch root, so that removing it never walks
// into a file system whose server is gone
void clean_up()
{
    plain_fs.stop();
    writeback_fs.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

[[noreturn]] void stopped()
{
    clean_up();
    fprintf(stderr, "fuse_faults: interrupted\n");
    exit(128 + stop);
}

/// Runs `prog args` in `cwd` with standard input from `in`; `ready` is
/// called just before the program starts.
outcome run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
            const std::string &in, const std::function<void()> &ready = {})
{
    // opened here, so that the child's way in is no lookup a fault can fail
    int cwd_fd = open(cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cwd_fd < 0) {
        fprintf(stderr, "fuse_faults: cannot open %s: %s\n", cwd.c_str(), strerror(errno));
        exit(2);
    }
    if (ready)
        ready();
    std::vector<char *> argv{const_cast<char *>(prog.c_str())};
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out_path = root + "/stdout", err_path = root + "/stderr";

    // the file system is served by a thread of this process: the child
    // makes only async-signal-safe calls until it is another program
    pid_t pid = fork();
    if (pid < 0) {
        perror("fuse_faults: fork");
        exit(2);
    }
    if (pid == 0) {
        if (!child_streams(in, out_path, err_path) || fchdir(cwd_fd) != 0)
            _exit(126);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }

    close(cwd_fd);
    return wait_child(pid, timeout_s, stop, stopped, out_path, err_path);
}

// ---- the outputs each run checks (the plaintexts are shared) ---------------

struct output {
    std::string name;   // written in the working directory
    std::string plain;  // the plaintext it must hold or restore to
    bool existing;      // there before the run, replaced by answering y
};

struct program {
    std::string name, path, pattern;
    std::map<std::string, std::string> inputs;  // name -> bytes
    std::vector<output> outputs;
};

std::string qarlis_path;
std::map<std::string, std::string> reference_qvl;  // .QVL name -> bytes of a clean run

std::string qvl_name(const std::string &plain) { return plain.substr(0, plain.find('.')) + ".QVL"; }

/// Whether `bytes`, a .QVL file written by qarvel, restore to `plain` with
/// qarlis off the faulty mount: empty if so, else what is wrong.
std::string check_qvl(const std::string &bytes, const plain_file &plain)
{
    auto ref = reference_qvl.find(qvl_name(plain.name));
    if (ref != reference_qvl.end() && ref->second == bytes)
        return "";
    // the date in the header may differ from the reference: restore it
    std::string chk = root + "/chk";
    make_dir(chk);
    write_file(chk + "/X.QVL", bytes, 0644);
    outcome r = run(qarlis_path, {"X", PASSWORD}, chk, "/dev/null");
    auto got = read_file(chk + "/" + plain.name);
    if (r.status == 0 && got && *got == plain.bytes)
        return "";
    return "does not restore to " + plain.name + " (size " + std::to_string(bytes.size()) +
           ", restore status " + std::to_string(r.status) + ")";
}

// ---- where the programs run --------------------------------------------------

struct layout {
    std::string name;
    bool writeback;        // the mount caches writes
    bool src_on_fuse;      // the inputs are read through the mount
    bool cwd_on_fuse;      // the outputs are written through it
    std::set<std::string> ops;  // the operations swept there
};

const std::set<std::string> all_ops(std::begin(faultfs::ops), std::end(faultfs::ops));

const std::vector<layout> layouts = {
    // both sides on the mount, every write straight through to the server
    {"both", false, true, true, all_ops},
    // the outputs on a mount that caches writes: a failed write shows
    // only at fsync or close, as on a real disk
    {"out-wb", true, false, true, all_ops},
    // the inputs on the mount, the outputs elsewhere: the source directory
    // found and listed through the mount (its reads are swept in "both")
    {"in", false, true, false, {"lookup", "getattr", "opendir", "readdir", "open", "flush"}},
};

struct dirs {
    std::string src, cwd;          // as the program sees them
    std::string src_back, cwd_back;  // the same in the backing directories
};

long next_dir = 0;

/// Fresh directories for one run: never a name the kernel has seen, so
/// nothing it cached of an earlier run can stand in for the backing files.
dirs make_dirs(const layout &l, const program &p)
{
    const std::string id = "/r" + std::to_string(++next_dir);
    const std::string back = root + (l.writeback ? "/back-wb" : "/back") + id;
    const std::string mnt = root + (l.writeback ? "/mnt-wb" : "/mnt") + id;
    const std::string off = root + "/off" + id;
    dirs d;
    d.src_back = l.src_on_fuse ? back : off;
    d.src = l.src_on_fuse ? mnt : off;
    d.cwd_back = l.cwd_on_fuse ? back : off;
    d.cwd = l.cwd_on_fuse ? mnt : off;
    make_dir(back);
    make_dir(off);
    // the inputs are links to one copy: a run only reads them, and one
    // that changed them is caught and the copy made anew
    for (const auto &[name, bytes] : p.inputs) {
        const std::string copy = root + "/inputs-" + p.name + "/" + name;
        if (link(copy.c_str(), (d.src_back + "/" + name).c_str()) != 0) {
            fprintf(stderr, "fuse_faults: cannot link %s: %s\n", copy.c_str(), strerror(errno));
            exit(2);
        }
    }
    for (const auto &o : p.outputs)
        if (o.existing)
            write_file(d.cwd_back + "/" + o.name, old_bytes, OLD_MODE);
    return d;
}

void remove_dirs(const layout &l, const dirs &d)
{
    // or every inode of every run stays with the kernel until the unmount
    (l.writeback ? writeback_fs : plain_fs).forget(fs::path(d.src_back).filename().string());
    std::error_code ec;
    fs::remove_all(d.src_back, ec);
    fs::remove_all(d.cwd_back, ec);
}

// ---- what is injected ----------------------------------------------------------

struct plan {
    fault f;                     // swept over its calls, or one offset
    std::optional<fault> also;  // a fault that stays from the first call on
    std::string label() const
    {
        static const std::map<how, std::string> names = {
            {how::once, "once"}, {how::from, "from"}, {how::offset, "at"},
            {how::shorter, "short"}, {how::eof, "eof"}};
        std::string s = names.at(f.mode);
        if (f.mode == how::offset)
            s += std::to_string(f.at);
        if (f.err)
            s += std::string("/") + strerrorname_np(f.err);
        if (also)
            s += "+" + also->op;
        return s;
    }
};

// offsets of reads and writes: the header, the body, chunk edges, the end
// of the big plaintext and of its .QVL file
const long long offsets[] = {0, 328, 384000, 1048576, 1920000, 3840000};

std::vector<plan> plans(const layout &l)
{
    std::vector<plan> p;
    auto add = [&](const std::string &op, how m, int err, const fault *also = nullptr) {
        if (!l.ops.count(op))
            return;
        plan pl;
        pl.f = fault{op, m, 1, err, 0};
        if (also)
            pl.also = *also;
        p.push_back(pl);
    };
    for (const auto &op : l.ops) {
        add(op, how::once, EIO);
        add(op, how::from, EIO);
    }
    if (!l.writeback) {
        // with writeback caching a short read is a hole of zeros, not an
        // early end: a file system that does so corrupts data, no disk does
        add("read", how::shorter, 0);
        add("read", how::eof, 0);
    }
    add("write", how::once, ENOSPC);
    add("rename", how::once, EINVAL);
    for (const char *op : {"read", "write"})
        if (l.ops.count(op))
            for (long long at : offsets) {
                plan pl;
                pl.f = fault{op, how::offset, 1, EIO, at};
                p.push_back(pl);
            }
    // a failure at each point, and every clean-up after it failing too
    if (l.cwd_on_fuse) {
        const fault unlink{"unlink", how::from, 1, EIO, 0}, link{"link", how::from, 1, EIO, 0};
        for (const char *op : {"create", "chmod", "write", "fsync", "flush", "rename"})
            add(op, how::once, EIO, &unlink);
        // no exclusive rename: the fallback links, then removes the temporary
        add("rename", how::once, EINVAL, &unlink);
        add("rename", how::once, EINVAL, &link);
    }
    return p;
}

// ---- one run and its checks ------------------------------------------------------

struct result {
    std::vector<std::string> violations;
    faultfs::hit swept;                   // what became of the swept fault
    std::map<std::string, long> counts;  // calls per operation
};

result run_and_check(const layout &l, const program &p, const std::vector<fault> &faults,
                     bool keep_dirs = false)
{
    faultfs::mount &m = l.writeback ? writeback_fs : plain_fs;
    const dirs d = make_dirs(l, p);
    const std::string pattern = l.src_on_fuse == l.cwd_on_fuse ? p.pattern : d.src + "/" + p.pattern;
    outcome r = run(p.path, {pattern, PASSWORD}, d.cwd, root + "/answer", [&] { m.arm(faults); });
    m.disarm();

    result res;
    res.counts = m.counts();
    auto hits = m.hits();
    if (!hits.empty())
        res.swept = hits.front();
    const bool fired = std::any_of(hits.begin(), hits.end(), [](auto &h) { return h.fired; });
    auto &v = res.violations;
    const std::string said = r.err.empty() ? "" : " (stderr ends: " + last_line(r.err) + ")";
    const bool status0 = !r.hung && !r.signal && r.status == 0;
    if (r.hung)
        v.push_back("hung: killed after " + std::to_string(timeout_s) + " s");
    else if (r.signal)
        v.push_back("killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")");
    else {
        if (r.status != 0 && r.status != 1)
            v.push_back("exit status " + std::to_string(r.status));
        if (r.status != 0 && r.err.empty())
            v.push_back("status " + std::to_string(r.status) +
                        " but nothing on standard error (stdout ends: " + last_line(r.out) + ")");
        if (r.status != 0 && !fired)
            v.push_back("status " + std::to_string(r.status) + " with no fault fired" + said);
    }
    const bool named_ok = !status0;  // after a failure a leftover may stay, named
    auto left = [&](const std::string &name, const std::string &why) {
        if (!named_ok)
            v.push_back("status 0 but " + name + " " + why);
        else if (r.err.find(name) == std::string::npos)
            v.push_back(name + " " + why + ", not named on stderr" + said);
    };

    for (const auto &[name, bytes] : p.inputs) {
        auto now = read_file(d.src_back + "/" + name);
        if (!now)
            v.push_back("input " + name + " is gone");
        else if (*now != bytes)
            v.push_back("input " + name + " changed");
        else
            continue;
        const std::string copy = root + "/inputs-" + p.name + "/" + name;
        unlink(copy.c_str());
        write_file(copy, bytes, 0644);
    }

    // anything new but the outputs
    std::set<std::string> known;
    for (const auto &[name, bytes] : p.inputs)
        known.insert(name);
    for (const auto &o : p.outputs)
        known.insert(o.name);
    std::set<std::string> seen;
    for (const std::string &dir : {d.src_back, d.cwd_back}) {
        if (!seen.insert(dir).second)
            continue;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir, ec)) {
            std::string name = e.path().filename().string();
            bool is_output = dir == d.cwd_back &&
                          std::any_of(p.outputs.begin(), p.outputs.end(),
                                      [&](const output &o) { return o.name == name; });
            bool is_input = dir == d.src_back && p.inputs.count(name);
            if (!is_output && !is_input)
                left(name, known.count(name) ? "made in the source directory" : "left behind");
        }
    }

    for (const auto &o : p.outputs) {
        const std::string path = d.cwd_back + "/" + o.name;
        struct stat st;
        auto bytes = read_file(path);
        if (lstat(path.c_str(), &st) != 0 || !bytes) {
            if (o.existing)
                v.push_back("existing output " + o.name + " is gone");
            else if (status0)
                v.push_back("status 0 but " + o.name + " is missing");
            continue;
        }
        if (o.existing && *bytes == old_bytes && (st.st_mode & 07777) == OLD_MODE) {
            if (status0)
                v.push_back("status 0 but " + o.name + " was not replaced (answered y)");
            continue;
        }
        const plain_file &plain = *std::find_if(plains.begin(), plains.end(),
                                                [&](const plain_file &f) { return f.name == o.plain; });
        std::string wrong;
        if (p.name == "qarvel")
            wrong = check_qvl(*bytes, plain);
        else if (*bytes != plain.bytes)
            wrong = "differs from " + plain.name + " (size " + std::to_string(bytes->size()) + ")";
        mode_t want = o.existing ? OLD_MODE : NEW_MODE;
        if (wrong.empty() && (st.st_mode & 07777) != want)
            wrong = "has mode " + mode_text(st.st_mode) + ", not " + mode_text(want);
        if (wrong.empty())
            continue;
        if (o.existing)
            v.push_back("existing output " + o.name + " is neither its old self nor the new file: " +
                        wrong);
        else
            left(o.name, "is there but wrong: it " + wrong);
    }
    if (verbose && !r.err.empty())
        printf("stderr of the run:\n%s\n", r.err.c_str());
    if (!keep_dirs)
        remove_dirs(l, d);
    else
        printf("kept: working directory %s (backing %s), source %s\n", d.cwd.c_str(),
               d.cwd_back.c_str(), d.src_back.c_str());
    return res;
}

// ---- the whole suite ------------------------------------------------------------

void usage()
{
    fprintf(stderr,
            "usage: fuse_faults [--qarvel PROG] [--qarlis PROG] [--layout NAME] [--program NAME]\n"
            "                   [--op NAME] [--mode LABEL] [--n N] [--timeout SECONDS] [--keep] [-v]\n"
            "  LABEL as in the summary, e.g. once/EIO, from/EIO, short, at384000/EIO, once/EIO+write\n"
            "  --n N runs only the Nth call; --keep leaves the scratch directory and mounts\n"
            "  of the last run until Enter is pressed\n");
    exit(2);
}

/// What is wrong with the mounts for this suite, or empty: an exclusive
/// rename must refuse an existing name, and the writeback mount must take
/// a write into the cache and report its failure only at close.
std::string probe()
{
    const std::string dir = "/probe";
    make_dir(root + "/back" + dir);
    write_file(root + "/back" + dir + "/a", "a", 0644);
    write_file(root + "/back" + dir + "/b", "b", 0644);
    const std::string a = root + "/mnt" + dir + "/a", b = root + "/mnt" + dir + "/b";
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0 ||
        errno != EEXIST || read_file(root + "/back" + dir + "/b") != "b")
        return "an exclusive rename onto an existing name does not fail with EEXIST";
    std::error_code ec;
    fs::remove_all(root + "/back" + dir, ec);

    make_dir(root + "/back-wb" + dir);
    const std::string c = root + "/mnt-wb" + dir + "/c";
    writeback_fs.arm({{"write", how::from, 1, EIO, 0}});
    int fd = open(c.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool cached = fd >= 0 && write(fd, "cached", 6) == 6;
    bool reported = fd >= 0 && close(fd) != 0 && errno == EIO;
    writeback_fs.disarm();
    fs::remove_all(root + "/back-wb" + dir, ec);
    if (!cached || !reported)
        return "the writeback mount does not cache writes (write " +
               std::string(cached ? "succeeded" : "failed") + ", close " +
               (reported ? "failed" : "succeeded") + ")";
    return "";
}

/// Why FUSE cannot be mounted here, or empty.
std::string cannot_mount()
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse: ") + strerror(errno);
    // the server reopens the files it holds through their descriptors there
    if (access("/proc/self/fd", X_OK) != 0)
        return std::string("/proc/self/fd: ") + strerror(errno);
    if (geteuid() != 0) {
        bool found = false;
        std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
        for (std::string dir; std::getline(path, dir, ':');)
            found = found || access((dir + "/fusermount3").c_str(), X_OK) == 0;
        if (!found)
            return "not root, and no fusermount3 on PATH";
    }
    return "";
}

}  // namespace

int main(int argc, char **argv)
{
    std::string qarvel_path = QFUSE_QARVEL;
    qarlis_path = QFUSE_QARLIS;
    std::string only_layout, only_program, only_op, only_mode;
    long only_n = 0;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--qarvel")
            qarvel_path = value();
        else if (a == "--qarlis")
            qarlis_path = value();
        else if (a == "--layout")
            only_layout = value();
        else if (a == "--program")
            only_program = value();
        else if (a == "--op")
            only_op = value();
        else if (a == "--mode")
            only_mode = value();
        else if (a == "--n")
            only_n = std::max(1L, atol(value().c_str()));
        else if (a == "--timeout")
            timeout_s = std::max(1, atoi(value().c_str()));
        else if (a == "--keep")
            keep = true;
        else if (a == "-v")
            verbose = true;
        else
            usage();
    }
    for (auto *p : {&qarvel_path, &qarlis_path}) {
        if (p->empty() || access(p->c_str(), X_OK) != 0)
            usage();
        *p = fs::absolute(*p).string();
    }
    if (std::string why = cannot_mount(); !why.empty()) {
        printf("fuse_faults: skipped: FUSE cannot be mounted here: %s\n", why.c_str());
        return SKIP;
    }
    auto started = std::chrono::steady_clock::now();

    // before any thread starts, so that every thread blocks SIGCHLD
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    umask(0);  // the server makes files with the modes the kernel hands it

    char tmpl[] = "/tmp/qarvel-fuse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("fuse_faults: mkdtemp");
        return 2;
    }
    root = tmpl;
    write_file(root + "/answer", "y", 0644);
    for (const char *d : {"/back", "/back-wb", "/mnt", "/mnt-wb"})
        make_dir(root + d);
    for (auto [m, back, mnt, wb] : {std::tuple{&plain_fs, "/back", "/mnt", false},
                                    std::tuple{&writeback_fs, "/back-wb", "/mnt-wb", true}}) {
        std::string why = m->start(root + back, root + mnt, wb);
        if (!why.empty()) {
            clean_up();
            printf("fuse_faults: skipped: FUSE cannot be mounted here: %s\n", why.c_str());
            return SKIP;
        }
    }

    if (std::string wrong = probe(); !wrong.empty()) {
        fprintf(stderr, "fuse_faults: the file system is not fit for the suite: %s\n", wrong.c_str());
        clean_up();
        return 2;
    }

    // reference outputs from a run off the mount, which must itself be right
    const std::string ref = root + "/ref";
    make_dir(ref);
    for (const auto &f : plains)
        write_file(ref + "/" + f.name, f.bytes, 0644);
    outcome made = run(qarvel_path, {"*.TXT", PASSWORD}, ref, "/dev/null");
    for (const auto &f : plains)
        if (auto q = read_file(ref + "/" + qvl_name(f.name)))
            reference_qvl[qvl_name(f.name)] = *q;
    if (made.status != 0 || reference_qvl.size() != plains.size()) {
        fprintf(stderr, "fuse_faults: a run of %s off the mount fails (%s): %s\n",
                qarvel_path.c_str(),
                made.hung            ? "hung"
                : made.signal        ? strsignal(made.signal)
                : made.status == 127 ? "cannot be executed"
                                     : ("status " + std::to_string(made.status)).c_str(),
                made.err.c_str());
        clean_up();
        return 2;
    }

    program enc{"qarvel", qarvel_path, "*.TXT", {}, {}};
    program dec{"qarlis", qarlis_path, "*", {}, {}};
    for (const auto &f : plains) {
        bool existing = f.name == "OLD.TXT";
        std::string q = qvl_name(f.name);
        enc.inputs[f.name] = f.bytes;
        enc.outputs.push_back({q, f.name, existing});
        dec.inputs[q] = reference_qvl[q];
        dec.outputs.push_back({f.name, f.name, existing});
    }
    for (const program *p : {&enc, &dec}) {
        make_dir(root + "/inputs-" + p->name);
        for (const auto &[name, bytes] : p->inputs)
            write_file(root + "/inputs-" + p->name + "/" + name, bytes, 0644);
    }

    struct tally {
        long runs = 0, violations = 0;
    };
    std::map<std::pair<std::string, std::string>, std::map<std::string, tally>> table;
    std::map<std::string, long> runs_per_op;
    long total_runs = 0, total_violations = 0;
    auto report = [&](const std::string &where, const result &res) {
        for (const auto &s : res.violations)
            printf("VIOLATION %s: %s\n", where.c_str(), s.c_str());
        total_violations += static_cast<long>(res.violations.size());
        ++total_runs;
    };

    for (const layout &l : layouts) {
        if (!only_layout.empty() && only_layout != l.name)
            continue;
        for (const program *p : {&enc, &dec}) {
            if (!only_program.empty() && only_program != p->name)
                continue;
            // a clean run on the mount passes every check, and tells how
            // many calls of each operation there are to fail
            result clean = run_and_check(l, *p, {});
            report(l.name + " " + p->name + " without faults", clean);
            printf("%-6s %s, calls of a clean run:", l.name.c_str(), p->name.c_str());
            for (const auto &[op, n] : clean.counts)
                printf(" %s %ld", op.c_str(), n);
            printf("\n");
            if (!clean.counts.count(l.cwd_on_fuse ? "write" : "read")) {
                fprintf(stderr, "fuse_faults: the mount sees no %s of %s: it proves nothing\n",
                        l.cwd_on_fuse ? "write" : "read", p->name.c_str());
                clean_up();
                return 2;
            }
            fflush(stdout);
            for (const plan &pl : plans(l)) {
                if ((!only_op.empty() && only_op != pl.f.op) ||
                    (!only_mode.empty() && only_mode != pl.label()))
                    continue;
                tally &t = table[{pl.f.op, pl.label()}][l.name + " " + p->name];
                for (long n = only_n ? only_n : 1;; ++n) {
                    if (stop)
                        stopped();
                    fault f = pl.f;
                    f.n = n;
                    std::vector<fault> faults;
                    faults.push_back(f);
                    if (pl.also)
                        faults.push_back(*pl.also);
                    result res = run_and_check(l, *p, faults, keep && only_n);
                    ++t.runs;
                    ++runs_per_op[pl.f.op];
                    if (n > MAX_N) {
                        res.violations.push_back("call " + std::to_string(n) +
                                                 " still comes: a retry loop?");
                        res.swept.reached = false;
                    }
                    std::string where = l.name + " " + p->name + " " + pl.f.op + " " + pl.label() +
                                        (pl.f.mode == how::offset ? "" : " N=" + std::to_string(n)) +
                                        " [" + (res.swept.reached ? res.swept.detail : "not reached") +
                                        "]";
                    if (verbose)
                        printf("run %s: %s\n", where.c_str(),
                               !res.swept.reached ? "not reached"
                               : res.swept.fired  ? "fired"
                                                  : "no effect");
                    report(where, res);
                    t.violations += static_cast<long>(res.violations.size());
                    if (!res.swept.reached || only_n || pl.f.mode == how::offset)
                        break;
                }
                fflush(stdout);
            }
        }
    }

    std::vector<std::string> columns;
    for (const layout &l : layouts)
        for (const char *p : {"qarvel", "qarlis"})
            columns.push_back(l.name + " " + p);
    printf("\n%-9s %-17s", "op", "mode");
    for (const auto &c : columns)
        printf(" %13s", c.c_str());
    printf(" %10s\n", "violations");
    for (const auto &[key, by_case] : table) {
        long viol = 0;
        printf("%-9s %-17s", key.first.c_str(), key.second.c_str());
        for (const auto &c : columns) {
            auto it = by_case.find(c);
            printf(" %13s", it == by_case.end() ? "-" : std::to_string(it->second.runs).c_str());
            if (it != by_case.end())
                viol += it->second.violations;
        }
        printf(" %10ld\n", viol);
    }
    printf("\nruns per op:");
    for (const auto &[op, n] : runs_per_op)
        printf(" %s %ld,", op.c_str(), n);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("\n%ld runs, %ld violations, %.1f s\n", total_runs, total_violations, secs);
    if (keep) {
        printf("scratch directory and mounts kept: %s; press Enter to unmount and remove them\n",
               root.c_str());
        fflush(stdout);
        getchar();
    }
    clean_up();
    return total_violations == 0 ? 0 : 1;
}
