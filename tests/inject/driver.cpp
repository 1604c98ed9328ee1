// Fault injection: runs both programs again and again with one of their
// system calls failing, interrupted or cut short (the preload library in
// preload.cpp), for every call in turn, and checks after each run that the
// user lost nothing: inputs unchanged, no temporary file left, an existing
// output either untouched or wholly replaced, every output present correct,
// a failure reported on standard error with status 1, and no crash or hang.
// Calls are counted from the moment main is entered.
//
//   ctest -R fault_injection --output-on-failure          (from a build dir)
//   tests/inject/fault_injection [--program qarvel] [--function lstat]
//       [--mode once/EIO] [--n 1] [--keep] [-v]           (one case, kept)
//
// What this cannot reach: glibc's calls among its own functions do not go
// through the dynamic symbols, so they are neither counted nor failed here.
// For these programs (seen with strace) they are:
//   - stdio's writes to standard output and standard error (printf, fflush,
//     fprintf, exit's flush) and the fstat and TCGETS ioctl stdio makes on
//     its first output. These matter: a console write that fails or is cut
//     short must give status 1 (stdio retries a short write itself); the
//     console tests in fault_test.cpp cover them with a full device and
//     closed pipes instead.
//   - opendir's own openat and fstat, readdir's getdents64 and closedir's
//     close. The first two fail as opendir and readdir do, which is what we
//     inject; closedir's close of a directory only read loses nothing.
//   - mkostemp's own openat (O_EXCL); injected as mkostemp failing.
//   - pathconf's statfs (the name length limit: a failure gives 255).
//   - localtime_r's reading of /etc/localtime (openat, fstat, read, lseek,
//     close) for the date in the header: a failure there silently gives
//     the time in UTC, which costs no data.
//   - the loader's opens of the shared libraries, before main.
// Nor are the programs' own calls outside the interposed set: faccessat,
// fcntl, isatty, tcgetattr/tcsetattr, umask, sigprocmask, setvbuf.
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
#include <map>
#include <optional>
#include <random>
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

#ifndef QINJ_PRELOAD
#define QINJ_PRELOAD ""
#endif
#ifndef QINJ_QARVEL
#define QINJ_QARVEL ""
#endif
#ifndef QINJ_QARLIS
#define QINJ_QARLIS ""
#endif

