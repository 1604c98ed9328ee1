#include "harness.h"
#include "core.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const std::string qarvel = QARVEL_BIN;
const std::string qarlis = QARLIS_BIN;

static void copy_executable(const std::string &from, const std::string &to, std::string bytes)
{
    if (bytes.empty())
        throw std::runtime_error("cannot read " + from);
    write_file(to, bytes);
    if (chmod(to.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + to + " executable: " + strerror(errno));
}

std::string copy_program(const std::string &prog, const std::string &dir)
{
    const std::string name = prog.substr(prog.rfind('/') + 1);
    const std::string copy = dir + "/" + name;
    std::string text = read_file(prog);
#ifdef QARVEL_LAUNCHED
    // the launcher names the program it starts by its path in the build tree
    const std::string target = prog == qarvel ? QARVEL_TARGET : QARLIS_TARGET;
    const std::string target_copy = copy + ".target";
    copy_executable(target, target_copy, read_file(target));
    size_t at = text.find(target);
    if (at == std::string::npos)
        throw std::runtime_error(prog + " does not start " + target);
    for (; at != std::string::npos; at = text.find(target, at + target_copy.size()))
        text.replace(at, target.size(), target_copy);
#endif
    copy_executable(prog, copy, text);
    return copy;
}

void exec_in(const std::string &cwd, const std::string &prog, const std::vector<std::string> &args)
{
    if (chdir(cwd.c_str()) != 0)
        _exit(120);
    std::vector<char *> argv{const_cast<char *>(prog.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
}

void child_defaults(const std::vector<int> &ignore, bool cores)
{
    // a test run from a background shell inherits SIGINT and SIGQUIT
    // ignored, and run() ignores SIGPIPE: neither may reach the program
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            signal(sig, SIG_DFL);
    for (int sig : ignore)
        signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit r{0, 0};
    if (getrlimit(RLIMIT_CORE, &r) == 0) {
        r.rlim_cur = cores ? r.rlim_max : 0;
        setrlimit(RLIMIT_CORE, &r);
    }
}

pid_t start(const std::string &prog, const std::vector<std::string> &args,
            const std::string &cwd, const child_setup &s)
{
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        child_defaults(s.ignore, s.cores);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        // the three in turn, so that one given as 0, 1 or 2 is not lost
        int fds[3] = {s.in, s.out, s.err};
        for (int &fd : fds)
            fd = fcntl(fd >= 0 ? fd : null, F_DUPFD_CLOEXEC, 3);
        for (int i = 0; i < 3; ++i)
            dup2(fds[i], i);
        exec_in(cwd, prog, args);
    }
    return pid;
}

int wait_end(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + strerror(errno));
    return st;
}

std::string describe(int st)
{
    if (WIFEXITED(st))
        return "exit " + std::to_string(WEXITSTATUS(st));
    if (WIFSIGNALED(st))
        return std::string("killed by ") + strsignal(WTERMSIG(st)) + (WCOREDUMP(st) ? ", core dumped" : "");
    return "status " + std::to_string(st);
}

std::string killed_by(int sig)
{
    return std::string("killed by ") + strsignal(sig);
}

void make_sparse(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0 || close(fd) != 0)
        throw std::runtime_error("cannot make " + path + ": " + strerror(errno));
}

void big_encrypted(const std::string &path, const std::string &name, int32_t length,
                   const std::string &pwd)
{
    std::string record = make_qvl(name, "", pwd, length);
    make_sparse(path, HEADER_SIZE + 2LL * length);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    close(fd);
}

