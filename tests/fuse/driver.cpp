// Faults below the C library: runs both programs on a FUSE file system of
// our own (faultfs.cpp) that fails one operation at a time, for every call
// of it in turn, and checks after each run that the user lost nothing. This
// reaches what the preload library cannot: the kernel's own paths, such as
// cached writes that fail only when written back (at fsync or close), reads
// cut short that the kernel turns into an early end of file, lookups and
// directory reads failing inside a call that succeeded in the C library,
// and calls the file system carried out but reported failed (a temporary
// that was made although its create failed).
//
// After each run: inputs unchanged; after status 0 every output correct
// and nothing else new; after a failure a message on standard error, an
// existing output untouched or wholly replaced, and every file left that
// was not there before (a temporary, an output that is not whole) named on
// standard error; no crash, no hang.
//
// A power cut: one traced run of each program where the outputs are on the
// mount, with new and replaced outputs, small and of several chunks. The
// trace tells what a cut right after each of its steps leaves on the disk
// (only what was synced), and each such state is checked: inputs and a
// replaced file's old self intact unless the whole new file took its
// place, no output name over missing or partial data, and after the last
// step of a run with status 0 every output there.
//
//   ctest -R fuse_faults --output-on-failure              (from a build dir)
//   tests/fuse/fuse_faults [--layout both] [--program qarvel] [--op write]
//       [--mode once/EIO] [--n 3] [--keep] [-v]           (one case, kept)
//   tests/fuse/fuse_faults --op cut [--mode early-names]  (the power cuts)
//
// It needs to mount FUSE (root, or fusermount3, and /dev/fuse); where it
// cannot it says why and exits with 77, which ctest counts as skipped.
#include "faultfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../fault_driver.h"

namespace fs = std::filesystem;
using namespace fault_driver;
using faultfs::fault;
using faultfs::how;

namespace {

std::string only_layout;  // --layout: only the runs there
faultfs::mount plain_fs, writeback_fs;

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

std::string inputs_copy(const program &p) { return root + "/inputs-" + p.name; }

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
        const std::string copy = inputs_copy(p) + "/" + name;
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
            {how::shorter, "short"}, {how::eof, "eof"}, {how::done, "done"}};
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
    // a call the file system carried out and then reported failed (a
    // network file system may): what it made is the program's to remove,
    // or to name
    if (l.cwd_on_fuse) {
        for (const char *op : {"create", "rename"})
            add(op, how::done, EIO);
        // the link comes only where an exclusive rename is refused
        const fault no_exclusive{"rename", how::once, 1, EINVAL, 0};
        add("link", how::done, EIO, &no_exclusive);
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
    verdict v;                           // the swept fault is the first
    std::map<std::string, long> counts;  // calls per operation
};

