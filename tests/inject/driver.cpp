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
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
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
#ifndef QINJ_PORTABLE
#define QINJ_PORTABLE 0
#endif

namespace {

std::string preload = QINJ_PRELOAD;
// the programs were built with the POSIX host that other systems get: no
// unnamed files, every output synced on its own, names given by link
const bool portable = QINJ_PORTABLE;
std::string log_path;  // where the library says what became of its faults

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
    // (portable) the file system has no hard links, as FAT: a rename once
    // the name is found free
    {"link", {{"link", "always", "EPERM"}, 1}},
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
        // where links are refused: the check that the name is free, and
        // the rename that then names the output
        if (portable && s == "link")
            p.push_back({{f, "always", "EPERM"}, ""});
        if (portable && (s == "lstat" || s == "rename"))
            for (const char *m : {"once", "always"})
                p.push_back({{f, m, "EIO"}, "link"});
    }
    return p;
}

/// The environment that sets the library to fail the `n`th call as `pl` says.
std::vector<std::string> settings(const plan &pl, long n)
{
    std::vector<std::string> e{"LD_PRELOAD=" + preload, "QINJ_FUNC=" + pl.f.func,
                               "QINJ_N=" + std::to_string(n), "QINJ_MODE=" + pl.f.mode,
                               "QINJ_LOG=" + log_path};
    if (!pl.f.err.empty())
        e.push_back("QINJ_ERRNO=" + pl.f.err);
    if (!pl.first.empty()) {
        const auto &[f, n1] = firsts.at(pl.first);
        for (auto s : {"QINJ_FUNC2=" + f.func, "QINJ_N2=" + std::to_string(n1),
                       "QINJ_MODE2=" + f.mode, "QINJ_ERRNO2=" + f.err})
            e.push_back(s);
    }
    return e;
}

/// Whether the program is to absorb what `in` did: nothing, a retried
/// EINTR, a completed short transfer, an exclusive rename refused with
/// EINVAL (it falls back to link), or no second thread (it works alone).
bool absorbed(const fault &f, const call &in)
{
    return !in.fired || f.mode == "short" || f.mode == "eintr" || f.func == "pthread_create" ||
           (f.func == "rename" && f.err == "EINVAL" && in.detail.find("flags=1") != std::string::npos) ||
           (portable && f.func == "link" && f.err == "EPERM");
}

std::string what(const fault &f)
{
    return f.mode == "eintr"             ? "a retried EINTR"
           : f.mode == "short"           ? "a completed short transfer"
           : f.func == "pthread_create" ? "no second thread (the program works alone)"
           : f.func == "link"           ? "a link refused with EPERM (rename is the fallback)"
                               : "an exclusive rename refused with EINVAL (link is the fallback)";
}

