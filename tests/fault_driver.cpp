#include "fault_driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// the programs the build made, so that the suite runs with no arguments
#ifndef QFAULT_QARVEL
#define QFAULT_QARVEL ""
#endif
#ifndef QFAULT_QARLIS
#define QFAULT_QARLIS ""
#endif

namespace fault_driver {

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(g());
    return s;
}

options opt;
std::string root;
volatile sig_atomic_t stop = 0;
std::vector<std::string> environment;
std::map<std::string, std::string> reference_qvl;

namespace {

const suite *the = nullptr;  // the suite being driven

const char *driver() { return program_invocation_short_name; }

struct tally {
    long runs = 0, violations = 0;
};
std::map<std::pair<std::string, std::string>, std::map<std::string, tally>> table;
std::vector<std::string> columns;  // of the summary, as they first come
long total_runs = 0, total_violations = 0;


void on_stop(int sig) { stop = sig; }

/// The suite's clean-up, then the scratch root unless it is to stay.
void finish(bool keep_root)
{
    if (the->clean_up)
        the->clean_up();
    std::error_code ec;
    if (!keep_root)
        fs::remove_all(root, ec);
}

}  // namespace

// ---- files -----------------------------------------------------------------

std::optional<std::string> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fchmod(fd, mode) != 0 || close(fd) != 0) {
        fprintf(stderr, "%s: cannot write %s: %s\n", driver(), path.c_str(),
                strerror(errno));
        exit(2);
    }
}

void make_dir(const std::string &dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec) || ec) {
        fprintf(stderr, "%s: cannot make %s: %s\n", driver(), dir.c_str(),
                ec.message().c_str());
        exit(2);
    }
}

std::string mode_text(mode_t m)
{
    char b[16];
    snprintf(b, sizeof b, "%04o", static_cast<unsigned>(m & 07777));
    return b;
}

std::string first_line(const std::string &s)
{
    std::string l = s.substr(0, s.find('\n'));
    return l.size() > 100 ? l.substr(0, 100) + "..." : l;
}

std::string last_line(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    size_t at = s.rfind('\n');
    return first_line(at == std::string::npos ? s : s.substr(at + 1));
}

[[noreturn]] void stopped()
{
    finish(false);
    fprintf(stderr, "%s: interrupted\n", driver());
    exit(128 + stop);
}

// ---- running a program -------------------------------------------------------

namespace {

/// In the child between fork and exec: a process group of its own, the
/// signals as a shell leaves them, no core file, umask 022, and standard
/// input from `in`, output and error to the files named. Only
/// async-signal-safe calls: a suite may serve a file system from a thread
/// of this process. False when a stream cannot be set up.
bool child_streams(const std::string &in, const std::string &out_path, const std::string &err_path)
{
    setpgid(0, 0);  // so that a hung run goes with anything it started
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(sig, SIG_DFL);
    rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);  // a crash is reported, not dumped
    umask(022);
    // close-on-exec: the program must see only the three standard streams
    int i = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return i >= 0 && o >= 0 && e >= 0 && dup2(i, 0) >= 0 && dup2(o, 1) >= 0 && dup2(e, 2) >= 0;
}

/// Waits for the child `pid` for at most the timeout (then kills its
/// group: hung), and reads what it wrote to the two files. SIGCHLD is
/// blocked on every thread. An interruption meanwhile ends the driver.
outcome wait_child(pid_t pid, const std::string &out_path, const std::string &err_path)
{
    outcome r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeout_s);
    int st = 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid)
            break;
        if (stop) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            stopped();
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            r.hung = true;
            break;
        }
        // wait for SIGCHLD, or the deadline
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        sigtimedwait(&chld, nullptr, &ts);
    }
    if (!r.hung) {
        if (WIFSIGNALED(st))
            r.signal = WTERMSIG(st);
        else
            r.status = WEXITSTATUS(st);
    }
    r.out = read_file(out_path).value_or("");
    r.err = read_file(err_path).value_or("");
    return r;
}

}  // namespace

