// The decryptor's own walk on encrypted files made from the input: the
// header checks, the name rule, the prompt's existence tests and the chunk
// loop, as qarlis runs them, and what they say on standard output
// and standard error, byte for byte. An input is one of:
//   any bytes      the encrypted file F.QVL, alone
//   "TWO:" BYTES   BYTES as A.QVL, walked before B.QVL, a good file: the
//                  walk goes on past A.QVL unless A.QVL ended the run
//   "PLN:" TEXT    TEXT laid out as the encryptor lays it out
//   "GEN:" F L C P a plaintext of L bytes (4, little-endian) repeating the
//                  bytes P, encrypted, with C bytes (4) cut off the file's
//                  end; the flags F: 1 under another password, 2 under the
//                  name of the encrypted file itself, 4 walked before B.QVL,
//                  8 up to four of qarlis's chunks long, for the reads
//                  ahead of it (else up to 64 KiB), 16 a file named
//                  like the password lies here, 32 so does the output,
//                  64 every prompt is answered yes (else no)
// What is restored must be the decoding of exactly the whole blocks the
// body holds, up to the stored length; a plaintext encrypted here under the
// right password must come back as exactly that much of its start.
#include "../decryptor/decrypt.h"
#include "../tests/qvl_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

const char *const program_title = "fuzz";

namespace {

struct stopped {
    int status;
};

const std::string pwd = "fuzz pass";
const std::string other_pwd = "not the one";

void put(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
        abort();
}

std::string get(const std::string &name)
{
    std::string s;
    if (FILE *f = fopen(name.c_str(), "rb")) {
        char chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
            s.append(chunk, n);
        fclose(f);
    }
    return s;
}

// words from the file's little-endian bytes; no loop where the machine's
// order is the file's, so that the fuzzer's comparison hooks do not run
// for every word
void from_bytes(const unsigned char *in, size_t n, int16_t *w)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (n > 0)
            memcpy(w, in, 2 * n);
    } else {
        for (size_t i = 0; i < n; ++i)
            w[i] = static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8);
    }
}

// the good file walked after a damaged one: big enough for two blocks of
// the password's words to matter, small enough to cost nothing
const std::string second_plain = [] {
    std::string s;
    for (int i = 0; s.size() < 3001; ++i)
        s += "second file " + std::to_string(i) + "\n";
    return s.substr(0, 3001);
}();

// what one walk over the .QVL files here leaves: status, both outputs, names
struct outcome {
    int status = 0;
    std::string out, err;
    std::vector<std::string> left;
};

// qarlis's main: its walk, and the end of the run without the sync, which
// a fuzzer would wait for on every input
outcome run_walk()
{
    outcome o;
    char *out_text = nullptr, *err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE *out = open_memstream(&out_text, &out_size);
    FILE *err = open_memstream(&err_text, &err_size);
    if (out == nullptr || err == nullptr)
        abort();
    FILE *real_out = stdout, *real_err = stderr;
    stdout = out;
    stderr = err;
    exit_status = 0;
    try {
        walk("*.QVL", pwd);
        print("%s", texts::closing);
        o.status = exit_status;
    } catch (const stopped &s) {
        o.status = s.status;
    }
    stream_in.close();
    stdout = real_out;
    stderr = real_err;
    fclose(out);
    fclose(err);
    o.out.assign(out_text, out_size);
    o.err.assign(err_text, err_size);
    free(out_text);
    free(err_text);
    if (DIR *d = opendir(".")) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                o.left.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(o.left.begin(), o.left.end());
    return o;
}

// the files of the directory: name and contents
using folder = std::map<std::string, std::string>;

// what the walk must do with the encrypted file `q`, with `dir` in the
// directory and prompts answered `yes`
struct expected {
    bool ends_run = false;
    int status = 0;
    std::string out, err;  // what it adds to standard output and error
    std::string output;    // the name it is restored under, "" for none
    std::string body;      // and what that file holds
};

std::string line(const char *fmt, const std::string &arg, const std::string &why)
{
    return format(fmt, shown(arg).c_str()) + ": " + why + "\n";
}