/// What the log says of the fault on `func`.
call read_log(const std::string &func)
{
    call in;
    std::istringstream log(read_file(log_path).value_or(""));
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

struct traced;
std::vector<traced> read_trace(const std::string &path);
std::vector<std::string> order_faults(const program &p, const std::vector<traced> &calls, bool status0,
                                      const std::string &dir);

/// A temporary output's hidden name: ".NAME.qarvel-XXXXXX".
bool hidden_temp(const std::string &name)
{
    return name.starts_with(".") && name.find(".qarvel-") != std::string::npos;
}

// ---- one run and its checks ------------------------------------------------------

/// Fills `dir` afresh with the inputs of `p` and the outputs that exist
/// before its run.
void set_up(const program &p, const std::string &dir)
{
    make_dir(dir);
    for (const auto &[name, bytes] : p.inputs)
        write_file(dir + "/" + name, bytes, 0644);
    for (const auto &o : p.outputs)
        if (o.existing)
            write_file(dir + "/" + o.name, old_bytes, OLD_MODE);
}

/// Sets up the scratch directory for `p`, runs it with the fault of `pl`
/// on its `n`th call (none without `pl`) and judges the run.
verdict run_and_check(const program &p, const plan *pl, long n)
{
    const std::string dir = root + "/run";
    set_up(p, dir);
    unlink(log_path.c_str());

    const std::string trace = root + "/trace";
    unlink(trace.c_str());
    std::vector<std::string> env = p.env;
    if (pl) {
        auto s = settings(*pl, n);
        env.insert(env.end(), s.begin(), s.end());
        // a failed sync may be made good by others: the order of the calls tells
        if (pl->f.func == "syncfs" || pl->f.func == "fsync")
            env.push_back("QINJ_TRACE=" + trace);
    }
    outcome r = run(p.path, {p.pattern, PASSWORD}, dir, root + "/answer", env);
    verdict res;
    call *inj = &res.swept;
    *inj = read_log(pl ? pl->f.func : "");
    const fault none;
    const fault &f = pl ? pl->f : none;
    call first_inj;
    const fault *first = nullptr;
    if (pl && !pl->first.empty()) {
        first = &firsts.at(pl->first).first;
        first_inj = read_log(first->func);
    }
    // a failure that may cost outputs, rather than one to absorb
    const bool fails = pl && ((inj->fired && !absorbed(f, *inj)) ||
                              (first && first_inj.fired && !absorbed(*first, first_inj)));
    const bool hit = fails && inj->fired;  // and it is the one enumerated
    // a failed read of the prompt's answer declines the replacement, and
    // the file kept for want of an answer makes the status 1
    const bool answer_lost = hit && f.func == "read" && inj->detail.starts_with("fd=0 ");
    // a found name that is gone when examined is no longer there to take
    const bool vanished = hit && f.err == "ENOENT" && f.func == "fstatat";
    // told that the existing output is gone, a program has no mode to keep
    const bool gone = hit && f.err == "ENOENT" && f.func == "lstat";
    // a file that cannot be removed can only be reported
    const bool stuck = (hit && f.func == "unlink") || (first && first->func == "unlink" && first_inj.fired);
    // status 0 says every output is on the disk: after a failed sync, only
    // if others brought every output there before its name, and the names
    const bool unsynced = hit && (f.func == "syncfs" || f.func == "fsync");

    std::vector<std::string> &v = res.violations;
    const std::string said = r.err.empty() ? "" : " (stderr: " + first_line(r.err) + ")";
    if (exited(r, v)) {
        if (r.status != 0 && !fails)
            v.push_back("status " + std::to_string(r.status) + " after " +
                        (inj->fired ? what(f)
                         : first_inj.fired ? what(*first)
                                           : std::string("no injected failure")) +
                        said);
        if (r.status == 0 && unsynced)
            for (const auto &why : order_faults(p, read_trace(trace), true, dir))
                v.push_back("status 0 although " + f.func + " failed (" + inj->detail + "): " + why);
        if (r.status == 0 && answer_lost)
            v.push_back("status 0 although the existing file was kept for want of an answer");
    }

    check_inputs(p, dir, v);

    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).string();
        bool known = p.inputs.count(rel) != 0;
        for (const auto &o : p.outputs)
            known = known || o.name == rel;
        if (hidden_temp(rel)) {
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
        const bool taken = vanished && inj->detail == o.input;
        leeway may;
        may.missing = taken;
        may.old = answer_lost || taken;
        may.new_mode = gone && inj->detail == o.name;
        // a new output whose close failed and that could not be taken back
        may.wrong = stuck && !status0 &&
                    r.err.find(o.name + " is in place but may be incomplete") != std::string::npos;
        auto wrong = check_output(p, o, dir, status0, may, v);
        if (wrong && !wrong->empty())
            v.push_back("output " + o.name + " " + *wrong);
        else if (wrong && o.existing &&
                 r.out.find("(" + o.name + ") " + p.prompt) == std::string::npos)
            v.push_back("existing output " + o.name + " replaced without asking");
    }
    return res;
}