outcome run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
            const std::string &in, const std::vector<std::string> &env,
            const std::function<void()> &ready)
{
    int cwd_fd = open(cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cwd_fd < 0) {
        fprintf(stderr, "%s: cannot open %s: %s\n", driver(), cwd.c_str(), strerror(errno));
        exit(2);
    }
    std::vector<std::string> all = environment;
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char *> envp, argv{const_cast<char *>(prog.c_str())};
    for (auto &e : all)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out_path = root + "/stdout", err_path = root + "/stderr";
    if (ready)
        ready();

    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "%s: fork: %s\n", driver(), strerror(errno));
        exit(2);
    }
    if (pid == 0) {
        if (!child_streams(in, out_path, err_path) || fchdir(cwd_fd) != 0)
            _exit(126);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(cwd_fd);
    return wait_child(pid, out_path, err_path);
}

// ---- the files and programs each run works on --------------------------------

// one of six chunks of 384000 bytes (more than the ring of four holds, so
// the two threads wait for each other), one whose output exists, one small
const std::vector<plain_file> plains = {
    {"BIG.TXT", random_bytes(5 * 384000 + 3, 1)},
    {"OLD.TXT", random_bytes(5001, 2)},
    {"SMALL.TXT", "a few words\n"},
};
const std::string old_bytes = "the previous contents, which must survive a failed run\n";

std::string qvl_name(const std::string &plain) { return plain.substr(0, plain.find('.')) + ".QVL"; }

// ---- the checks of one run ---------------------------------------------------

bool exited(const outcome &r, std::vector<std::string> &v)
{
    if (r.hung)
        v.push_back("hung: killed after " + std::to_string(opt.timeout_s) + " s");
    else if (r.signal)
        v.push_back("killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")");
    else if (r.status != 0 && r.status != 1)
        v.push_back("exit status " + std::to_string(r.status));
    if (!r.hung && !r.signal && r.status != 0 && r.err.empty())
        v.push_back("status " + std::to_string(r.status) +
                    " but nothing on standard error (stdout ends: " + last_line(r.out) + ")");
    return !r.hung && !r.signal;
}

std::vector<std::string> check_inputs(const program &p, const std::string &dir,
                                      std::vector<std::string> &v)
{
    std::vector<std::string> changed;
    for (const auto &[name, bytes] : p.inputs) {
        auto now = read_file(dir + "/" + name);
        if (!now)
            v.push_back("input " + name + " is gone");
        else if (*now != bytes)
            v.push_back("input " + name + " changed");
        else
            continue;
        changed.push_back(name);
    }
    return changed;
}

std::string check_qvl(const std::string &bytes, const plain_file &plain)
{
    auto ref = reference_qvl.find(qvl_name(plain.name));
    if (ref != reference_qvl.end() && ref->second == bytes)
        return "";
    // the date in the header may differ from the reference: restore it
    // where no fault is injected
    std::string chk = root + "/chk";
    make_dir(chk);
    write_file(chk + "/X.QVL", bytes, 0644);
    outcome r = run(opt.qarlis, {"X", PASSWORD}, chk, "/dev/null");
    auto got = read_file(chk + "/" + plain.name);
    if (r.status == 0 && got && *got == plain.bytes)
        return "";
    return "does not restore to " + plain.name + " (size " + std::to_string(bytes.size()) +
           ", restore status " + std::to_string(r.status) + ")";
}

std::optional<std::string> check_output(const program &p, const output &o, const std::string &dir,
                                        bool status0, const leeway &may,
                                        std::vector<std::string> &v)
{
    const std::string path = dir + "/" + o.name;
    struct stat st;
    auto bytes = read_file(path);
    if (lstat(path.c_str(), &st) != 0 || !bytes) {
        if (o.existing)
            v.push_back("existing output " + o.name + " is gone");
        else if (status0 && !may.missing)
            v.push_back("status 0 but " + o.name + " is missing");
        return std::nullopt;
    }
    const mode_t mode = st.st_mode & 07777;
    if (o.existing && *bytes == old_bytes && mode == OLD_MODE) {
        if (status0 && !may.old)
            v.push_back("status 0 but " + o.name + " was not replaced (answered y)");
        return std::nullopt;
    }
    const plain_file &plain = *std::find_if(plains.begin(), plains.end(),
                                            [&](const plain_file &f) { return f.name == o.plain; });
    std::string wrong;
    if (p.encrypts)
        wrong = check_qvl(*bytes, plain);
    else if (*bytes != plain.bytes)
        wrong = "differs from " + plain.name + " (size " + std::to_string(bytes->size()) + ")";
    mode_t want = o.existing && !(may.new_mode && mode == NEW_MODE) ? OLD_MODE : NEW_MODE;
    if (wrong.empty() && mode != want)
        wrong = "has mode " + mode_text(mode) + ", not " + mode_text(want);
    if (may.wrong)
        wrong.clear();
    if (o.existing && !wrong.empty()) {
        v.push_back("existing output " + o.name + " is neither its old self nor the new file: " +
                    wrong);
        return std::nullopt;
    }
    return wrong;
}