namespace {

int timeout_s = 20;  // a run that takes longer hangs
constexpr long MAX_N = 2000;  // a call that keeps coming is a retry loop
const std::string PASSWORD = "fault1234";
constexpr mode_t NEW_MODE = 0644;  // 0666 less the umask we give the programs
constexpr mode_t OLD_MODE = 0640;  // of the output that exists before the run

// ---- files -----------------------------------------------------------------

void empty_dir(const std::string &dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
}

// ---- running a program -------------------------------------------------------

std::string root;  // scratch root: everything the suite makes lives under it
volatile sig_atomic_t stop = 0;  // interrupted: clean up and go

void on_stop(int sig) { stop = sig; }

[[noreturn]] void stopped()
{
    std::error_code ec;
    fs::remove_all(root, ec);
    fprintf(stderr, "fault_injection: interrupted\n");
    exit(128 + stop);
}

/// Runs `prog args` in `cwd` with standard input from `in`, the environment
/// of this process less any injection settings, plus `extra`.
outcome run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
            const std::string &in, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "QINJ_", 5) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char *> envp, argv{const_cast<char *>(prog.c_str())};
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out_path = root + "/stdout", err_path = root + "/stderr";

    pid_t pid = fork();
    if (pid < 0) {
        perror("fault_injection: fork");
        exit(2);
    }
    if (pid == 0) {
        if (!child_streams(in, out_path, err_path) || chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    return wait_child(pid, timeout_s, stop, stopped, out_path, err_path);
}

// ---- the outputs each run checks (the plaintexts are shared) ---------------

struct output {
    std::string name;   // written in the scratch directory
    std::string input;  // the found name it is made from
    std::string plain;  // the plaintext it must hold or restore to
    bool existing;      // there before the run, replaced by answering y
};

struct program {
    std::string name, path, pattern;
    std::map<std::string, std::string> inputs;  // name -> bytes
    std::vector<output> outputs;
    std::string prompt;  // what follows "(NAME) " when it asks before replacing
    std::vector<std::string> env{};  // set for every run of this variant
};

std::string qarlis_path;
std::map<std::string, std::string> reference_qvl;  // .QVL name -> bytes of an uninjected run

std::string qvl_name(const std::string &plain) { return plain.substr(0, plain.find('.')) + ".QVL"; }

/// Whether `bytes`, a .QVL file written by qarvel, restore to `plain`:
/// empty if so, else what is wrong.
std::string check_qvl(const std::string &bytes, const plain_file &plain)
{
    auto ref = reference_qvl.find(qvl_name(plain.name));
    if (ref != reference_qvl.end() && ref->second == bytes)
        return "";
    // the date in the header may differ from the reference: restore it
    std::string chk = root + "/chk";
    empty_dir(chk);
    write_file(chk + "/X.QVL", bytes, 0644);
    outcome r = run(qarlis_path, {"X", PASSWORD}, chk, "/dev/null");
    auto got = read_file(chk + "/" + plain.name);
    if (r.status == 0 && got && *got == plain.bytes)
        return "";
    return "does not restore to " + plain.name + " (size " + std::to_string(bytes.size()) +
           ", restore status " + std::to_string(r.status) + ")";
}

// ---- what is injected ----------------------------------------------------------

struct fault {
    std::string func, mode, err;  // err only for once and always
};

// first faults that lead the program to calls it makes only then
const std::map<std::string, std::pair<fault, long>> firsts = {
    // the first write of an output fails: the temporary file is removed
    {"write", {{"write", "once", "EIO"}, 1}},
    // the file system has no exclusive rename: a new output is linked into
    // place and the temporary name removed
    {"rename", {{"rename", "once", "EINVAL"}, 1}},
    // nothing can be removed: whatever a failure leaves must be named
    {"unlink", {{"unlink", "always", "EIO"}, 1}},
};

struct plan {
    fault f;
    std::string first;  // a key of `firsts`, or empty
    std::string label() const
    {
        return (f.err.empty() ? f.mode : f.mode + "/" + f.err) + (first.empty() ? "" : "+" + first);
    }
};

std::vector<plan> plans()
{
    const char *funcs[] = {"open", "read", "write", "close", "rename", "link",
                           "unlink", "fchmod", "fsync", "mkostemp", "opendir", "readdir",
                           "fstat", "fstatat", "lstat", "stat", "getcwd", "pthread_create",
                           "syncfs"};
    std::vector<plan> p;
    for (const char *f : funcs) {
        p.push_back({{f, "once", "EIO"}, ""});
        p.push_back({{f, "always", "EIO"}, ""});
        std::string s = f;
        if (s == "read" || s == "write") {
            p.push_back({{f, "short", ""}, ""});
            p.push_back({{f, "eintr", ""}, ""});
        }
        if (s == "write")
            p.push_back({{f, "once", "ENOSPC"}, ""});
        if (s == "open")
            p.push_back({{f, "once", "EACCES"}, ""});
        if (s == "lstat" || s == "fstatat" || s == "getcwd")
            p.push_back({{f, "once", "ENOENT"}, ""});
        if (s == "rename")
            p.push_back({{f, "once", "EINVAL"}, ""});
        if (s == "pthread_create")
            p.push_back({{f, "once", "EAGAIN"}, ""});
        // calls made only after another has failed
        if (s == "unlink" || s == "close")
            for (const char *m : {"once", "always"})
                p.push_back({{f, m, "EIO"}, "write"});
        if (s == "unlink" || s == "link")
            for (const char *m : {"once", "always"})
                p.push_back({{f, m, "EIO"}, "rename"});
        // a failure whose clean-up fails too
        if (s == "write" || s == "close" || s == "fsync" || s == "link" || s == "rename" ||
            s == "fchmod" || s == "syncfs")
            p.push_back({{f, "once", "EIO"}, "unlink"});
    }
    return p;
}

struct injection {
    bool reached = false;  // the Nth call happened
    bool fired = false;    // and the mode applied to it
    std::string detail;    // what the call was
};

/// Whether the program is to absorb what `in` did: nothing, a retried
/// EINTR, a completed short transfer, an exclusive rename refused with
/// EINVAL (it falls back to link), or no second thread (it works alone).
bool absorbed(const fault &f, const injection &in)
{
    return !in.fired || f.mode == "short" || f.mode == "eintr" || f.func == "pthread_create" ||
           (f.func == "rename" && f.err == "EINVAL" && in.detail.find("flags=1") != std::string::npos);
}

std::string what(const fault &f)
{
    return f.mode == "eintr"             ? "a retried EINTR"
           : f.mode == "short"           ? "a completed short transfer"
           : f.func == "pthread_create" ? "no second thread (the program works alone)"
                               : "an exclusive rename refused with EINVAL (link is the fallback)";
}

/// What the log says of the fault on `func`.
injection read_log(const std::string &path, const std::string &func)
{
    injection in;
    std::istringstream log(read_file(path).value_or(""));
    for (std::string line; std::getline(log, line);) {
        std::istringstream s(line);
        std::string word, f;
        long n;
        s >> word >> f >> n;
        if (f != func)
            continue;
        in.reached = true;
        in.fired = word == "fired";
        std::getline(s, in.detail);
        if (!in.detail.empty() && in.detail[0] == ' ')
            in.detail.erase(0, 1);
    }
    return in;
}

// ---- one run and its checks ------------------------------------------------------

std::string mode_text(mode_t m)
{
    char b[16];
    snprintf(b, sizeof b, "%04o", static_cast<unsigned>(m & 07777));
    return b;
}

/// Fills `dir` afresh with the inputs of `p` and the outputs that exist
/// before its run.
void set_up(const program &p, const std::string &dir)
{
    empty_dir(dir);
    for (const auto &[name, bytes] : p.inputs)
        write_file(dir + "/" + name, bytes, 0644);
    for (const auto &o : p.outputs)
        if (o.existing)
            write_file(dir + "/" + o.name, old_bytes, OLD_MODE);
}

/// Sets up the scratch directory for `p`, runs it with `extra` in its
/// environment and returns the violations found.
std::vector<std::string> run_and_check(const program &p, const plan *pl,
                                       const std::vector<std::string> &extra, injection *inj,
                                       const std::string &log)
{
    const std::string dir = root + "/run";
    set_up(p, dir);
    unlink(log.c_str());

    std::vector<std::string> env = p.env;
    env.insert(env.end(), extra.begin(), extra.end());
    outcome r = run(p.path, {p.pattern, PASSWORD}, dir, root + "/answer", env);
    *inj = read_log(log, pl ? pl->f.func : "");
    const fault none;
    const fault &f = pl ? pl->f : none;
    injection first_inj;
    const fault *first = nullptr;
    if (pl && !pl->first.empty()) {
        first = &firsts.at(pl->first).first;
        first_inj = read_log(log, first->func);
    }
    // a failure that may cost outputs, rather than one to absorb
    const bool fails = pl && ((inj->fired && !absorbed(f, *inj)) ||
                              (first && first_inj.fired && !absorbed(*first, first_inj)));
    const bool hit = fails && inj->fired;  // and it is the one enumerated
    // a failed read of the prompt's answer only declines the replacement
    const bool answer_lost = hit && f.func == "read" && inj->detail.starts_with("fd=0 ");
    // a found name that is gone when examined is no longer there to take
    const bool vanished = hit && f.err == "ENOENT" && f.func == "fstatat";
    // told that the existing output is gone, a program has no mode to keep
    const bool gone = hit && f.err == "ENOENT" && f.func == "lstat";
    // a file that cannot be removed can only be reported
    const bool stuck = (hit && f.func == "unlink") || (first && first->func == "unlink" && first_inj.fired);
    // status 0 says every output is on the disk
    const bool unsynced = hit && (f.func == "syncfs" || f.func == "fsync");

    std::vector<std::string> v;
    const std::string said = r.err.empty() ? "" : " (stderr: " + first_line(r.err) + ")";
    if (r.hung)
        v.push_back("hung: killed after " + std::to_string(timeout_s) + " s");
    else if (r.signal)
        v.push_back("killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")");
    else {
        if (r.status != 0 && r.status != 1)
            v.push_back("exit status " + std::to_string(r.status));
        if (r.status != 0 && r.err.empty())
            v.push_back("status " + std::to_string(r.status) +
                        " but nothing on standard error (stdout ends: " +
                        last_line(r.out) + ")");
        if (r.status != 0 && !fails)
            v.push_back("status " + std::to_string(r.status) + " after " +
                        (inj->fired ? what(f)
                         : first_inj.fired ? what(*first)
                                           : std::string("no injected failure")) +
                        said);
        if (r.status == 0 && unsynced)
            v.push_back("status 0 although " + f.func + " failed (" + inj->detail + ")");
        if (r.status != 0 && answer_lost && f.mode == "once")
            v.push_back("status " + std::to_string(r.status) +
                        " although an unreadable answer only keeps the existing file" + said);
    }

    for (const auto &[name, bytes] : p.inputs) {
        auto now = read_file(dir + "/" + name);
        if (!now)
            v.push_back("input " + name + " is gone");
        else if (*now != bytes)
            v.push_back("input " + name + " changed");
    }

    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).string();
        bool known = p.inputs.count(rel) != 0;
        for (const auto &o : p.outputs)
            known = known || o.name == rel;
        if (rel.starts_with(".qarvel-")) {
            if (!stuck)
                v.push_back("temporary file " + rel + " left behind");
            else if (r.err.find(rel) == std::string::npos)
                v.push_back("temporary file " + rel + " left behind and not named on stderr");
        } else if (!known && !(stuck && r.err.find(rel) != std::string::npos)) {
            v.push_back("unexpected file " + rel + " left behind" +
                        (stuck ? " and not named on stderr" : ""));
        }
    }

    const bool status0 = !r.hung && !r.signal && r.status == 0;
    for (const auto &o : p.outputs) {
        const std::string path = dir + "/" + o.name;
        struct stat st;
        auto bytes = read_file(path);
        if (lstat(path.c_str(), &st) != 0 || !bytes) {
            if (o.existing)
                v.push_back("existing output " + o.name + " is gone");
            else if (status0 && !(vanished && inj->detail == o.input))
                v.push_back("status 0 but " + o.name + " is missing");
            continue;
        }
        const plain_file &plain = *std::find_if(plains.begin(), plains.end(),
                                                [&](const plain_file &f) { return f.name == o.plain; });
        if (o.existing && *bytes == old_bytes && (st.st_mode & 07777) == OLD_MODE) {
            if (status0 && !answer_lost && !(vanished && inj->detail == o.input))
                v.push_back("status 0 but " + o.name + " was not replaced (answered y)");
            continue;
        }
        std::string wrong;
        if (p.name.starts_with("qarvel"))
            wrong = check_qvl(*bytes, plain);
        else if (*bytes != plain.bytes)
            wrong = "differs from " + plain.name + " (size " + std::to_string(bytes->size()) + ")";
        mode_t want = o.existing ? OLD_MODE : NEW_MODE;
        if (gone && inj->detail == o.name && (st.st_mode & 07777) == NEW_MODE)
            want = NEW_MODE;
        if (wrong.empty() && (st.st_mode & 07777) != want)
            wrong = "has mode " + mode_text(st.st_mode) + ", not " + mode_text(want);
        // a new output whose close failed and that could not be taken back
        if (!wrong.empty() && stuck && !status0 &&
            r.err.find(o.name + " is in place but may be incomplete") != std::string::npos)
            wrong.clear();
        if (!wrong.empty())
            v.push_back((o.existing ? "existing output " + o.name +
                                          " is neither its old self nor the new file: "
                                    : "output " + o.name + " ") +
                        wrong);
        else if (o.existing && r.out.find("(" + o.name + ") " + p.prompt) == std::string::npos)
            v.push_back("existing output " + o.name + " replaced without asking");
    }
    return v;
}