// ---- the order of the calls ------------------------------------------------------

struct traced {
    std::string func, detail;
    bool failed = false;            // failed here, by the fault
    unsigned long long ino = 0;     // the file it acts on, where it names one
    std::string to;                 // the new name of a link or rename
};

std::vector<traced> read_trace(const std::string &path)
{
    std::vector<traced> calls;
    std::istringstream t(read_file(path).value_or(""));
    for (std::string line; std::getline(t, line);) {
        traced c;
        std::istringstream s(line);
        long n;
        s >> c.func >> n;
        std::getline(s >> std::ws, c.detail);
        if (c.detail.ends_with(" FAILED")) {
            c.failed = true;
            c.detail.erase(c.detail.size() - 7);
        }
        size_t at = c.detail.find("ino=");
        if (at != std::string::npos)
            c.ino = std::stoull(c.detail.substr(at + 4));
        at = c.detail.find(" -> ");
        if (at != std::string::npos) {
            c.to = c.detail.substr(at + 4);
            c.to.erase(std::min(c.to.find(' '), c.to.size()));
        }
        calls.push_back(c);
    }
    return calls;
}

/// What is wrong with the order of the calls of a run of `p` in `dir`: an
/// output that gets its final name (a link or a rename) while a write or a
/// change of mode of its file has not been synced since (by an fsync of the
/// file, or a syncfs, that did not fail; fdatasync keeps no mode), and,
/// when the run ended with status 0, a name given after the last sync of
/// the names (a syncfs, or an fsync of the directory, which holds them: the
/// files' data went before each name) or an output's write not synced.
std::vector<std::string> order_faults(const program &p, const std::vector<traced> &calls, bool status0,
                                      const std::string &dir)
{
    struct stat st {};
    const unsigned long long dir_ino = stat(dir.c_str(), &st) == 0 ? st.st_ino : 0;
    std::vector<std::string> v;
    std::map<unsigned long long, std::string> data, mode;  // not synced: ino -> the call
    std::map<unsigned long long, std::string> named;       // ino -> its output's name
    long last_name = -1, last_sync = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        const traced &c = calls[i];
        if (c.failed)
            continue;
        if (c.func == "write" && c.ino != 0)
            data[c.ino] = "write";
        else if (c.func == "fchmod")
            mode[c.ino] = "fchmod";
        else if (c.func == "fsync" && c.ino == dir_ino && dir_ino != 0) {
            last_sync = static_cast<long>(i);
        } else if (c.func == "fsync") {
            data.erase(c.ino);
            if (!c.detail.ends_with("data only"))
                mode.erase(c.ino);
        } else if (c.func == "syncfs") {
            data.clear();
            mode.clear();
            last_sync = static_cast<long>(i);
        }
        if (c.func != "link" && c.func != "rename")
            continue;
        last_name = static_cast<long>(i);
        for (const auto &o : p.outputs) {
            if (c.to != o.name)
                continue;
            named[c.ino] = o.name;
            for (auto *pending : {&data, &mode})
                if (pending->count(c.ino))
                    v.push_back(o.name + " gets its name (" + c.func + " " + c.detail +
                                ") before the last " + pending->at(c.ino) + " of its file is synced");
        }
    }
    if (!status0)
        return v;
    if (last_sync < 0)
        v.push_back("status 0 without a syncfs of the outputs or an fsync of their directory");
    else if (last_name > last_sync)
        v.push_back("status 0 but the last name (" + calls[static_cast<size_t>(last_name)].func + " " +
                    calls[static_cast<size_t>(last_name)].detail + ") comes after the last sync of the names");
    for (const auto &[ino, name] : named)
        for (auto *pending : {&data, &mode})
            if (pending->count(ino))
                v.push_back("status 0 but the last " + pending->at(ino) + " of " + name + " is not synced");
    return v;
}