result run_and_check(const layout &l, const program &p, const std::vector<fault> &faults,
                     bool keep_dirs = false)
{
    faultfs::mount &m = l.writeback ? writeback_fs : plain_fs;
    const dirs d = make_dirs(l, p);
    const std::string pattern = l.src_on_fuse == l.cwd_on_fuse ? p.pattern : d.src + "/" + p.pattern;
    outcome r =
        run(p.path, {pattern, PASSWORD}, d.cwd, root + "/answer", {}, [&] { m.arm(faults); });
    m.disarm();

    result res;
    res.counts = m.counts();
    auto hits = m.hits();
    if (!hits.empty())
        res.v.swept = {hits.front().reached, hits.front().fired, hits.front().detail};
    const bool fired = std::any_of(hits.begin(), hits.end(), [](auto &h) { return h.fired; });
    auto &v = res.v.violations;
    const std::string said = r.err.empty() ? "" : " (stderr ends: " + last_line(r.err) + ")";
    const bool status0 = !r.hung && !r.signal && r.status == 0;
    if (exited(r, v) && r.status != 0 && !fired)
        v.push_back("status " + std::to_string(r.status) + " with no fault fired" + said);
    // an output the file system put in place, though it said it failed,
    // is whole and synced: the run has nothing to report
    // (a fault that comes with it may fail a later file for real)
    if (!faults.empty() && !hits.empty() && hits.front().fired &&
        faults.front().mode == how::done &&
        (faults.front().op == "rename" || faults.front().op == "link")) {
        const std::string &detail = hits.front().detail;  // "OP FROM -> TO[ flags=N]"
        std::string to = detail.substr(detail.find(" -> ") + 4);
        to = to.substr(0, to.find(' '));
        const bool others = std::any_of(hits.begin() + 1, hits.end(), [](auto &h) { return h.fired; });
        if (r.err.find("Cannot write output file " + to) != std::string::npos ||
            (!others && !r.hung && !r.signal && r.status != 0))
            v.push_back(faults.front().op + " of " + to +
                        " carried out but reported failed: the run says it failed, status " +
                        std::to_string(r.status) + said);
    }
    // after a failure a leftover may stay, named
    auto left = [&](const std::string &name, const std::string &why) {
        if (status0)
            v.push_back("status 0 but " + name + " " + why);
        else if (r.err.find(name) == std::string::npos)
            v.push_back(name + " " + why + ", not named on stderr" + said);
    };

    for (const std::string &name : check_inputs(p, d.src_back, v)) {
        const std::string copy = inputs_copy(p) + "/" + name;
        unlink(copy.c_str());
        write_file(copy, p.inputs.at(name), 0644);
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

    for (const auto &o : p.outputs)
        if (auto wrong = check_output(p, o, d.cwd_back, status0, {}, v); wrong && !wrong->empty())
            left(o.name, "is there but wrong: it " + *wrong);
    if (opt.verbose && !r.err.empty())
        printf("stderr of the run:\n%s\n", r.err.c_str());
    if (!keep_dirs)
        remove_dirs(l, d);
    else
        printf("kept: working directory %s (backing %s), source %s\n", d.cwd.c_str(),
               d.cwd_back.c_str(), d.src_back.c_str());
    return res;
}

// ---- a power cut -----------------------------------------------------------------

// new and replaced outputs, one small and one of three chunks each
const std::vector<plain_file> cut_plains = {
    {"NEWBIG.TXT", random_bytes(1000000, 11)},
    {"NEWSMALL.TXT", "a few words\n"},
    {"OLDBIG.TXT", random_bytes(1000000, 12)},
    {"OLDSMALL.TXT", random_bytes(5001, 13)},
};

const plain_file &cut_plain(const std::string &name)
{
    return *std::find_if(cut_plains.begin(), cut_plains.end(),
                         [&](const plain_file &f) { return f.name == name; });
}

/// The programs of the cuts, as `enc` and `dec` but on cut_plains; their
/// .QVL references join reference_qvl. Empty when the reference run fails.
std::optional<std::pair<program, program>> cut_programs(const program &enc, const program &dec)
{
    const std::string ref = root + "/cut-ref";
    make_dir(ref);
    for (const auto &f : cut_plains)
        write_file(ref + "/" + f.name, f.bytes, 0644);
    outcome made = run(opt.qarvel, {"*.TXT", PASSWORD}, ref, "/dev/null");
    program e = enc, d = dec;
    e.inputs.clear();
    e.outputs.clear();
    d.inputs.clear();
    d.outputs.clear();
    for (const auto &f : cut_plains) {
        const std::string q = qvl_name(f.name);
        auto bytes = read_file(ref + "/" + q);
        if (made.status != 0 || !bytes) {
            fprintf(stderr, "fuse_faults: a run of %s without faults fails: %s\n",
                    opt.qarvel.c_str(), made.err.c_str());
            return std::nullopt;
        }
        reference_qvl[q] = *bytes;
        const bool existing = f.name.rfind("OLD", 0) == 0;
        e.inputs[f.name] = f.bytes;
        e.outputs.push_back({q, f.name, f.name, existing});
        d.inputs[q] = *bytes;
        d.outputs.push_back({f.name, q, f.name, existing});
    }
    return std::pair{e, d};
}

bool hidden_temporary(const std::string &name)
{
    return name.size() > 1 && name[0] == '.' && name.find(".qarvel-") != std::string::npos;
}

/// What is wrong with the disk as a cut left the directory `at` (`inputs`:
/// the inputs are there too; `done`: the run ended with status 0 and this
/// is its last step). `checked` keeps what each output's data was found.
std::vector<std::string> check_cut(const program &p, const faultfs::durable_dir &at, bool inputs,
                                   bool done, std::map<const std::string *, std::string> &checked)
{
    std::vector<std::string> v;
    if (inputs)
        for (const auto &[name, bytes] : p.inputs) {
            auto it = at.find(name);
            if (it == at.end())
                v.push_back("input " + name + " is gone");
            else if (!it->second.data || *it->second.data != bytes)
                v.push_back("input " + name + " changed");
        }
    for (const auto &o : p.outputs) {
        auto it = at.find(o.name);
        const std::string what = (o.existing ? "existing output " : "output ") + o.name;
        if (it == at.end()) {
            if (o.existing)
                v.push_back(what + " is gone");
            else if (done)
                v.push_back("status 0 but " + o.name + " is not on the disk");
            continue;
        }
        const faultfs::durable &f = it->second;
        if (!f.data) {
            v.push_back(what + " is a name over missing data (its file was never synced)");
            continue;
        }
        if (o.existing && *f.data == old_bytes && f.mode == OLD_MODE) {
            if (done)
                v.push_back("status 0 but " + o.name + " is its old self on the disk");
            continue;
        }
        auto c = checked.find(f.data.get());
        if (c == checked.end()) {
            const plain_file &plain = cut_plain(o.plain);
            std::string wrong = p.encrypts ? check_qvl(*f.data, plain)
                                : *f.data == plain.bytes
                                    ? ""
                                    : "differs from " + plain.name + " (size " +
                                          std::to_string(f.data->size()) + ")";
            c = checked.emplace(f.data.get(), wrong).first;
        }
        std::string wrong = c->second;
        const mode_t want = o.existing ? OLD_MODE : NEW_MODE;
        if (wrong.empty() && f.mode != want)
            wrong = "has mode " + mode_text(f.mode) + ", not " + mode_text(want);
        if (!wrong.empty())
            v.push_back(what + (o.existing ? " is neither its old self nor the whole new file: it "
                                           : " is on the disk but wrong: it ") +
                        wrong);
    }
    // a hidden temporary may stay, as after a kill; nothing else new
    for (const auto &[name, f] : at) {
        bool known = p.inputs.count(name) ||
                     std::any_of(p.outputs.begin(), p.outputs.end(),
                                 [&](const output &o) { return o.name == name; });
        if (!known && !hidden_temporary(name))
            v.push_back(name + " is on the disk, and is neither an output nor a temporary");
    }
    return v;
}

// a cut is checked with the names of the directory's last fsyncdir, and
// with every change to it up to the cut already there
struct cut_model {
    const char *label;
    bool early;
};
const cut_model cut_models[] = {{"synced-names", false}, {"early-names", true}};

/// One traced run of `p` in `l`, and the check of a cut after each step.
void sweep_cuts(const layout &l, const program &p)
{
    if (!opt.target.empty() && opt.target != "cut")
        return;
    faultfs::mount &m = l.writeback ? writeback_fs : plain_fs;
    const dirs d = make_dirs(l, p);
    // the working directory; the inputs, where they are on the mount,
    // are there too (layouts with them apart trace none)
    const bool inputs_traced = l.src_on_fuse;
    m.trace({d.cwd_back});
    const std::string pattern = l.src_on_fuse == l.cwd_on_fuse ? p.pattern : d.src + "/" + p.pattern;
    outcome r = run(p.path, {pattern, PASSWORD}, d.cwd, root + "/answer-yy", {},
                    [&] { m.arm({}); });
    m.disarm();
    const std::string column = l.name + " " + p.name;
    std::vector<std::string> v;
    if (exited(r, v) && r.status != 0)
        v.push_back("the traced run ended with status " + std::to_string(r.status) +
                    " (stderr ends: " + last_line(r.err) + ")");
    report(column + " cut traced run", v);
    const bool status0 = !r.hung && !r.signal && r.status == 0;
    const long steps = m.steps();

    std::map<const std::string *, std::string> checked;
    for (const cut_model &cm : cut_models) {
        // a cut between two syncs leaves what the first left: each state
        // is checked once
        std::map<std::string, std::vector<std::string>> seen;
        long states = 0;
        sweep(column, "cut", cm.label, false, [&](long n) {
            verdict vd;
            if (n > steps)
                return vd;
            vd.swept = {true, true, m.step(n)};
            const bool done = status0 && n == steps;
            const faultfs::durable_dir at = m.after(n, d.cwd_back, cm.early);
            std::string key = done ? "done" : "";
            for (const auto &[name, f] : at)
                key += "/" + name + ":" + std::to_string(reinterpret_cast<uintptr_t>(f.data.get())) +
                       ":" + std::to_string(f.mode);
            auto it = seen.find(key);
            if (it == seen.end()) {
                ++states;
                it = seen.emplace(key, check_cut(p, at, inputs_traced, done, checked)).first;
            }
            vd.violations = it->second;
            return vd;
        });
        if (opt.verbose)
            printf("%s %s: %ld steps, %ld states after a cut\n", column.c_str(), cm.label, steps,
                   states);
    }
    if (opt.keep && opt.n)
        printf("kept: working directory %s (backing %s)\n", d.cwd.c_str(), d.cwd_back.c_str());
    else
        remove_dirs(l, d);
}

// ---- the suite ------------------------------------------------------------------

/// Why FUSE cannot be mounted here, or empty.
std::string cannot_mount()
{
    const std::string no = "FUSE cannot be mounted here: ";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return no + "/dev/fuse: " + strerror(errno);
    // the server reopens the files it holds through their descriptors there
    if (access("/proc/self/fd", X_OK) != 0)
        return no + "/proc/self/fd: " + strerror(errno);
    if (geteuid() != 0) {
        bool found = false;
        std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
        for (std::string dir; std::getline(path, dir, ':');)
            found = found || access((dir + "/fusermount3").c_str(), X_OK) == 0;
        if (!found)
            return no + "not root, and no fusermount3 on PATH";
    }
    return "";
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

int start()
{
    umask(0);  // the server makes files with the modes the kernel hands it
    for (const char *d : {"/back", "/back-wb", "/mnt", "/mnt-wb"})
        make_dir(root + d);
    for (auto [m, back, mnt, wb] : {std::tuple{&plain_fs, "/back", "/mnt", false},
                                    std::tuple{&writeback_fs, "/back-wb", "/mnt-wb", true}}) {
        std::string why = m->start(root + back, root + mnt, wb);
        if (!why.empty()) {
            printf("fuse_faults: skipped: FUSE cannot be mounted here: %s\n", why.c_str());
            return SKIP;
        }
    }
    if (std::string wrong = probe(); !wrong.empty()) {
        fprintf(stderr, "fuse_faults: the file system is not fit for the suite: %s\n", wrong.c_str());
        return 2;
    }
    return 0;
}

// the mounts go before the scratch root, so that removing it never walks
// into a file system whose server is gone
void clean_up()
{
    plain_fs.stop();
    writeback_fs.stop();
}

int sweep_faults(const program &enc, const program &dec)
{
    auto cut = cut_programs(enc, dec);
    if (!cut)
        return 2;
    write_file(root + "/answer-yy", "yy", 0644);
    // the inputs of both sets, under names of their own, in one copy
    using both = std::pair<const program *, const program *>;
    for (auto [p, c] : {both{&enc, &cut->first}, both{&dec, &cut->second}}) {
        make_dir(inputs_copy(*p));
        for (const program *q : {p, c})
            for (const auto &[name, bytes] : q->inputs)
                write_file(inputs_copy(*p) + "/" + name, bytes, 0644);
    }
    for (const layout &l : layouts) {
        if (!only_layout.empty() && only_layout != l.name)
            continue;
        for (const program *p : {&enc, &dec}) {
            if (!chosen(p->name))
                continue;
            const std::string column = l.name + " " + p->name;
            // a clean run on the mount passes every check, and tells how
            // many calls of each operation there are to fail
            result clean = run_and_check(l, *p, {});
            report(column + " without faults", clean.v.violations);
            printf("%-6s %s, calls of a clean run:", l.name.c_str(), p->name.c_str());
            for (const auto &[op, n] : clean.counts)
                printf(" %s %ld", op.c_str(), n);
            printf("\n");
            if (!clean.counts.count(l.cwd_on_fuse ? "write" : "read")) {
                fprintf(stderr, "fuse_faults: the mount sees no %s of %s: it proves nothing\n",
                        l.cwd_on_fuse ? "write" : "read", p->name.c_str());
                return 2;
            }
            fflush(stdout);
            for (const plan &pl : plans(l))
                sweep(column, pl.f.op, pl.label(), pl.f.mode == how::offset, [&](long n) {
                    std::vector<fault> faults{pl.f};
                    faults[0].n = n;
                    if (pl.also)
                        faults.push_back(*pl.also);
                    return run_and_check(l, *p, faults, opt.keep && opt.n).v;
                });
            if (l.cwd_on_fuse)
                sweep_cuts(l, p == &enc ? cut->first : cut->second);
        }
    }
    return 0;
}

const suite below_the_c_library = {
    .cannot_run = cannot_mount,
    .start = start,
    .sweep = sweep_faults,
    .clean_up = clean_up,
    .target = "op",
    .labels = "once/EIO, from/EIO, short, at384000/EIO, once/EIO+unlink, done/EIO, "
              "synced-names (with --op cut)",
    .options = {{"--layout", "NAME", &only_layout, false}},
    .max_n = 3000,
    .held = "mounts",
};

}  // namespace

int main(int argc, char **argv) { return drive(argc, argv, below_the_c_library); }