// ---- the order of the calls ------------------------------------------------------

/// Runs `p` once with every counted call traced and checks that status 0
/// comes only after the outputs are on the disk: a syncfs after the last
/// write, link, rename and fchmod of any output, and the replaced output
/// synced after its last write and before its name moves over the old file.
std::vector<std::string> order_violations(const program &p, const std::string &preload)
{
    const std::string dir = root + "/run", trace = root + "/trace";
    set_up(p, dir);
    unlink(trace.c_str());
    std::vector<std::string> env = p.env;
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("QINJ_TRACE=" + trace);
    outcome r = run(p.path, {p.pattern, PASSWORD}, dir, root + "/answer", env);
    std::vector<std::string> v;
    if (r.hung || r.signal || r.status != 0) {
        v.push_back("an uninjected run does not end with status 0 (stderr: " + first_line(r.err) + ")");
        return v;
    }
    std::vector<std::pair<std::string, std::string>> calls;  // function, detail
    std::istringstream t(read_file(trace).value_or(""));
    for (std::string line; std::getline(t, line);) {
        std::istringstream s(line);
        std::string f, detail;
        long n;
        s >> f >> n;
        std::getline(s, detail);
        calls.emplace_back(f, detail);
    }
    auto last = [&](auto pred, size_t before) {
        for (size_t i = before; i-- > 0;)
            if (pred(calls[i]))
                return static_cast<long>(i);
        return -1L;
    };
    auto is = [](std::initializer_list<const char *> fs) {
        return [fs](const std::pair<std::string, std::string> &c) {
            for (const char *f : fs)
                if (c.first == f)
                    return true;
            return false;
        };
    };
    long sync = last(is({"syncfs"}), calls.size());
    long change = last(is({"write", "link", "rename", "fchmod"}), calls.size());
    if (sync < 0)
        v.push_back("status 0 without a syncfs of the outputs");
    else if (change > sync)
        v.push_back("status 0 but the last " + calls[static_cast<size_t>(change)].first + " (" +
                    calls[static_cast<size_t>(change)].second + ") comes after the last syncfs");
    for (const auto &o : p.outputs) {
        if (!o.existing)
            continue;
        long over = last([&](const auto &c) { return c.first == "rename" && c.second.ends_with("-> " + o.name); },
                         calls.size());
        if (over < 0) {
            v.push_back("no rename over " + o.name);
            continue;
        }
        long wrote = last(is({"write"}), static_cast<size_t>(over));
        // fdatasync need not keep the mode copied from the old file
        long synced = last([](const auto &c) { return c.first == "fsync" && !c.second.ends_with("data only"); },
                           static_cast<size_t>(over));
        if (synced < wrote)
            v.push_back(o.name + " is replaced by a file not synced (data and mode) since its last write");
    }
    return v;
}