/// Runs `p` once with every counted call traced and checks the order of
/// its calls: no output is named before its data is on the disk, and
/// status 0 comes only after a sync of every name.
std::vector<std::string> order_violations(const program &p)
{
    const std::string dir = root + "/run", trace = root + "/trace";
    set_up(p, dir);
    unlink(trace.c_str());
    std::vector<std::string> env = p.env;
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("QINJ_TRACE=" + trace);
    outcome r = run(p.path, {p.pattern, PASSWORD}, dir, root + "/answer", env);
    if (r.hung || r.signal || r.status != 0)
        return {"an uninjected run does not end with status 0 (stderr: " + first_line(r.err) + ")"};
    std::vector<std::string> v = order_faults(p, read_trace(trace), true, dir);
    for (const auto &c : read_trace(trace))
        if (portable && c.func == "open" && c.detail.ends_with(" tmpfile"))
            v.push_back("an unnamed file is made (O_TMPFILE: " + c.detail + ")");
    for (const auto &o : p.outputs) {
        if (!o.existing)
            continue;
        bool over = false;
        for (const auto &c : read_trace(trace))
            over = over || (c.func == "rename" && c.to == o.name);
        if (!over)
            v.push_back("no rename over " + o.name);
    }
    return v;
}

// ---- a kill while a replacement moves into place ---------------------------------