expected expect(const std::string &q, const folder &dir, bool yes)
{
    expected e;
    const std::string &file = dir.at(q);
    const auto *p = reinterpret_cast<const unsigned char *>(file.data());
    const size_t size = file.size();
    auto refused = [&](const char *text, const std::string &why) {
        e.ends_run = true;
        e.status = 1;
        e.out = text;
        e.err = q + ": " + why + "\n";
    };
    // the version comes first: a file too short to hold it is said to be cut
    const std::string cut = format(texts::header_cut, size);
    if (size < VERSION_AT + sizeof version)
        refused(texts::wrong_version, cut);
    else if (memcmp(p + VERSION_AT, version, sizeof version) != 0)
        refused(texts::wrong_version, texts::not_encrypted);
    else if (size < HEADER_SIZE)
        refused(texts::wrong_structure, cut);
    if (e.ends_run)
        return e;

    // the name runs to its terminator, never past the field's 255th byte
    std::string name(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), NAME_FIELD - 1));
    int32_t length = static_cast<int32_t>(p[256] | p[257] << 8 | p[258] << 16 | static_cast<uint32_t>(p[259]) << 24);
    bool plain_name = !name.empty() && name[0] != '.';
    for (unsigned char c : name)
        plain_name = plain_name && c >= 0x20 && c != 0x7F && c != '/';
    if (!plain_name)
        refused(texts::wrong_structure, texts::bad_stored_name);
    else if (length < 0)
        refused(texts::wrong_structure, texts::bad_length);
    if (e.ends_run)
        return e;

    // a wrong password: said, and nothing made, asked or touched
    header h;
    get_header(p, size, h);
    if (decodepasswd(h.password) != pwd) {
        e.status = 1;
        e.err = format(texts::wrong_password, q.c_str(), shown(name).c_str()) + "\n";
        if (dir.count(pwd) != 0)
            e.err += format(texts::password_is_a_file, program_name.c_str(), "*.QVL",
                            program_name.c_str(), "*.QVL") + "\n";
        return e;
    }
    // a name the system cannot hold, or one DOS kept in its code page, is
    // restored under the system's own form of it, and both are said (the
    // mapping has tables of its own; here it is the walk that is checked)
    const std::string stored_name = name;
    name = restored_name(stored_name);
    if (name != stored_name)
        e.err = format(is_utf8(stored_name) ? texts::restored_as : texts::restored_as_dos, q.c_str(),
                       shown(stored_name).c_str(), shown(name).c_str()) + "\n";
    if (name == q) {
        e.ends_run = true;
        e.status = 1;
        e.err += line(texts::dec_no_output, name, texts::is_the_input);
        return e;
    }
    // whole blocks only: 4 bytes of plaintext for each 8 of the body
    int64_t whole = static_cast<int64_t>(size - HEADER_SIZE) / 8 * 4;
    int64_t restored = std::min<int64_t>(length, whole);
    if (restored < length) {
        e.status = 1;
        e.err += format(texts::ends_early, q.c_str(), static_cast<long long>(restored),
                        static_cast<long long>(length)) + "\n";
    }
    if (dir.count(name) != 0) {
        e.err += format(texts::dec_would_replace, q.c_str(), shown(name).c_str()) + "\n";
        e.out = format(texts::dec_prompt, shown(name, 1).c_str());
        if (!yes) {
            // no one answers: the end of the input keeps the file, and the
            // run is no success
            e.status = 1;
            e.err += format(texts::dec_kept, shown(name).c_str(), q.c_str()) + texts::no_answer + "\n";
            return e;
        }
    }
    e.out += format(texts::dec_progress, q.c_str(), shown(name, 1).c_str());
    e.output = name;
    // the body's blocks decoded in one go
    size_t blocks = static_cast<size_t>(restored + 3) / 4;
    std::vector<int16_t> words(blocks * 4);
    from_bytes(p + HEADER_SIZE, words.size(), words.data());
    e.body.resize(blocks * 4);
    decode_blocks(words.data(), reinterpret_cast<unsigned char *>(e.body.data()), blocks, dmat);
    e.body.resize(static_cast<size_t>(restored));
    return e;
}

