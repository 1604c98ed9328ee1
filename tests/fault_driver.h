// The driver both fault suites share (tests/inject: a preload library fails
// the C library's calls; tests/fuse: a file system of our own fails the
// kernel's). It owns the main routine: the options, the scratch directory,
// a reference run of each program, running one program with a deadline,
// the checks every run makes of its ending, inputs and outputs, the sweep
// of one fault over the calls it is set on, and the summary. A suite
// supplies only how it injects and which faults it sweeps (struct suite);
// its driver's main is one call of drive().
#ifndef QARVEL_TESTS_FAULT_DRIVER_H
#define QARVEL_TESTS_FAULT_DRIVER_H

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fault_driver {

// ---- files -----------------------------------------------------------------

std::optional<std::string> read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes, mode_t mode);
/// Makes `dir` afresh, empty.
void make_dir(const std::string &dir);
std::string mode_text(mode_t m);
std::string first_line(const std::string &s);
std::string last_line(std::string s);
/// `n` bytes that look random, the same for the same seed.
std::string random_bytes(size_t n, unsigned seed);

// ---- the options and the scratch directory -----------------------------------

struct options {
    std::string qarvel, qarlis;             // the programs under test (built-in paths by default)
    std::string program, target, mode;      // only the cases of these, if set
    long n = 0;                             // only the Nth call, if set
    int timeout_s = 20;                     // a run that takes longer hangs
    bool keep = false, verbose = false;
};
extern options opt;

extern std::string root;               // everything a suite makes lives under it
extern volatile sig_atomic_t stop;     // interrupted: clean up and go
/// Cleans up and ends the driver after an interruption.
[[noreturn]] void stopped();

constexpr int SKIP = 77;  // ctest counts the suite as skipped

// ---- running a program -------------------------------------------------------

struct outcome {
    bool hung = false;
    int signal = 0;   // the signal that ended it, if one did
    int status = -1;  // exit status otherwise
    std::string out, err;
};

/// The environment of every run before its own settings: the driver's own,
/// less what a suite takes out of it.
extern std::vector<std::string> environment;

/// Runs `prog args` in `cwd` (opened first, so that the child's way in is
/// no lookup a fault can fail) with standard input from `in` and `env`
/// added to the environment; `ready` is called just before it starts.
outcome run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
            const std::string &in, const std::vector<std::string> &env = {},
            const std::function<void()> &ready = {});

// ---- the files and programs each run works on --------------------------------

inline const std::string PASSWORD = "fault1234";
constexpr mode_t NEW_MODE = 0644;  // 0666 less the umask we give the programs
constexpr mode_t OLD_MODE = 0640;  // of the output that exists before the run

struct plain_file {
    std::string name, bytes;
};
extern const std::vector<plain_file> plains;
extern const std::string old_bytes;  // of the output that exists before the run

struct output {
    std::string name;   // written in the working directory
    std::string input;  // the found name it is made from
    std::string plain;  // the plaintext it must hold or restore to
    bool existing;      // there before the run, replaced by answering y
};

struct program {
    std::string name, path, pattern;
    bool encrypts;  // its outputs are .QVL files
    std::map<std::string, std::string> inputs;  // name -> bytes
    std::vector<output> outputs;
    std::string prompt;              // what follows "(NAME) " when it asks before replacing
    std::vector<std::string> env{};  // added to the environment of each of its runs
};

std::string qvl_name(const std::string &plain);
/// The bytes of a run's .QVL file without faults.
extern std::map<std::string, std::string> reference_qvl;

// ---- the checks of one run ---------------------------------------------------

/// Adds what is wrong with how the run ended whatever the fault (a hang, a
/// signal, a status other than 0 and 1, a failure that says nothing); true
/// when it exited, for the suite to judge its status.
bool exited(const outcome &r, std::vector<std::string> &v);

/// Adds an input of `p` in `dir` that is gone or changed; returns their names.
std::vector<std::string> check_inputs(const program &p, const std::string &dir,
                                      std::vector<std::string> &v);

/// Whether `bytes`, a .QVL file written by qarvel, restore to `plain`:
/// empty if so, else what is wrong.
std::string check_qvl(const std::string &bytes, const plain_file &plain);

/// What a suite lets one output be, beyond the plain rules, after its fault.
struct leeway {
    bool missing = false;   // not there after status 0
    bool old = false;       // still the old file after status 0
    bool new_mode = false;  // an existing output replaced with a new file's mode
    bool wrong = false;     // whatever is there
};

/// Checks output `o` of `p` in `dir` after a run (`status0`: it ended with
/// status 0). Adds to `v` an output gone, missing or not replaced, and an
/// existing one that is neither old nor new, and returns nothing for them;
/// else empty for the right file, or what is wrong with a new one, for the
/// suite to judge.
std::optional<std::string> check_output(const program &p, const output &o, const std::string &dir,
                                        bool status0, const leeway &may,
                                        std::vector<std::string> &v);

// ---- the sweep and the summary -----------------------------------------------

// what became of the call a fault is set on
struct call {
    bool reached = false;  // the call came
    bool fired = false;    // and the fault applied to it
    std::string detail;    // what the call was
};

struct verdict {
    call swept;
    std::vector<std::string> violations;
};

/// Whether the options leave in the cases of this program.
bool chosen(const std::string &program);

/// Counts one run outside a sweep and prints what it violated.
void report(const std::string &where, const std::vector<std::string> &violations);

/// Runs `one(n)` for n = 1, 2, ... (only --n, if given; only 1 if `single`)
/// until the call it sets the fault on is no longer reached, and counts the
/// runs in the summary's row `target label`, column `column`. Nothing when
/// the options leave the target or label out.
void sweep(const std::string &column, const std::string &target, const std::string &label,
           bool single, const std::function<verdict(long n)> &one);

// ---- what a suite supplies ---------------------------------------------------
// (messages and the scratch directory carry the driver's own name)

struct suite_option {
    const char *flag, *metavar;
    std::string *value;
    bool file;  // a file that must exist, made absolute
};

struct suite {
    /// Why the suite cannot run here at all (it is then skipped), or empty.
    std::string (*cannot_run)() = nullptr;
    /// Sets up its injection once the scratch root is there: 0, or the
    /// driver's exit status.
    int (*start)() = nullptr;
    /// Runs its cases: 0, or the driver's exit status.
    int (*sweep)(const program &enc, const program &dec) = nullptr;
    /// Undoes `start`, before the scratch root goes.
    void (*clean_up)() = nullptr;

    const char *target = "";  // what a fault is set on ("op", "function"): --op, --function
    const char *labels = "";  // some labels of faults, for the usage
    std::vector<suite_option> options{};  // its own, beside the shared ones
    long max_n = 0;           // a call that keeps coming past this is a retry loop
    const char *held = nullptr;  // what lives only while the driver does
};

/// The driver's main: 0 when no run violated anything, 1 when one did, 2
/// when the suite could not be run, SKIP when it cannot run here.
int drive(int argc, char **argv, const suite &s);

}  // namespace fault_driver

#endif