/// Holds the rename that puts the first replacement of `p` in place, kills
/// the program (SIGKILL) while it waits there, and checks that what it
/// leaves says by its name which output it holds, that this holds the whole
/// new output, that the old file is untouched, and that the next run here
/// names it on standard error.
std::vector<std::string> killed_before_rename(const program &p)
{
    const std::string dir = root + "/run";
    set_up(p, dir);
    std::vector<std::string> v;
    std::vector<std::string> env = environment;
    for (const auto &e : p.env)
        env.push_back(e);
    // the trace says when the rename is reached: its line comes before the wait
    const std::string trace = root + "/trace";
    unlink(trace.c_str());
    for (auto e : {"LD_PRELOAD=" + preload, std::string("QINJ_FUNC=rename"), std::string("QINJ_N=1"),
                   std::string("QINJ_MODE=delay"), std::string("QINJ_DELAY_MS=20000"),
                   "QINJ_TRACE=" + trace})
        env.push_back(e);
    std::vector<char *> envp, argv;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = p.path, pattern = p.pattern, pwd = PASSWORD;
    argv = {prog.data(), pattern.data(), pwd.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((root + "/answer").c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return {"cannot start " + prog};
    // the rename we hold moves the whole, synced output from its hidden
    // name (where outputs are written under hidden names, new ones too,
    // only the first rename's is the one to look at)
    std::string left;
    for (int i = 0; i < 20000 && left.empty(); ++i) {
        for (const auto &c : read_trace(trace))
            if (c.func == "rename" && left.empty())
                left = c.detail.substr(0, c.detail.find(" -> "));
        if (left.empty())
            usleep(1000);
    }
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    if (left.empty())
        return {"the rename into place was not reached"};
    if (!fs::exists(dir + "/" + left))
        return {"the hidden file " + left + " is gone after the kill"};
    const output *held = nullptr;
    for (const auto &o : p.outputs)
        if (o.existing && left.starts_with("." + o.name + ".qarvel-"))
            held = &o;
    if (held == nullptr)
        return {"the hidden file " + left + " does not say which output it holds"};
    std::string bytes = read_file(dir + "/" + left).value_or("");
    const plain_file *plain = nullptr;
    for (const auto &f : plains)
        if (f.name == held->plain)
            plain = &f;
    std::string wrong = plain == nullptr ? "unknown plaintext"
                        : p.encrypts     ? check_qvl(bytes, *plain)
                        : bytes == plain->bytes ? ""
                                                : "not the restored plaintext";
    if (!wrong.empty())
        v.push_back(left + ", left by the kill, is not the whole new " + held->name + ": " + wrong);
    if (read_file(dir + "/" + held->name) != old_bytes)
        v.push_back(held->name + " is not its old self after the kill");
    check_inputs(p, dir, v);

    // the next run here says what the file is, and leaves it to the user
    outcome r = run(p.path, {p.pattern, PASSWORD}, dir, root + "/answer", p.env);
    std::string said = left + " was left here by a run that was stopped: it may hold all or part of " + held->name;
    if (r.err.find(said) == std::string::npos)
        v.push_back("the next run does not name " + left + " (stderr: " + first_line(r.err) + ")");
    if (read_file(dir + "/" + left) != bytes)
        v.push_back("the next run changed " + left);
    return v;
}

// ---- the suite ------------------------------------------------------------------

int start()
{
    // the programs run only with the injection each run asks for
    std::erase_if(environment, [](const std::string &e) {
        return e.starts_with("LD_PRELOAD=") || e.starts_with("QINJ_");
    });
    log_path = root + "/fired";
    return 0;
}

int sweep_faults(const program &enc, const program &dec)
{
    // the library must take effect, or every run below proves nothing
    const plan probe{{"open", "once", "EIO"}, ""};
    if (!run_and_check(enc, &probe, 1).swept.fired) {
        fprintf(stderr, "fault_injection: %s does not take effect in %s\n", preload.c_str(),
                enc.path.c_str());
        return 2;
    }

    // the same again where the file system cannot make unnamed files: the
    // outputs then pass through a hidden temporary name
    // (a portable build makes none: the variants are the programs themselves)
    program enc_named = enc, dec_named = dec;
    enc_named.name = "qarvel-named";
    dec_named.name = "qarlis-named";
    for (program *p : {&enc_named, &dec_named})
        p->env = {"LD_PRELOAD=" + preload, "QINJ_NO_TMPFILE=1"};
    std::vector<const program *> variants = {&enc, &dec};
    if (!portable)
        variants.insert(variants.end(), {&enc_named, &dec_named});

    for (const program *p : variants)
        if (chosen(p->name))
            report(p->name + " in the order of its calls", order_violations(*p));
    // where the file system refuses every link (FAT): each output named by
    // a rename once its name is found free, still after its data is synced
    if (portable) {
        program enc_nolink = enc, dec_nolink = dec;
        enc_nolink.name = "qarvel-nolink";
        dec_nolink.name = "qarlis-nolink";
        for (program *p : {&enc_nolink, &dec_nolink}) {
            p->env = {"QINJ_FUNC=link", "QINJ_N=1", "QINJ_MODE=always", "QINJ_ERRNO=EPERM"};
            if (chosen(p->name))
                report(p->name + " in the order of its calls", order_violations(*p));
        }
    }
    for (const program *p : {&enc, &dec})
        if (chosen(p->name))
            report(p->name + " killed before a replacement's rename", killed_before_rename(*p));
    for (const program *p : variants) {
        if (!chosen(p->name))
            continue;
        // the suite's own baseline: a run without injection passes every check
        report(p->name + " without injection", run_and_check(*p, nullptr, 0).violations);
        for (const plan &pl : plans())
            sweep(p->name, pl.f.func, pl.label(), false, [&](long n) {
                verdict r = run_and_check(*p, &pl, n);
                // a file of six chunks is moved with a second thread: had
                // none been started, its failure would have tested nothing
                if (pl.f.func == "pthread_create" && n == 1 && !r.swept.reached)
                    r.violations.push_back("no thread was started for a file of six chunks");
                return r;
            });
    }
    return 0;
}

const suite in_the_c_library = {
    .start = start,
    .sweep = sweep_faults,
    .target = "function",
    .labels = "once/EIO, always/EIO, short, eintr, once/EIO+write",
    .options = {{"--preload", "LIB", &preload, true}},
    .max_n = 2000,
};

}  // namespace

int main(int argc, char **argv) { return drive(argc, argv, in_the_c_library); }