void clean(const std::vector<std::string> &names)
{
    for (const auto &n : names)
        unlink(n.c_str());
}

// the decryptor reads and writes in the current directory, so each input
// runs in a directory of its own; the fuzzer opens its seeds and writes new
// inputs relative to where it was started, so every input ends back there
std::string home;  // in $TMPDIR; a crash leaves it behind with what was written
int start_dir = -1;

void back()
{
    if (fchdir(start_dir) != 0)
        abort();
}

// a fault the oracle finds: what the walk did, on standard error, and the
// crash file where the fuzzer was started
[[noreturn]] void fault(const char *what, const outcome &o, const std::string &out, const std::string &err)
{
    back();
    fprintf(stderr, "decrypt oracle: %s\nstatus %d\n", what, o.status);
    fprintf(stderr, "standard output:\n%s\nexpected:\n%s\n", o.out.c_str(), out.c_str());
    fprintf(stderr, "standard error:\n%s\nexpected:\n%s\n", o.err.c_str(), err.c_str());
    for (const auto &n : o.left)
        fprintf(stderr, "left: %s\n", shown(n).c_str());
    abort();
}

void once()
{
    const char *tmp = getenv("TMPDIR");
    home = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qarlis-fuzz-XXXXXX";
    start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_dir < 0 || mkdtemp(home.data()) == nullptr)
        abort();
    atexit([] { rmdir(home.c_str()); });
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);  // no one answers a prompt
    dup2(null, 1);
    buf = chunk_buffer<unsigned char>(CHUNK + 4);
    obuf = chunk_buffer<int16_t>(CHUNK + 4);
}

// the prompts read standard input: a pipe that says yes to each, or nothing
void answer_yes()
{
    int p[2];
    if (pipe(p) != 0 || write(p[1], "yyyyyyyy", 8) != 8 || close(p[1]) != 0 || dup2(p[0], 0) != 0 ||
        close(p[0]) != 0)
        abort();
}

void answer_no()
{
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) != 0 || close(null) != 0)
        abort();
}

uint32_t get32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// the input as the directory to walk, and what is known of it
struct files {
    folder dir;
    std::vector<std::string> walked;           // the .QVL files, in byte order
    std::map<std::string, std::string> plain;  // what a file was made from under the right password
    bool yes = false;
};

files make(const uint8_t *data, size_t size)
{
    static const std::string second = make_qvl("B.TXT", second_plain, pwd);
    files f;
    auto starts = [&](const char *tag) { return size >= 4 && memcmp(data, tag, 4) == 0; };
    std::string rest(reinterpret_cast<const char *>(data) + (size >= 4 ? 4 : 0), size >= 4 ? size - 4 : 0);
    bool two = false;
    std::string q = "F.QVL";
    if (starts("PLN:")) {
        f.plain[q] = rest;
        f.dir[q] = make_qvl("P.TXT", rest, pwd);
    } else if (starts("TWO:")) {
        two = true;
        q = "A.QVL";
        f.dir[q] = rest;
    } else if (starts("GEN:") && rest.size() >= 9) {
        const auto *g = reinterpret_cast<const uint8_t *>(rest.data());
        unsigned flags = g[0];
        uint32_t most = flags & 8 ? 4 * DEC_CHUNK : 64u << 10;
        size_t length = get32(g + 1) % (most + 1);
        uint32_t cut = get32(g + 5);
        std::string pattern = rest.substr(9);
        if (pattern.empty())
            pattern = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE";
        std::string plain = pattern.substr(0, length);
        plain.reserve(length);
        while (plain.size() < length)  // doubling: few turns of the loop
            plain.append(plain, 0, std::min(plain.size(), length - plain.size()));
        two = flags & 4;
        if (two)
            q = "A.QVL";
        std::string file = make_qvl(flags & 2 ? q : "P.TXT", plain, flags & 1 ? other_pwd : pwd);
        file.resize(file.size() - cut % (file.size() + 1));
        f.dir[q] = file;
        if (!(flags & 1))
            f.plain[q] = plain;
        if (flags & 16)
            f.dir[pwd] = "";
        if (flags & 32)
            f.dir["P.TXT"] = "there before\n";
        f.yes = flags & 64;
    } else {
        f.dir[q].assign(reinterpret_cast<const char *>(data), size);
    }
    f.walked.push_back(q);
    if (two) {
        f.dir["B.QVL"] = second;
        f.plain["B.QVL"] = second_plain;
        f.walked.push_back("B.QVL");
    }
    return f;
}

}  // namespace