off_t temp_size(const std::string &dir, pid_t pid)
{
    for (const auto &n : list_dir(dir)) {
        struct stat st;
        // ".NAME.qarvel-XXXXXX", named after the output it is to become
        if (n.starts_with(".") && n.find(".qarvel-") != std::string::npos &&
            stat((dir + "/" + n).c_str(), &st) == 0)
            return st.st_size;
    }
    if (pid <= 0)
        return -1;
    // a file with no name yet shows only among the program's descriptors,
    // as "DIR/#INODE (deleted)"
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real) == nullptr)
        return -1;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::string unnamed = std::string(real) + "/#";
    for (const auto &n : list_dir(fds)) {
        char target[PATH_MAX];
        ssize_t len = readlink((fds + "/" + n).c_str(), target, sizeof target - 1);
        if (len <= 0)
            continue;
        std::string t(target, static_cast<size_t>(len));
        struct stat st;
        if (t.starts_with(unnamed) && t.ends_with(" (deleted)") &&
            stat((fds + "/" + n).c_str(), &st) == 0)
            return st.st_size;
    }
    return -1;
}

bool wait_temp(const std::string &dir, off_t bytes, pid_t pid)
{
    for (int i = 0; i < 60000; ++i) {
        if (temp_size(dir, pid) >= bytes)
            return true;
        siginfo_t info{};
        if (pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

result run(const std::string &prog, const std::vector<std::string> &args,
           const std::string &cwd, const run_options &o)
{
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        child_defaults(o.ignore);
        if (o.input)
            dup2(in[0], 0);
        else
            dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (o.fsize_limit >= 0) {
            rlimit r{static_cast<rlim_t>(o.fsize_limit), static_cast<rlim_t>(o.fsize_limit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        // the other user's own group alone, not root's supplementary ones
        if (o.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(o.uid) != 0 || setuid(o.uid) != 0))
            _exit(121);
        exec_in(cwd, prog, args);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (o.input) {
        signal(SIGPIPE, SIG_IGN);  // the program may not read all we offer
        size_t at = 0;
        while (at < o.input->size()) {
            ssize_t w = write(in[1], o.input->data() + at, o.input->size() - at);
            if (w <= 0)
                break;
            at += static_cast<size_t>(w);
        }
    }
    close(in[1]);
    result r;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *to[2] = {&r.out, &r.err};
    int open_fds = 2;
    int st = 0;
    bool ended = false;
    // to the end of both pipes; but once the program has ended, only what
    // they hold: a process it left behind (an emulator's server, say) may
    // keep them open, and the test would wait for it instead of failing
    while (open_fds > 0) {
        int ready = poll(p, 2, ended ? 0 : 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0) {
            if (ended)
                break;
            ended = waitpid(pid, &st, WNOHANG) == pid;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            ssize_t n = read(p[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                to[i]->append(chunk, static_cast<size_t>(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (pollfd &f : p)
        if (f.fd >= 0)
            close(f.fd);
    if (!ended)
        waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return r;
}

std::string read_to_end(int fd)
{
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        got.append(chunk, static_cast<size_t>(n));
    close(fd);
    return got;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(g());
    return s;
}

std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void scratch::SetUp()
{
    char tmpl[] = "/tmp/qarvel-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    chmod(dir.c_str(), 0755);
}

static void remove_tree(const std::string &p)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(p.c_str(), 0700);
        for (const auto &n : list_dir(p))
            remove_tree(p + "/" + n);
        rmdir(p.c_str());
    } else {
        unlink(p.c_str());
    }
}

void scratch::TearDown()
{
    for (const auto &[name, bytes] : inputs)
        // read_file gives "" for a missing file: an empty input removed
        // must not pass for one kept
        EXPECT_TRUE(exists(path(name)) && read_file(path(name)) == bytes)
            << "input " << name << (exists(path(name)) ? " was changed" : " is gone");
    remove_tree(dir);
}

void scratch::input(const std::string &name, const std::string &bytes)
{
    write_file(path(name), bytes);
    inputs[name] = bytes;
}

result scratch::qarvel_run(const std::vector<std::string> &args, const run_options &o,
                           const std::string &sub)
{
    return run(qarvel, args, sub.empty() ? dir : path(sub), o);
}

result scratch::qarlis_run(const std::vector<std::string> &args, const run_options &o,
                           const std::string &sub)
{
    return run(qarlis, args, sub.empty() ? dir : path(sub), o);
}