// ---- the sweep and the summary -----------------------------------------------

bool chosen(const std::string &program) { return opt.program.empty() || opt.program == program; }

void report(const std::string &where, const std::vector<std::string> &violations)
{
    for (const auto &s : violations)
        printf("VIOLATION %s: %s\n", where.c_str(), s.c_str());
    total_violations += static_cast<long>(violations.size());
    ++total_runs;
}

void sweep(const std::string &column, const std::string &target, const std::string &label,
           bool single, const std::function<verdict(long n)> &one)
{
    if ((!opt.target.empty() && opt.target != target) || (!opt.mode.empty() && opt.mode != label))
        return;
    if (std::find(columns.begin(), columns.end(), column) == columns.end())
        columns.push_back(column);
    tally &t = table[{target, label}][column];
    for (long n = opt.n ? opt.n : 1;; ++n) {
        if (stop)
            stopped();
        verdict r = one(n);
        ++t.runs;
        if (n > the->max_n) {
            r.violations.push_back("call " + std::to_string(n) + " still comes: a retry loop?");
            r.swept.reached = false;
        }
        const std::string where = column + " " + target + " " + label +
                                  (single ? "" : " N=" + std::to_string(n)) + " [" +
                                  (r.swept.reached ? r.swept.detail : "not reached") + "]";
        if (opt.verbose)
            printf("run %s: %s\n", where.c_str(),
                   !r.swept.reached ? "not reached"
                   : r.swept.fired  ? "fired"
                                    : "no effect");
        report(where, r.violations);
        t.violations += static_cast<long>(r.violations.size());
        if (!r.swept.reached || opt.n || single)
            break;
    }
    fflush(stdout);
}

namespace {

void print_summary(std::chrono::steady_clock::time_point started)
{
    int first = static_cast<int>(strlen(the->target));
    for (const auto &row : table)
        first = std::max(first, static_cast<int>(row.first.first.size()));
    auto width = [](const std::string &c) { return std::max(7, static_cast<int>(c.size()) + 1); };
    printf("\n%-*s %-17s", first, the->target, "mode");
    for (const auto &c : columns)
        printf(" %*s", width(c), c.c_str());
    printf(" %10s\n", "violations");
    std::map<std::string, long> per_target;
    for (const auto &[key, by_column] : table) {
        long viol = 0;
        printf("%-*s %-17s", first, key.first.c_str(), key.second.c_str());
        for (const auto &c : columns) {
            auto it = by_column.find(c);
            const std::string runs = it == by_column.end() ? "-" : std::to_string(it->second.runs);
            printf(" %*s", width(c), runs.c_str());
            if (it != by_column.end()) {
                viol += it->second.violations;
                per_target[key.first] += it->second.runs;
            }
        }
        printf(" %10ld\n", viol);
    }
    printf("\nruns per %s:", the->target);
    for (const auto &[target, n] : per_target)
        printf(" %s %ld,", target.c_str(), n);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("\n%ld runs, %ld violations, %.1f s\n", total_runs, total_violations, secs);
}

[[noreturn]] void usage()
{
    std::string own;
    for (const auto &o : the->options)
        own += std::string(" [") + o.flag + " " + o.metavar + "]";
    fprintf(stderr,
            "usage: %s [--qarvel PROG] [--qarlis PROG]%s\n"
            "       [--program NAME] [--%s NAME] [--mode LABEL] [--n N] [--timeout SECONDS]\n"
            "       [--keep] [-v]\n"
            "  LABEL as in the summary, e.g. %s\n"
            "  --n N runs only the Nth call; --keep leaves the scratch directory%s\n",
            driver(), own.c_str(), the->target, the->labels,
            the->held ? " until Enter is pressed" : "");
    exit(2);
}

void parse(int argc, char **argv)
{
    const std::string target = std::string("--") + the->target;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        auto own = std::find_if(the->options.begin(), the->options.end(),
                                [&](const suite_option &o) { return a == o.flag; });
        if (own != the->options.end())
            *own->value = value();
        else if (a == "--qarvel")
            opt.qarvel = value();
        else if (a == "--qarlis")
            opt.qarlis = value();
        else if (a == "--program")
            opt.program = value();
        else if (a == target)
            opt.target = value();
        else if (a == "--mode")
            opt.mode = value();
        else if (a == "--n")
            opt.n = std::max(1L, atol(value().c_str()));
        else if (a == "--timeout")
            opt.timeout_s = std::max(1, atoi(value().c_str()));
        else if (a == "--keep")
            opt.keep = true;
        else if (a == "-v")
            opt.verbose = true;
        else
            usage();
    }
    auto must_be = [](std::string &path, int how) {
        if (path.empty() || access(path.c_str(), how) != 0)
            usage();
        path = fs::absolute(path).string();
    };
    must_be(opt.qarvel, X_OK);
    must_be(opt.qarlis, X_OK);
    for (const auto &o : the->options)
        if (o.file)
            must_be(*o.value, R_OK);
}