// the run's end, as a throw the harness catches; the status is the worst
// of what it was given and what the walk met, as in the programs
void leave(int status)
{
    end_outputs();
    if (exit_status > status)
        status = exit_status;
    throw stopped{status};
}

// a sanitizer report or a timeout comes while the input's own directory is
// current, and the fuzzer writes its crash file relative to that: give it
// the start directory in full (or make a relative prefix the user gave full)
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<std::string> owned;
    static std::vector<char *> args;
    char *cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return 0;  // no start directory to name: the fuzzer's default stays
    const std::string here = std::string(cwd) + "/";
    free(cwd);
    bool given = false;
    owned.reserve(*argc + 1);
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path="})
            if (a.starts_with(flag)) {
                given = true;
                size_t at = strlen(flag);
                bool prefix = flag[1] == 'a';  // an empty prefix is the start directory too
                if (a.size() > at ? a[at] != '/' : prefix)
                    a.insert(at, here);
            }
        owned.push_back(a);
    }
    if (!given)
        owned.push_back("-artifact_prefix=" + here);
    for (auto &a : owned)
        args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(owned.size());
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (once(), true);
    (void)ready;
    if (chdir(home.c_str()) != 0)
        abort();
    struct return_after {
        ~return_after() { back(); }
    } guard;

    files f = make(data, size);
    for (const auto &[name, bytes] : f.dir)
        put(name, bytes);
    if (f.yes)
        answer_yes();

    // what each file in turn must do, in the order of the walk
    expected want;
    folder dir = f.dir;
    for (size_t i = 0; i < f.walked.size(); ++i) {
        const std::string &q = f.walked[i];
        expected e = expect(q, dir, f.yes);
        want.status = std::max(want.status, e.status);
        want.out += e.out;
        want.err += e.err;
        if (!e.output.empty()) {
            // the plaintext itself, as far as the file holds it
            auto known = f.plain.find(q);
            if (known != f.plain.end() && dir[q] == f.dir[q] &&
                e.body != known->second.substr(0, e.body.size()))
                fault("the oracle's decoding is not the plaintext", outcome{}, "", "");
            dir[e.output] = e.body;
        }
        want.ends_run = e.ends_run;
        if (e.ends_run) {
            // the matches after it are named as not reached
            std::string names;
            for (size_t k = i + 1; k < f.walked.size(); ++k)
                names += (k == i + 1 ? "" : ", ") + f.walked[k];
            if (!names.empty())
                want.err += format(texts::unreached, names.c_str()) + "\n";
            break;
        }
    }
    if (!want.ends_run)
        want.out += texts::closing;

    outcome o = run_walk();
    if (f.yes)
        answer_no();
    if (o.status != want.status)
        fault("wrong status", o, want.out, want.err);
    if (o.out != want.out)
        fault("standard output differs", o, want.out, want.err);
    if (o.err != want.err)
        fault("standard error differs", o, want.out, want.err);
    std::vector<std::string> names;
    for (const auto &[name, bytes] : dir)
        names.push_back(name);
    if (o.left != names)
        fault("the directory holds other names than it should", o, want.out, want.err);
    for (const auto &[name, bytes] : dir)
        if (get(name) != bytes)
            fault(("a file holds other bytes than it should: " + shown(name)).c_str(), o, want.out, want.err);
    clean(o.left);
    return 0;
}