// ---- the whole suite ------------------------------------------------------------

struct tally {
    long runs = 0, violations = 0, max_n = 0;
};

void usage()
{
    fprintf(stderr,
            "usage: fault_injection [--preload LIB] [--qarvel PROG] [--qarlis PROG]\n"
            "                       [--program NAME] [--function NAME] [--mode LABEL] [--n N]\n"
            "                       [--timeout SECONDS] [--keep] [-v]\n"
            "  LABEL as in the summary, e.g. once/EIO, always/EIO, short, eintr, once/EIO+write\n"
            "  --n N runs only the Nth call; --keep leaves the scratch directory\n");
    exit(2);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string preload = QINJ_PRELOAD, qarvel_path = QINJ_QARVEL;
    qarlis_path = QINJ_QARLIS;
    std::string only_program, only_function, only_mode;
    long only_n = 0;
    bool keep = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--preload")
            preload = value();
        else if (a == "--qarvel")
            qarvel_path = value();
        else if (a == "--qarlis")
            qarlis_path = value();
        else if (a == "--program")
            only_program = value();
        else if (a == "--function")
            only_function = value();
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
    for (auto *p : {&preload, &qarvel_path, &qarlis_path}) {
        if (p->empty() || access(p->c_str(), R_OK) != 0)
            usage();
        *p = fs::absolute(*p).string();
    }
    auto started = std::chrono::steady_clock::now();

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a reader that goes away must not cost the clean-up

    char tmpl[] = "/tmp/qarvel-inject-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("fault_injection: mkdtemp");
        return 2;
    }
    root = tmpl;
    write_file(root + "/answer", "y", 0644);

    // reference outputs from an uninjected run, which must itself be right
    const std::string ref = root + "/ref";
    empty_dir(ref);
    for (const auto &f : plains)
        write_file(ref + "/" + f.name, f.bytes, 0644);
    outcome made = run(qarvel_path, {"*.TXT", PASSWORD}, ref, "/dev/null");
    for (const auto &f : plains)
        if (auto q = read_file(ref + "/" + qvl_name(f.name)))
            reference_qvl[qvl_name(f.name)] = *q;
    if (made.status != 0 || reference_qvl.size() != plains.size()) {
        fprintf(stderr, "fault_injection: an uninjected run of %s fails (%s): %s\n",
                qarvel_path.c_str(),
                made.hung        ? "hung"
                : made.signal    ? strsignal(made.signal)
                : made.status == 127 ? "cannot be executed"
                                     : ("status " + std::to_string(made.status)).c_str(),
                made.err.c_str());
        fs::remove_all(root);
        return 2;
    }

    program enc{"qarvel", qarvel_path, "*.TXT", {}, {}, "already exist ! overwrite y/n"};
    program dec{"qarlis", qarlis_path, "*", {}, {}, "already exist ! overwrite y/n"};
    for (const auto &f : plains) {
        bool existing = f.name == "OLD.TXT";
        std::string q = qvl_name(f.name);
        enc.inputs[f.name] = f.bytes;
        enc.outputs.push_back({q, f.name, f.name, existing});
        dec.inputs[q] = reference_qvl[q];
        dec.outputs.push_back({f.name, q, f.name, existing});
    }

    const std::string log = root + "/fired";
    auto settings = [&](const plan &pl, long n) {
        std::vector<std::string> e{"LD_PRELOAD=" + preload, "QINJ_FUNC=" + pl.f.func,
                                   "QINJ_N=" + std::to_string(n), "QINJ_MODE=" + pl.f.mode,
                                   "QINJ_LOG=" + log};
        if (!pl.f.err.empty())
            e.push_back("QINJ_ERRNO=" + pl.f.err);
        if (!pl.first.empty()) {
            const auto &[f, n1] = firsts.at(pl.first);
            for (auto s : {"QINJ_FUNC2=" + f.func, "QINJ_N2=" + std::to_string(n1),
                           "QINJ_MODE2=" + f.mode, "QINJ_ERRNO2=" + f.err})
                e.push_back(s);
        }
        return e;
    };

    // the library must take effect, or every run below proves nothing
    {
        plan probe{{"open", "once", "EIO"}, ""};
        injection in;
        run_and_check(enc, &probe, settings(probe, 1), &in, log);
        if (!in.fired) {
            fprintf(stderr, "fault_injection: %s does not take effect in %s\n", preload.c_str(),
                    qarvel_path.c_str());
            fs::remove_all(root);
            return 2;
        }
    }

    std::map<std::pair<std::string, std::string>, std::map<std::string, tally>> table;
    long total_runs = 0, total_violations = 0;
    // the same again where the file system cannot make unnamed files: the
    // outputs then pass through a hidden temporary name
    program enc_named = enc, dec_named = dec;
    enc_named.name = "qarvel-named";
    dec_named.name = "qarlis-named";
    for (program *p : {&enc_named, &dec_named})
        p->env = {"LD_PRELOAD=" + preload, "QINJ_NO_TMPFILE=1"};
    const program *const variants[] = {&enc, &dec, &enc_named, &dec_named};

    for (const program *p : variants) {
        if (!only_program.empty() && only_program != p->name)
            continue;
        for (const auto &v : order_violations(*p, preload)) {
            printf("VIOLATION %s in the order of its calls: %s\n", p->name.c_str(), v.c_str());
            ++total_violations;
        }
        ++total_runs;
    }
    for (const program *p : variants) {
        if (!only_program.empty() && only_program != p->name)
            continue;
        // the suite's own baseline: an uninjected run passes every check
        injection none;
        for (const auto &v : run_and_check(*p, nullptr, {}, &none, log)) {
            printf("VIOLATION %s without injection: %s\n", p->name.c_str(), v.c_str());
            ++total_violations;
        }
        ++total_runs;
        for (const plan &pl : plans()) {
            if ((!only_function.empty() && only_function != pl.f.func) ||
                (!only_mode.empty() && only_mode != pl.label()))
                continue;
            tally &t = table[{pl.f.func, pl.label()}][p->name];
            for (long n = only_n ? only_n : 1;; ++n) {
                if (stop)
                    stopped();
                injection in;
                auto v = run_and_check(*p, &pl, settings(pl, n), &in, log);
                ++t.runs;
                ++total_runs;
                if (n > MAX_N) {
                    v.push_back("call " + std::to_string(n) + " still comes: a retry loop?");
                    in.reached = false;
                }
                // a file of six chunks is moved with a second thread: had
                // none been started, its failure would have tested nothing
                if (pl.f.func == "pthread_create" && n == 1 && !in.reached)
                    v.push_back("no thread was started for a file of six chunks");
                if (verbose)
                    printf("run %s %s %s N=%ld: %s %s\n", p->name.c_str(), pl.f.func.c_str(),
                           pl.label().c_str(), n,
                           !in.reached ? "not reached" : in.fired ? "fired" : "no effect",
                           in.detail.c_str());
                for (const auto &s : v)
                    printf("VIOLATION %s %s %s N=%ld [%s]: %s\n", p->name.c_str(), pl.f.func.c_str(),
                           pl.label().c_str(), n, in.reached ? in.detail.c_str() : "not reached",
                           s.c_str());
                t.violations += static_cast<long>(v.size());
                total_violations += static_cast<long>(v.size());
                if (!in.reached || only_n)
                    break;
                t.max_n = n;
            }
            fflush(stdout);
        }
    }

    printf("\n%-14s %-17s %7s %7s %13s %13s %11s\n", "function", "mode", "qarvel", "qarlis",
           "qarvel-named", "qarlis-named", "violations");
    std::map<std::string, long> per_function;
    for (const auto &[key, by_prog] : table) {
        long viol = 0;
        std::string cells[4];
        int i = 0;
        for (const char *name : {"qarvel", "qarlis", "qarvel-named", "qarlis-named"}) {
            auto it = by_prog.find(name);
            if (it != by_prog.end()) {
                cells[i] = std::to_string(it->second.runs);
                viol += it->second.violations;
                per_function[key.first] += it->second.runs;
            } else {
                cells[i] = "-";
            }
            ++i;
        }
        printf("%-14s %-17s %7s %7s %13s %13s %11ld\n", key.first.c_str(), key.second.c_str(),
               cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), cells[3].c_str(), viol);
    }
    printf("\nruns per function:");
    for (const auto &[f, n] : per_function)
        printf(" %s %ld,", f.c_str(), n);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("\n%ld runs, %ld violations, %.1f s\n", total_runs, total_violations, secs);
    if (keep)
        printf("scratch directory kept: %s\n", root.c_str());
    else
        fs::remove_all(root);
    return total_violations == 0 ? 0 : 1;
}