/// The reference outputs of a run without faults, which must itself be
/// right: 0, or the driver's exit status.
int make_references()
{
    const std::string ref = root + "/ref";
    make_dir(ref);
    for (const auto &f : plains)
        write_file(ref + "/" + f.name, f.bytes, 0644);
    outcome made = run(opt.qarvel, {"*.TXT", PASSWORD}, ref, "/dev/null");
    for (const auto &f : plains)
        if (auto q = read_file(ref + "/" + qvl_name(f.name)))
            reference_qvl[qvl_name(f.name)] = *q;
    if (made.status == 0 && reference_qvl.size() == plains.size())
        return 0;
    fprintf(stderr, "%s: a run of %s without faults fails (%s): %s\n", driver(), opt.qarvel.c_str(),
            made.hung            ? "hung"
            : made.signal        ? strsignal(made.signal)
            : made.status == 127 ? "cannot be executed"
                                 : ("status " + std::to_string(made.status)).c_str(),
            made.err.c_str());
    return 2;
}

}  // namespace

int drive(int argc, char **argv, const suite &s)
{
    the = &s;
    opt.qarvel = QFAULT_QARVEL;
    opt.qarlis = QFAULT_QARLIS;
    parse(argc, argv);
    if (s.cannot_run) {
        if (std::string why = s.cannot_run(); !why.empty()) {
            printf("%s: skipped: %s\n", driver(), why.c_str());
            return SKIP;
        }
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
    signal(SIGPIPE, SIG_IGN);  // a reader that goes away must not cost the clean-up
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);

    std::string tmpl = std::string("/tmp/qarvel-") + driver() + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        fprintf(stderr, "%s: mkdtemp %s: %s\n", driver(), tmpl.c_str(), strerror(errno));
        return 2;
    }
    root = tmpl;
    write_file(root + "/answer", "y", 0644);
    int status = s.start ? s.start() : 0;
    if (status == 0)
        status = make_references();
    if (status != 0) {
        finish(false);
        return status;
    }

    const std::string prompt = "already exist ! overwrite y/n";
    program enc{"qarvel", opt.qarvel, "*.TXT", true, {}, {}, prompt};
    program dec{"qarlis", opt.qarlis, "*", false, {}, {}, prompt};
    for (const auto &f : plains) {
        bool existing = f.name == "OLD.TXT";
        std::string q = qvl_name(f.name);
        enc.inputs[f.name] = f.bytes;
        enc.outputs.push_back({q, f.name, f.name, existing});
        dec.inputs[q] = reference_qvl[q];
        dec.outputs.push_back({f.name, q, f.name, existing});
    }
    if (int st = s.sweep(enc, dec); st != 0) {
        finish(false);
        return st;
    }

    print_summary(started);
    if (opt.keep && s.held) {
        printf("scratch directory and %s kept: %s; press Enter to remove them\n", s.held,
               root.c_str());
        fflush(stdout);
        getchar();
    } else if (opt.keep) {
        printf("scratch directory kept: %s\n", root.c_str());
    }
    finish(opt.keep && !s.held);
    return total_violations == 0 ? 0 : 1;
}

}  // namespace fault_driver
